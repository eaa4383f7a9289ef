// The live card of a practice recording: clock, pace, fillers, level and the words as they come.
import { useEffect, useId, useState } from "react";
import { listen } from "../shell";
import { format_clock } from "../lib/format";
import { events } from "../lib/events";
import type { LiveMetrics, Word } from "../lib/types";
import { announce } from "../lib/announce";
import { view_focus } from "../lib/view_focus";

export interface PracticeRecorderProps {
  label: string;
  eyebrow: string;
  on_stop: () => void;
}

const kept_final_words = 60;

function LiveWord({ word, interim }: { word: Word; interim: boolean }) {
  const classes = [word.filler ? "filler" : "", interim ? "interim" : ""].filter(Boolean).join(" ");
  return (
    <>
      <span className={classes || undefined}>{word.text}</span>{" "}
    </>
  );
}

export function PracticeRecorder({ label, eyebrow, on_stop }: PracticeRecorderProps) {
  const [metrics, set_metrics] = useState<LiveMetrics | null>(null);
  const [finals, set_finals] = useState<Word[]>([]);
  const [interims, set_interims] = useState<Word[]>([]);
  const [nudge, set_nudge] = useState<string | null>(null);
  const eyebrow_id = useId();

  useEffect(() => {
    const stops = [
      listen(events.metrics, set_metrics),
      listen(events.transcript, ({ words, is_final }) => {
        if (is_final) {
          set_finals((prev) => [...prev, ...words].slice(-kept_final_words));
          set_interims([]);
        } else {
          set_interims(words);
        }
      }),
      listen(events.nudge, (payload) => {
        set_nudge(payload.title);
        // The overlay is hidden during a rehearsal: its nudges are read out here.
        announce(payload.title);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const level = Math.round((metrics?.level ?? 0) * 100);
  const empty = finals.length === 0 && interims.length === 0;

  return (
    <div className="card recorder">
      <div className="card-head">
        <span className="rec-dot" aria-hidden="true" />
        <span className="eyebrow" id={eyebrow_id}>
          {eyebrow}
        </span>
        <span className="grow" />
        {nudge !== null && <span className="pill warn">{nudge}</span>}
      </div>
      <h2 className="recorder-label" tabIndex={-1} ref={view_focus} aria-describedby={eyebrow_id}>
        {label}
      </h2>
      <div className="recorder-stats">
        <div className="stat">
          <span className="eyebrow">Time</span>
          <span className="big">{format_clock(metrics?.t ?? 0)}</span>
        </div>
        <div className="stat">
          <span className="eyebrow">Pace</span>
          <span className="big">{metrics?.wpm ?? "—"}</span>
        </div>
        <div className="stat">
          <span className="eyebrow">Fillers</span>
          <span className="big">{metrics?.fillers ?? 0}</span>
        </div>
        <div
          className="level"
          role="meter"
          aria-label="Microphone level"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={level}
        >
          <div className="level-fill" style={{ width: `${level}%` }} />
        </div>
      </div>
      <div className="live-text" data-testid="live-text">
        {empty ? (
          <span className="muted">Start talking. Your words show up here.</span>
        ) : (
          <p>
            {finals.map((w, i) => (
              <LiveWord key={`f${i}`} word={w} interim={false} />
            ))}
            {interims.map((w, i) => (
              <LiveWord key={`i${i}`} word={w} interim />
            ))}
          </p>
        )}
      </div>
      <div className="row">
        <span className="grow" />
        <button className="btn primary" onClick={on_stop}>
          Done — get feedback
        </button>
      </div>
    </div>
  );
}

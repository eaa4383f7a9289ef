// The expanded live panel: transcript, pitch line and the session's figures with pause and stop.
import { memo } from "react";
import { ChevronDownIcon } from "../components/icons";
import type { Word } from "../lib/types";
import { LiveTalkTime } from "./bars";
import { DragGrip, drag_region } from "./controls";
import { MiniStat } from "./StatReadout";
import { PitchSparkline } from "./PitchSparkline";
import { useOverlay } from "./overlay_store";

const no_track: (number | null)[] = [];

interface Props {
  paused: boolean;
  stopping: boolean;
  on_collapse: () => void;
  on_pause: () => void;
  on_stop: () => void;
}

function pitch_note(monotone: boolean | null | undefined) {
  if (monotone === true) return <span className="note amber">Flat — try lifting key words</span>;
  if (monotone === false) return <span className="note">Good range — not monotone</span>;
  return <span className="note">Keep talking to measure range</span>;
}

// The live parts, each taken from the state by what shows it: a metrics event renders the pitch
// line only when the track has moved, a transcript event only the words.
function LiveTranscript() {
  return <Transcript finals={useOverlay((s) => s.finals)} interim={useOverlay((s) => s.interim)} />;
}

function LivePitch() {
  const track = useOverlay((s) => s.metrics?.pitch_track ?? no_track);
  const monotone = useOverlay((s) => s.metrics?.monotone);
  return (
    <>
      <PitchSparkline track={track} flat={monotone === true} />
      {pitch_note(monotone)}
    </>
  );
}

function LivePaceValue() {
  return <MiniStat label="Pace" value={useOverlay((s) => (s.metrics && s.metrics.wpm !== null ? String(s.metrics.wpm) : "—"))} />;
}

function LiveFillerCount() {
  return <MiniStat label="Fillers" value={useOverlay((s) => String(s.metrics?.fillers ?? 0))} />;
}

const Transcript = memo(function Transcript({ finals, interim }: { finals: Word[]; interim: Word[] }) {
  const words = [...finals.map((w) => ({ w, interim: false })), ...interim.map((w) => ({ w, interim: true }))];
  return (
    <div className="transcript">
      {words.length === 0 ? (
        <span className="placeholder">Words appear here as you speak.</span>
      ) : (
        <p className="transcript-text">
          {words.map(({ w, interim }, i) => {
            const classes = [w.filler && "filler", interim && "interim"].filter(Boolean).join(" ");
            return (
              <span key={i}>
                <span className={classes || undefined}>{w.text}</span>{" "}
              </span>
            );
          })}
        </p>
      )}
    </div>
  );
});

export function LivePanel(p: Props) {
  return (
    <section className="panel" data-hit>
      <div className="panel-head" {...drag_region}>
        <DragGrip />
        <span className="brand">Lirra</span>
        <span className={p.paused ? "pill muted" : "pill"}>
          <span className="dot" />
          {p.paused ? "Paused" : "Listening"}
        </span>
        <div className="spacer" {...drag_region} />
        <button type="button" className="btn icon" aria-label="Collapse panel" onClick={p.on_collapse}>
          <ChevronDownIcon />
        </button>
      </div>
      <div className="panel-cols">
        <div className="panel-col">
          <span className="stat-label">Live transcript</span>
          <LiveTranscript />
        </div>
        <div className="panel-col">
          <span className="stat-label">Pitch variation</span>
          <LivePitch />
        </div>
      </div>
      <div className="rule" />
      <div className="panel-foot">
        <LivePaceValue />
        <LiveFillerCount />
        <LiveTalkTime mini />
        <div className="spacer" />
        <button type="button" className="btn" onClick={p.on_pause}>
          {p.paused ? "Resume" : "Pause"}
        </button>
        <button type="button" className="btn primary" disabled={p.stopping} onClick={p.on_stop}>
          {p.stopping ? "Saving…" : "End & review"}
        </button>
      </div>
    </section>
  );
}

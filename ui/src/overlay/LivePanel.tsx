// The expanded live panel: transcript, pitch line and the session's figures with pause and stop.
import { ChevronDownIcon } from "../components/icons";
import { format_clock } from "../lib/format";
import type { LiveMetrics, Word } from "../lib/types";
import { DragGrip, drag_region } from "./controls";
import { MiniStat } from "./StatReadout";
import { PitchSparkline } from "./PitchSparkline";

interface Props {
  metrics: LiveMetrics | null;
  finals: Word[];
  interim: Word[];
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

function Transcript({ finals, interim }: { finals: Word[]; interim: Word[] }) {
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
}

export function LivePanel(p: Props) {
  const m = p.metrics;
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
          <Transcript finals={p.finals} interim={p.interim} />
        </div>
        <div className="panel-col">
          <span className="stat-label">Pitch variation</span>
          <PitchSparkline track={m?.pitch_track ?? []} flat={m?.monotone === true} />
          {pitch_note(m?.monotone)}
        </div>
      </div>
      <div className="rule" />
      <div className="panel-foot">
        <MiniStat label="Pace" value={m && m.wpm !== null ? String(m.wpm) : "—"} />
        <MiniStat label="Fillers" value={String(m?.fillers ?? 0)} />
        <MiniStat label="Talk time" value={format_clock(m?.talk_secs ?? 0)} />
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

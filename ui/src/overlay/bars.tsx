// The three coach bars: idle (start or sign in), live (measurements and stop), saved (the session's figures).
import { ChevronUpIcon, HistoryIcon, MicIcon, StopIcon } from "../components/icons";
import type { AuthStatus } from "../auth/sign_in";
import { format_clock } from "../lib/format";
import type { StopReply } from "../lib/types";
import { DragGrip, QuitButton, drag_region, send } from "./controls";
import { LevelMeter } from "./LevelMeter";
import { PaceGauge } from "./PaceGauge";
import { MiniStat, StatReadout } from "./StatReadout";
import { useOverlay } from "./overlay_store";

const Spacer = () => <div className="spacer" {...drag_region} />;
const Divider = () => <div className="divider" />;

export function IdleBar(p: { starting: boolean; auth: AuthStatus; on_start: () => void }) {
  const signed_out = p.auth === "signed_out";
  const line = p.starting ? "Starting microphone…" : signed_out ? "Sign in to start coaching" : "Ready when your call starts";
  return (
    <div className="bar" data-hit {...drag_region}>
      <DragGrip />
      <MicIcon color={p.starting ? "#5FD0BC" : "#9BA4A9"} />
      <div className="title-block">
        <span className="brand">Lirra</span>
        <span className="sub">{line}</span>
      </div>
      <Spacer />
      <button
        type="button"
        className="btn icon"
        aria-label="History and settings"
        title="History and settings"
        onClick={() => send("open_main", { view: "history", id: null })}
      >
        <HistoryIcon />
      </button>
      {signed_out ? (
        // The main window shows the sign-in form.
        <button type="button" className="btn primary" onClick={() => send("open_main", { view: "report", id: null })}>
          Sign in
        </button>
      ) : (
        <button type="button" className="btn primary" disabled={p.starting || p.auth === "loading"} onClick={p.on_start}>
          Start listening
        </button>
      )}
      <QuitButton />
    </div>
  );
}

// The live figures, each taken from the state by the part that shows it, so that a metrics event
// renders only what it changes.
function LiveLevels({ warn, paused }: { warn: boolean; paused: boolean }) {
  return <LevelMeter levels={useOverlay((s) => s.levels)} warn={warn} paused={paused} />;
}
function LivePace() {
  return <PaceGauge wpm={useOverlay((s) => (s.metrics ? s.metrics.wpm : null))} />;
}
function LiveFillers() {
  return <StatReadout label="Fillers" value={useOverlay((s) => String(s.metrics?.fillers ?? 0))} unit="this call" />;
}
export function LiveTalkTime({ mini }: { mini?: boolean }) {
  const value = useOverlay((s) => format_clock(s.metrics?.talk_secs ?? 0));
  return mini ? <MiniStat label="Talk time" value={value} /> : <StatReadout label="Talk time" value={value} />;
}

export function LiveBar(p: {
  warn: boolean;
  paused: boolean;
  stopping: boolean;
  on_expand: () => void;
  on_stop: () => void;
}) {
  const classes = ["bar", p.warn && "warn", p.paused && "paused"].filter(Boolean).join(" ");
  return (
    <div className={classes} data-hit {...drag_region}>
      <DragGrip />
      <LiveLevels warn={p.warn} paused={p.paused} />
      <Divider />
      <LivePace />
      <LiveFillers />
      <LiveTalkTime />
      <Spacer />
      {p.paused && <span className="pill muted">Paused</span>}
      <button type="button" className="btn icon" aria-label="Expand panel" onClick={p.on_expand}>
        <ChevronUpIcon />
      </button>
      <button type="button" className="btn icon stop" aria-label="End session" disabled={p.stopping} onClick={p.on_stop}>
        <StopIcon />
      </button>
    </div>
  );
}

/** The saved bar's title: a session during which a fault was told does not read as kept whole. */
export const saved_title = (faulted: boolean) => (faulted ? "Session saved with errors" : "Session saved");

export function SavedBar({ saved, faulted = false, on_new }: { saved: StopReply; faulted?: boolean; on_new: () => void }) {
  const s = saved.summary;
  return (
    <div className="bar saved" data-hit {...drag_region}>
      <DragGrip />
      <div className="title-block">
        <span className="brand">{saved_title(faulted)}</span>
        <span className="sub">{`${format_clock(s.duration_secs)} recorded`}</span>
      </div>
      <Divider />
      <StatReadout label="Avg pace" value={s.avg_wpm ? String(s.avg_wpm) : "—"} unit="wpm" />
      <StatReadout label="Fillers" value={String(s.fillers)} unit={`${s.fillers_per_min.toFixed(1)}/min`} />
      <StatReadout label="Talk time" value={format_clock(s.talk_secs)} />
      <Spacer />
      <button type="button" className="btn" onClick={on_new}>
        New session
      </button>
      <button type="button" className="btn primary" onClick={() => send("open_main", { view: "report", id: saved.id })}>
        Review
      </button>
      <QuitButton />
    </div>
  );
}

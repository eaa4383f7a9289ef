// The overlay's state and how events, command answers and buttons change it. Pure: the page wires the
// commands, the nudge timer and the event subscriptions around it.
import type { LiveMetrics, Nudge, StopReply, TranscriptUpdate, Word } from "../lib/types";

export type OverlayStatus = "idle" | "starting" | "live" | "stopping" | "done";

export interface OverlayState {
  status: OverlayStatus;
  paused: boolean;
  expanded: boolean;
  metrics: LiveMetrics | null;
  levels: number[];
  finals: Word[];
  interim: Word[];
  nudge: Nudge | null;
  notice: string | null;
  saved: StopReply | null;
  /** A fault was told ("lirra://error") while the session ran: its saved bar says so. */
  faulted: boolean;
}

/** How long a nudge card stays up. */
export const nudge_display_ms = 8000;
/** Final words kept for the live transcript. */
export const kept_finals = 28;
/** Level values in the level meter. */
export const level_count = 6;

export const limit_notice = "You have reached this session's time limit. Press stop to save it.";
export const no_transcription_notice = "Transcription is off: pace and fillers won't be measured this session.";

export const initial_state: OverlayState = {
  status: "idle",
  paused: false,
  expanded: false,
  metrics: null,
  levels: new Array<number>(level_count).fill(0),
  finals: [],
  interim: [],
  nudge: null,
  notice: null,
  saved: null,
  faulted: false,
};

export type OverlayAction =
  | { type: "metrics"; metrics: LiveMetrics }
  | { type: "transcript"; update: TranscriptUpdate }
  | { type: "nudge"; nudge: Nudge | null }
  | { type: "notice"; notice: string | null }
  | { type: "error"; text: string }
  | { type: "start" }
  | { type: "started"; transcribing: boolean }
  | { type: "stop" }
  | { type: "stopped"; reply: StopReply }
  | { type: "failed"; message: string }
  | { type: "paused"; paused: boolean }
  | { type: "expanded"; expanded: boolean };

// Parts of the state an event leaves as they were keep their identity, so that what shows them is
// not rendered again; an event that changes nothing answers the state itself.
const same_list = <T>(a: readonly T[], b: readonly T[], same: (x: T, y: T) => boolean = Object.is) =>
  a.length === b.length && a.every((x, i) => same(x, b[i]));
const same_word = (a: Word, b: Word) =>
  a.word === b.word && a.text === b.text && a.start === b.start && a.end === b.end && a.filler === b.filler;

function next_metrics(old: LiveMetrics | null, m: LiveMetrics): LiveMetrics {
  if (!old) return m;
  const track = same_list(old.pitch_track, m.pitch_track) ? old.pitch_track : m.pitch_track;
  const same =
    track === old.pitch_track &&
    (Object.keys(m) as (keyof LiveMetrics)[]).every((k) => k === "pitch_track" || Object.is(old[k], m[k]));
  if (same) return old;
  return track === m.pitch_track ? m : { ...m, pitch_track: track };
}

export function overlay_reducer(state: OverlayState, action: OverlayAction): OverlayState {
  switch (action.type) {
    case "metrics": {
      const metrics = next_metrics(state.metrics, action.metrics);
      const shifted = [...state.levels.slice(1), action.metrics.level];
      const levels = same_list(shifted, state.levels) ? state.levels : shifted;
      if (metrics === state.metrics && levels === state.levels) return state;
      return { ...state, metrics, levels };
    }
    case "transcript": {
      const { words, is_final } = action.update;
      if (!is_final) return same_list(words, state.interim, same_word) ? state : { ...state, interim: words };
      return { ...state, finals: [...state.finals, ...words].slice(-kept_finals), interim: [] };
    }
    case "nudge":
      return { ...state, nudge: action.nudge };
    case "notice":
      return { ...state, notice: action.notice };
    case "error": {
      // During a session every fault stays in view (a full disk stops the recording and the
      // checkpoint at once); a new session or an idle page starts the card afresh.
      const during = state.status !== "idle" && state.status !== "done";
      let notice = action.text;
      if (during && state.notice !== null) {
        if (state.notice.includes(action.text)) notice = state.notice;
        else notice = mended(state.notice, action.text) ?? joined(state.notice, action.text);
      }
      // Words the service had not finished when its connection went are never finished.
      const interim = action.text.startsWith("Transcription stopped: ") ? [] : state.interim;
      return { ...state, notice, interim, faulted: state.faulted || during };
    }
    case "start":
      // Expanded, the levels and the nudge stay as they are.
      return {
        ...state,
        status: "starting",
        notice: null,
        saved: null,
        finals: [],
        interim: [],
        metrics: null,
        paused: false,
        faulted: false,
      };
    case "started":
      // A fault the start itself told (a recording that could not be made) stays beside it.
      return {
        ...state,
        status: "live",
        notice: action.transcribing ? state.notice : joined(state.notice, no_transcription_notice),
      };
    case "stop":
      return { ...state, status: "stopping", nudge: null };
    case "stopped":
      return { ...state, status: "done", saved: action.reply, expanded: false };
    case "failed":
      // A failed start or stop alike. A notice that already tells this failure, and more of it
      // (a save that failed, and that the session is kept), stays.
      return {
        ...state,
        status: "idle",
        notice: state.notice?.includes(action.message) ? state.notice : action.message,
      };
    case "paused":
      return { ...state, paused: action.paused };
    case "expanded":
      return { ...state, expanded: action.expanded };
  }
}

/** Notices shown together, on lines of their own: the newest three. */
const kept_notices = 3;
const joined = (first: string | null, second: string) =>
  first === null ? second : [...first.split("\n"), second].slice(-kept_notices).join("\n");

/** A fault that has passed ("... is back.") takes the place of the lines that told it; none when
 * the text mends nothing shown. */
function mended(notice: string, text: string): string | null {
  const mic = /^The microphone (".*") is back\.$/.exec(text);
  const told = mic ? `The microphone ${mic[1]} was lost: ` : text === "The transcript is back." ? "Transcription stopped: " : null;
  if (told === null) return null;
  const lines = notice.split("\n");
  const at = lines.findIndex((line) => line.startsWith(told));
  if (at < 0) return null;
  return [...lines.slice(0, at), text, ...lines.slice(at + 1).filter((line) => !line.startsWith(told))].join("\n");
}

/** The text to show for a failure: an error's message, else the rejection's own text. */
export function error_text(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err !== null && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return String(err);
}

export const is_running = (status: OverlayStatus) => status === "live" || status === "stopping";

// The events the native side sends to the pages, by name, each with the shape of its payload. The
// native side names the same events in one place of its own; the strings are the same to the letter.
import type { LiveMetrics, NavigatePayload, Nudge, TranscriptUpdate } from "./types";

export const events = {
  /** Every 250 ms of a running session. */
  metrics: "lirra://metrics",
  /** At most one per metrics tick. */
  nudge: "lirra://nudge",
  /** The session reached its length cap. */
  limit: "lirra://limit",
  /** Words of the live transcript, final or interim. */
  transcript: "lirra://transcript",
  /** A fault the user is told of, as its text. */
  error: "lirra://error",
  /** A session started: true for a practice session. */
  session: "lirra://session",
  /** Show a section of the main window (sent to the main window only). */
  navigate: "lirra://navigate",
  /** The saved sessions changed: one was saved, recovered, renamed or deleted. */
  sessions_changed: "lirra://sessions-changed",
} as const;

export interface EventPayloads {
  [events.metrics]: LiveMetrics;
  [events.nudge]: Nudge;
  [events.limit]: null;
  [events.transcript]: TranscriptUpdate;
  [events.error]: string;
  [events.session]: boolean;
  [events.navigate]: NavigatePayload;
  [events.sessions_changed]: null;
}

export type EventName = keyof EventPayloads;
export type EventPayload<E extends EventName> = EventPayloads[E];

// Shapes of the native side's JSON replies and event payloads, and of the hosted backend's replies,
// as the page reads them.

export interface Summary {
  started_at: number;
  duration_secs: number;
  talk_secs: number;
  words: number;
  fillers: number;
  fillers_per_min: number;
  avg_wpm: number | null;
  pitch_spread: number | null;
}

export interface Word {
  word: string;
  text: string;
  start: number;
  end: number;
  filler: boolean;
}

export interface TimelinePoint {
  t: number;
  db: number;
  speech: boolean;
  pitch: number | null;
}

export interface SessionRecord {
  version: number;
  id: string;
  title: string | null;
  transcribed: boolean;
  has_audio: boolean;
  summary: Summary;
  words: Word[];
  timeline: TimelinePoint[];
}

export interface SessionListItem {
  id: string;
  title: string | null;
  started_at: number;
  duration_secs: number;
  talk_secs: number;
  avg_wpm: number | null;
  fillers: number;
  fillers_per_min: number;
  score: number | null;
  has_audio: boolean;
}

export interface Tip {
  title: string;
  detail: string;
  at: number | null;
}

export interface Insights {
  score: number | null;
  tips: Tip[];
  strengths: string[];
}

export interface SessionDetail {
  record: SessionRecord;
  insights: Insights;
  previous_score: number | null;
}

export interface StartReply {
  device: string;
  transcribing: boolean;
}

export interface StopReply {
  id: string;
  summary: Summary;
}

export interface NavigatePayload {
  view: string;
  id: string | null;
}

export interface Settings {
  microphone: string | null;
  nudge_pace: boolean;
  nudge_fillers: boolean;
  nudge_monotone: boolean;
  nudge_talking_too_long: boolean;
  frequency: "balanced" | "rarely" | "every_time";
  language: "en-US" | "en-GB" | "es" | "fr";
  keep_recordings: boolean;
  retention_days: number | null;
  hide_on_share: boolean;
}

export interface LiveMetrics {
  t: number;
  wpm: number | null;
  fillers: number;
  talk_secs: number;
  level: number;
  speaking: boolean;
  pitch_track: (number | null)[];
  pitch_spread: number | null;
  monotone: boolean | null;
}

export interface Nudge {
  kind: "pace" | "fillers" | "monotone" | "talking_too_long" | "too_quiet";
  title: string;
  body: string;
}

export interface TranscriptUpdate {
  words: Word[];
  is_final: boolean;
}

/** One interactive rectangle of the overlay page, in the page's logical pixels. */
export interface HitRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The signed-in account as the backend's "me" answers it. */
export interface AccountInfo {
  email: string;
  [key: string]: unknown;
}

/** A sign-in as the authentication library keeps it. */
export interface SignIn {
  access_token: string;
  user: { email?: string };
}

/** The coach's reply to a rehearsal. */
export interface RehearsalReview {
  summary: string;
  strengths: string[];
  questions: { question: string; why: string }[];
}

/** The coach's reply to an answer given out loud. */
export interface AnswerReview {
  verdict: "strong" | "okay" | "needs_work";
  feedback: string;
  stronger_answer: string[];
}

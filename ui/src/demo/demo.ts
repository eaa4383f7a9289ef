// The browser preview's canned world: native commands answered in the page, a simulated live session,
// synthetic sessions, reports and recording; the backend's canned answers are in ./backend.ts.
import { emit, mock_ipc, mock_media, mock_window, type Label } from "../shell";
import { mock_backend } from "../backend/client";
import { events } from "../lib/events";
import { default_settings } from "../lib/default_settings";
import { mono_wav } from "../lib/wav";
import { demo_backend } from "./backend";
import type {
  LiveMetrics,
  SessionDetail,
  SessionListItem,
  SessionRecord,
  Settings,
  StartReply,
  StopReply,
  TimelinePoint,
  Word,
} from "../lib/types";

export const demo_sentence =
  "so the rollout is basically um split into two phases and the second one depends on QA which honestly uh we have not scoped yet so I think we can still hit the date if nothing slips";

const sentence_words = demo_sentence.split(" ");
const is_filler = (w: string) => w === "um" || w === "uh";

const session_rows: [string | null, number, number, number, number, number, number][] = [
  ["Weekly sync", 0.02, 1440, 666, 151, 14, 82],
  ["Design review", 1.1, 2100, 540, 163, 19, 76],
  [null, 2.3, 900, 410, 158, 12, 74],
  ["Interview prep", 4.2, 1800, 1260, 171, 31, 68],
  ["Standup", 6.1, 780, 190, 149, 6, 71],
  ["Client call", 8.4, 2700, 900, 176, 29, 64],
];

function build_sessions(now: number): SessionListItem[] {
  return session_rows.map(([title, days_ago, duration_secs, talk_secs, avg_wpm, fillers, score]) => {
    const started_at = Math.round(now - days_ago * 86400 - 3600);
    return {
      id: String(started_at),
      title,
      started_at,
      duration_secs,
      talk_secs,
      avg_wpm,
      fillers,
      fillers_per_min: fillers / (talk_secs / 60),
      score,
      has_audio: true,
    };
  });
}

export const demo_sessions: SessionListItem[] = build_sessions(Math.floor(Date.now() / 1000));

// One simulated session per page; the word position and pitch history carry over between sessions.
const sim = {
  t: 0,
  talk: 0,
  fillers: 0,
  position: 0,
  paused: false,
  pitch: new Array<number | null>(60).fill(null),
  timer: null as ReturnType<typeof setInterval> | null,
};
let demo_settings: Settings = { ...default_settings };

export function demo_tick(): void {
  if (sim.paused) return;
  const t = (sim.t += 0.25);
  const speaking = Math.sin(0.9 * t) > -0.6;
  if (speaking) sim.talk += 0.25;
  const pace = t < 20 ? 142 + Math.round(6 * Math.sin(t)) : t < 32 ? 196 : 150;
  sim.pitch.shift();
  sim.pitch.push(speaking ? 6 + 3 * Math.sin(1.7 * t) + 2 * Math.sin(0.6 * t) : null);
  if (speaking && Math.round(4 * t) % 2 === 0) {
    const w = sentence_words[sim.position % sentence_words.length];
    sim.position += 1;
    const word: Word = { word: w, text: w, start: t, end: t + 0.3, filler: is_filler(w) };
    if (word.filler) sim.fillers += 1;
    void emit(events.transcript, { words: [word], is_final: true });
  }
  const metrics: LiveMetrics = {
    t,
    wpm: t > 3 ? pace : null,
    fillers: sim.fillers,
    talk_secs: sim.talk + 480,
    level: speaking ? 0.35 + 0.55 * Math.random() : 0.05,
    speaking,
    pitch_track: [...sim.pitch],
    pitch_spread: t > 5 ? 3.1 : null,
    monotone: t > 5 ? false : null,
  };
  void emit(events.metrics, metrics);
  if (Math.abs(t - 24) < 0.01) {
    void emit(events.nudge, { kind: "pace", title: "Slow down", body: "You are at 196 wpm — take a breath." });
  }
}

function stop_timer() {
  if (sim.timer !== null) clearInterval(sim.timer);
  sim.timer = null;
}

export function demo_command(cmd: string, args: Record<string, unknown>): unknown {
  switch (cmd) {
    case "start_session": {
      sim.t = 0;
      sim.talk = 0;
      sim.fillers = 0;
      sim.paused = false;
      stop_timer();
      sim.timer = setInterval(demo_tick, 250);
      return { device: "Demo microphone", transcribing: true } satisfies StartReply;
    }
    case "set_paused":
      sim.paused = Boolean(args.paused);
      return null;
    case "stop_session":
      stop_timer();
      return {
        id: demo_sessions[0].id,
        summary: {
          started_at: Date.now() / 1000,
          duration_secs: sim.t + 900,
          talk_secs: sim.talk + 480,
          words: 1480,
          fillers: sim.fillers + 11,
          fillers_per_min: 1.3,
          avg_wpm: 151,
          pitch_spread: 3.1,
        },
      } satisfies StopReply;
    case "list_sessions":
      return demo_sessions;
    case "get_session":
      return demo_detail(String(args.id));
    case "read_recording":
      return demo_recording();
    case "get_settings":
      return demo_settings;
    case "save_settings":
      demo_settings = args.settings as Settings;
      return null;
    case "list_input_devices":
      return ["Microphone Array (Realtek)", "USB Headset (Jabra Evolve 40)"];
    case "storage_usage":
      return 86400000;
    // The preview never offers an update, so installing and restarting have nothing to do.
    case "plugin:updater|check":
    case "plugin:updater|download_and_install":
    case "plugin:process|restart":
      return null;
    default:
      return null;
  }
}

const record_words = `${demo_sentence} like I said the migration is the risky part and um we should plan for that`.split(" ");

export function demo_record(entry: SessionListItem): SessionRecord {
  const words: Word[] = [];
  let r = 1.5;
  let i = 0;
  while (r < 177) {
    const w = record_words[i % record_words.length];
    const filler = is_filler(w);
    const step = r > 95 && r < 125 ? 60 / 196 : 60 / 148;
    if (filler) r += 0.7;
    words.push({ word: w, text: w, start: r, end: r + 0.8 * step, filler });
    r += step;
    i += 1;
    if (i % 17 === 0) r += 1.6;
  }
  const timeline: TimelinePoint[] = [];
  for (let k = 0; k < 1800; k++) {
    const t = k / 10;
    const speech = words.some((w) => w.start - 0.05 <= t && t <= w.end + 0.1);
    timeline.push({
      t,
      db: speech ? -32 + 6 * Math.sin(3.1 * t) + 4 * Math.sin(0.7 * t) : -58,
      speech,
      pitch: speech ? Math.round(150 + 25 * Math.sin(0.9 * t)) : null,
    });
  }
  return {
    version: 1,
    id: entry.id,
    title: entry.title,
    transcribed: true,
    has_audio: true,
    summary: {
      started_at: entry.started_at,
      duration_secs: 180,
      talk_secs: Math.min(entry.talk_secs, 132),
      words: words.length,
      fillers: words.filter((w) => w.filler).length,
      fillers_per_min: entry.fillers_per_min,
      avg_wpm: entry.avg_wpm,
      pitch_spread: 3.1,
    },
    words,
    timeline,
  };
}

export function demo_detail(id: string): SessionDetail {
  let index = demo_sessions.findIndex((s) => s.id === id);
  if (index < 0) index = 0;
  const entry = demo_sessions[index];
  const record = demo_record(entry);
  const n = record.summary.fillers;
  const first_filler = record.words.find((w) => w.filler);
  return {
    record,
    insights: {
      score: entry.score,
      tips: [
        {
          title: 'Cut "um" at the start of sentences',
          detail: `${n} of your ${n} fillers came right after a pause. Stay silent a beat longer instead.`,
          at: first_filler ? first_filler.start : null,
        },
        { title: "Slow your fastest stretch", detail: "You hit 196 wpm around 01:35, well above the 130–160 sweet spot.", at: 95 },
        { title: "Land your closing", detail: "Your pitch went flat in the last 40 seconds, so the ending lost weight.", at: 140 },
      ],
      strengths: ["Good pitch variation, not monotone."],
    },
    previous_score: demo_sessions[index + 1]?.score ?? null,
  };
}

/** 180 s of a voice-like buzz: 8 kHz mono 16-bit PCM WAV, 2,880,044 bytes. */
export function demo_recording(): ArrayBuffer {
  const rate = 8000;
  return mono_wav(rate, 180 * rate, (n) => {
    const s = n / rate;
    const envelope = Math.sin(0.9 * s) > -0.7 ? Math.max(0, Math.sin(2 * Math.PI * 4 * s)) : 0;
    const f = 140 + 25 * Math.sin(0.9 * s);
    return envelope * (Math.sin(2 * Math.PI * f * s) + 0.4 * Math.sin(4 * Math.PI * f * s)) * 2500;
  });
}

/**
 * Puts the page on canned data: mocked label, commands answered in the page, events served in the
 * page, and unless `cloud` the canned backend in the hosted one's place.
 */
export function install_demo(label: Label, cloud: boolean): void {
  if (!cloud) mock_backend(demo_backend);
  mock_window(label);
  mock_ipc(demo_command, { serve_events: true });
  // Every recording the report streams is the demo recording, made once.
  let recording: ArrayBuffer | null = null;
  mock_media(() => (recording ??= demo_recording()));
}

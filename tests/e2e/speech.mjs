// The fed speech: a short talk rendered word by word with espeak-ng, so the time of every word in
// the audio is known exactly. It has fillers ("um", "uh") and a fast stretch. The microphone gets
// it as 48 kHz stereo s16le; the speech-service stand-in answers with the same word table.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const MIC_RATE = 48000;
export const MIC_CHANNELS = 2;

// Phrases of [display text, espeak-ng words per minute, gap after each word in seconds].
const PHRASES = [
  ["Good morning everyone, um, thank you for joining the call today.", 150, 0.12],
  ["I want to, uh, walk you through the results of the quarter.", 150, 0.12],
  [
    "Revenue grew eleven percent, churn went down, onboarding got shorter, hiring starts soon " +
      "and the pilot runs in spring with three customers, so everyone is busy right now.",
    380,
    0.02,
  ],
  ["So, um, that is the summary for now.", 150, 0.12],
];
const PHRASE_GAP = 0.8; // more than the service's 300 ms end-pointing: each phrase ends in a final result
const LEAD_IN = 0.4;

const raw_word = (text) => text.toLowerCase().replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, "");

// Quiet noise in place of digital silence, as a real microphone has (about -70 dBFS).
function noise(samples) {
  const out = new Int16Array(samples);
  let seed = 12345;
  for (let i = 0; i < samples; i++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    out[i] = (seed % 17) - 8;
  }
  return out;
}

function render_word(dir, text, wpm, index) {
  const wav = join(dir, `w${index}.wav`);
  const raw = join(dir, `w${index}.raw`);
  execFileSync("espeak-ng", ["-v", "en-us", "-s", String(wpm), "-w", wav, text]);
  // Trim the voice's own lead and tail so the word's times are the sound's.
  execFileSync("sox", [wav, "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", "-L", raw,
    "silence", "1", "0.01", "0.5%", "reverse", "silence", "1", "0.01", "0.5%", "reverse"]);
  const bytes = readFileSync(raw);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

/**
 * Renders (or reads from `cache_dir`) the talk: `pcm16k` (mono 16 kHz), `words` with their
 * times in seconds, `phrases` (index ranges into words) and `duration`.
 */
export function render_talk(cache_dir) {
  const dir = join(cache_dir, "speech");
  const table = join(dir, "talk.json");
  const source = JSON.stringify({ PHRASES, PHRASE_GAP, LEAD_IN, v: 1 });
  if (existsSync(table)) {
    const talk = JSON.parse(readFileSync(table, "utf8"));
    if (talk.source === source) {
      const bytes = readFileSync(join(dir, "talk.raw"));
      talk.pcm16k = new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
      return talk;
    }
  }
  mkdirSync(dir, { recursive: true });
  const parts = [noise(Math.round(LEAD_IN * 16000))];
  let at = parts[0].length;
  const words = [];
  const phrases = [];
  for (const [text, wpm, gap] of PHRASES) {
    const first = words.length;
    for (const shown of text.split(" ")) {
      const sound = render_word(dir, raw_word(shown), wpm, words.length);
      words.push({ word: raw_word(shown), punctuated_word: shown, start: at / 16000, end: (at + sound.length) / 16000 });
      parts.push(sound, noise(Math.round(gap * 16000)));
      at += sound.length + Math.round(gap * 16000);
    }
    phrases.push([first, words.length]);
    parts.push(noise(Math.round(PHRASE_GAP * 16000)));
    at += Math.round(PHRASE_GAP * 16000);
  }
  const pcm16k = new Int16Array(at);
  let o = 0;
  for (const p of parts) {
    pcm16k.set(p, o);
    o += p.length;
  }
  const talk = { source, words, phrases, duration: at / 16000 };
  writeFileSync(table, JSON.stringify(talk));
  writeFileSync(join(dir, "talk.raw"), Buffer.from(pcm16k.buffer));
  talk.pcm16k = pcm16k;
  return talk;
}

/** The talk as the microphone delivers it: 48 kHz stereo s16le, each sample repeated. */
export function mic_bytes(pcm16k) {
  const out = Buffer.alloc(pcm16k.length * 3 * MIC_CHANNELS * 2);
  let o = 0;
  for (let i = 0; i < pcm16k.length; i++) {
    const next = i + 1 < pcm16k.length ? pcm16k[i + 1] : pcm16k[i];
    for (let k = 0; k < 3; k++) {
      // Linear steps between the 16 kHz samples keep the 48 kHz signal free of images.
      const v = Math.round(pcm16k[i] + ((next - pcm16k[i]) * k) / 3);
      for (let c = 0; c < MIC_CHANNELS; c++) {
        out.writeInt16LE(v, o);
        o += 2;
      }
    }
  }
  return out;
}

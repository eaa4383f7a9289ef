// A stand-in for Web Audio (jsdom has none): a context whose clock the test moves, buffers that keep
// their samples, and sources that record when they were started and stopped.
import { mono_wav } from "../lib/wav";

export class FakeSource {
  buffer: { rate: number; channels: Float32Array[] } | null = null;
  started: number | null = null;
  stopped = false;
  onended: (() => void) | null = null;
  connect() {}
  start(when: number) {
    this.started = when;
  }
  stop() {
    this.stopped = true;
  }
}

export class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  currentTime = 0;
  closed = false;
  destination = {};
  sources: FakeSource[] = [];
  constructor() {
    FakeAudioContext.made.push(this);
  }
  resume() {
    return Promise.resolve();
  }
  close() {
    this.closed = true;
    return Promise.resolve();
  }
  createBuffer(channels: number, frames: number, rate: number) {
    const data = Array.from({ length: channels }, () => new Float32Array(frames));
    return { rate, channels: data, getChannelData: (c: number) => data[c] };
  }
  createBufferSource() {
    const s = new FakeSource();
    this.sources.push(s);
    return s;
  }
  /** The sources still playing, with their start times and first samples. */
  live() {
    return this.sources.filter((s) => !s.stopped);
  }
}

/** A 16-bit mono PCM WAV whose sample n is (n % 20000) - 10000, with an extra chunk before the data. */
export function numbered_wav(rate: number, seconds: number): ArrayBuffer {
  // A "LIST" chunk of 10 bytes the reader must step over: the samples start at byte 62.
  return mono_wav(rate, Math.round(rate * seconds), (n) => (n % 20000) - 10000, 10);
}
export const numbered_sample = (n: number) => ((n % 20000) - 10000) / 32768;

// A stand-in for Web Audio (jsdom has none): a context whose clock the test moves, buffers that keep
// their samples, and sources that record when they were started and stopped.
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
    return { rate, channels: data, copyToChannel: (src: Float32Array, c: number) => data[c].set(src) };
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
  const samples = Math.round(rate * seconds);
  const extra = 10; // a "LIST" chunk of 10 bytes the reader must step over
  const data_start = 44 + 8 + extra;
  const buffer = new ArrayBuffer(data_start + samples * 2);
  const view = new DataView(buffer);
  const ascii = (at: number, text: string) => [...text].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF");
  view.setUint32(4, buffer.byteLength - 8, true);
  ascii(8, "WAVEfmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "LIST");
  view.setUint32(40, extra, true);
  ascii(44 + extra, "data");
  view.setUint32(48 + extra, samples * 2, true);
  for (let n = 0; n < samples; n++) view.setInt16(data_start + n * 2, (n % 20000) - 10000, true);
  return buffer;
}
export const numbered_sample = (n: number) => ((n % 20000) - 10000) / 32768;

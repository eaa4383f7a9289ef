// A player for a 16-bit PCM WAV read in byte ranges: the header first, then about a second of audio
// at a time a little ahead of the playhead, played through Web Audio. The page holds a few seconds
// of the recording at any moment, however long it is. (The web view's media element plays only
// http(s) and blob sources, and a blob would hold the whole file.)
//
// It mirrors the part of HTMLAudioElement that the report uses: `currentTime` (settable: a seek),
// `duration`, `paused`, play(), pause(), and the "play" and "pause" events; playing to the end
// pauses it there.

export interface ByteRange {
  bytes: ArrayBuffer;
  size: number; // the whole file's size
}
/** Reads bytes first..last (inclusive; a range past the end comes back shorter). */
export type ByteSource = (first: number, last: number) => Promise<ByteRange>;

export interface WavFormat {
  rate: number;
  channels: number;
  data_start: number; // byte offset of the first sample
  data_bytes: number; // bytes of samples present in the file
}

const HEADER_READ = 4095;
const CHUNK_SECONDS = 1;
const AHEAD_SECONDS = 3;
const START_LEAD = 0.03; // seconds between the first chunk's arrival and its sound

/** The format and sample area of a PCM WAV from its first bytes; null when it is not one we play. */
export function parse_wav_header(bytes: ArrayBuffer, file_size: number): WavFormat | null {
  const view = new DataView(bytes);
  const tag = (at: number) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let fmt: { rate: number; channels: number } | null = null;
  for (let at = 12; at + 8 <= bytes.byteLength; ) {
    const id = tag(at);
    const size = view.getUint32(at + 4, true);
    if (id === "fmt " && at + 24 <= bytes.byteLength) {
      const format = view.getUint16(at + 8, true);
      const bits = view.getUint16(at + 22, true);
      if (format !== 1 || bits !== 16) return null;
      fmt = { channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true) };
    } else if (id === "data") {
      if (!fmt || fmt.channels === 0 || fmt.rate === 0) return null;
      const start = at + 8;
      const frame = fmt.channels * 2;
      // Sizes of 0 are what a recording cut short by a crash kept from older builds: its samples
      // run to the end of the file.
      const declared = size === 0 ? file_size - start : size;
      const present = Math.max(0, Math.min(declared, file_size - start));
      return { ...fmt, data_start: start, data_bytes: present - (present % frame) };
    }
    at += 8 + size + (size % 2);
  }
  return null;
}

/** Interleaved little-endian 16-bit samples into one float array per channel, as many frames as
 * both hold. */
export function pcm_into(bytes: ArrayBuffer, out: Float32Array[]): void {
  const view = new DataView(bytes);
  const channels = out.length;
  const frames = Math.min(Math.floor(bytes.byteLength / (2 * channels)), ...out.map((o) => o.length));
  for (let i = 0; i < frames; i++)
    for (let c = 0; c < channels; c++) out[c][i] = view.getInt16((i * channels + c) * 2, true) / 32768;
}

export class StreamPlayer extends EventTarget {
  paused = true;
  duration = NaN;
  private position = 0; // while paused, or where the current run started
  private format: WavFormat | null = null;
  /** The format once the header is read: null when it is not one we play; rejected when it
   * cannot be read. */
  readonly ready: Promise<WavFormat | null>;
  /** The whole file's size, once the header is read. */
  file_size = 0;
  private context: AudioContext | null = null;
  private run = 0; // bumped by every pause and seek: a stale run's reads are dropped
  private base: number | null = null; // context time at which `position` sounds
  private scheduled = 0; // seconds of audio (from the file's start) already handed to Web Audio
  private sources = new Set<AudioBufferSourceNode>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private closed = false;

  constructor(
    private readonly source: ByteSource,
    private readonly make_context: () => AudioContext = () => new AudioContext(),
  ) {
    super();
    this.ready = source(0, HEADER_READ).then(({ bytes, size }) => {
      this.file_size = size;
      this.format = parse_wav_header(bytes, size);
      if (this.format) this.duration = this.format.data_bytes / (this.format.rate * this.format.channels * 2);
      return this.format;
    });
  }

  get currentTime(): number {
    if (this.paused || this.base === null || !this.context) return this.position;
    const t = this.position + Math.max(0, this.context.currentTime - this.base);
    return Number.isNaN(this.duration) ? t : Math.min(this.duration, t);
  }

  set currentTime(t: number) {
    const end = Number.isNaN(this.duration) ? Infinity : this.duration;
    this.position = Math.max(0, Math.min(end, t));
    if (!this.paused) this.restart();
  }

  async play(): Promise<void> {
    if (!this.paused || this.closed) return;
    this.paused = false;
    this.context ??= this.make_context();
    void this.context.resume();
    this.dispatchEvent(new Event("play"));
    // A failed read has already reached error reporting through `ready`.
    const format = await this.ready.catch(() => undefined);
    if (format === undefined) return this.pause();
    if (format === null) throw new Error("the recording is not a 16-bit PCM WAV file");
    if (this.paused) return;
    if (this.position >= this.duration) this.position = 0;
    this.restart();
  }

  pause(): void {
    if (this.paused) return;
    this.position = this.currentTime;
    this.paused = true;
    this.stop_sound();
    this.dispatchEvent(new Event("pause"));
  }

  /** Stops for good and lets the audio device go. */
  close(): void {
    this.pause();
    this.closed = true;
    void this.context?.close();
    this.context = null;
  }

  private stop_sound() {
    this.run++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    for (const s of this.sources) {
      s.onended = null;
      s.stop();
    }
    this.sources.clear();
    this.base = null;
  }

  private restart() {
    this.stop_sound();
    this.scheduled = this.position;
    void this.fill(this.run);
  }

  // Reads and schedules chunks until AHEAD_SECONDS are queued past the playhead, then looks again
  // later; ends the run at the end of the file.
  private async fill(run: number) {
    const format = this.format;
    const context = this.context;
    if (!format || !context) return;
    const frame = format.channels * 2;
    while (run === this.run && this.scheduled < this.duration && this.scheduled - this.currentTime < AHEAD_SECONDS) {
      const from = this.scheduled;
      const first = format.data_start + Math.floor(from * format.rate) * frame;
      const want = Math.round(CHUNK_SECONDS * format.rate) * frame;
      const last = Math.min(format.data_start + format.data_bytes, first + want) - 1;
      const { bytes } = await this.source(first, last);
      if (run !== this.run) return;
      const frames = Math.floor(bytes.byteLength / frame);
      if (frames === 0) break;
      // Decoded straight into the buffer's own arrays: no second copy of each chunk to collect.
      const buffer = context.createBuffer(format.channels, frames, format.rate);
      pcm_into(bytes, Array.from({ length: format.channels }, (_, c) => buffer.getChannelData(c)));
      const node = context.createBufferSource();
      node.buffer = buffer;
      node.connect(context.destination);
      this.base ??= context.currentTime + START_LEAD;
      node.start(this.base + (from - this.position));
      this.sources.add(node);
      node.onended = () => this.sources.delete(node);
      this.scheduled = from + frames / format.rate;
    }
    if (run !== this.run) return;
    // Look again when a chunk has been played, or pause at the end once all of it has sounded.
    const at_end = this.scheduled >= this.duration;
    const wait = at_end ? Math.max(0, this.duration - this.currentTime) : CHUNK_SECONDS / 2;
    this.timer = setTimeout(() => {
      if (run !== this.run) return;
      if (at_end && this.currentTime >= this.duration) {
        this.pause();
        this.position = this.duration;
      } else void this.fill(run);
    }, wait * 1000);
  }
}

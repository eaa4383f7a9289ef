// The microphone: the PulseAudio pipe source's FIFO, written at the pace of real audio (the writer
// is the source's clock), so the program hears the talk as a person would say it.
import { constants } from "node:fs";
import { open } from "node:fs/promises";
import { setTimeout as sleep } from "node:timers/promises";
import { MIC_CHANNELS, MIC_RATE } from "./speech.mjs";

const BYTES_PER_SEC = MIC_RATE * MIC_CHANNELS * 2;
const STEP = 0.1;

export class Mic {
  static async open(fifo) {
    const m = new Mic();
    m.file = await open(fifo, "w");
    return m;
  }

  /** The FIFO of a source loaded anew (its old one went with the old source). Opened without
   * O_CREAT: a FIFO not there yet must not become a plain file in its place. */
  async reopen(fifo) {
    await this.file?.close().catch(() => {});
    this.file = await open(fifo, constants.O_WRONLY);
  }

  /** Writes `bytes` in 100 ms steps at real-time pace; resolves when all is written, or at the
   * first step after `signal` aborts, with the number of bytes written. */
  async play(bytes, signal) {
    const step = Math.round(BYTES_PER_SEC * STEP) & ~3;
    const began = performance.now();
    let at = 0;
    for (let n = 0; at < bytes.length && !signal?.aborted; at += step, n++) {
      await this.file.write(bytes.subarray(at, Math.min(bytes.length, at + step)));
      const due = began + (n + 1) * STEP * 1000 - 50;
      const wait = due - performance.now();
      if (wait > 0) await sleep(wait);
    }
    return Math.min(at, bytes.length);
  }

  /** `seconds` of a 440 Hz tone, written at once. */
  async tone(seconds) {
    const frames = Math.round(seconds * MIC_RATE);
    const out = Buffer.alloc(frames * MIC_CHANNELS * 2);
    for (let i = 0; i < frames; i++) {
      const v = Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / MIC_RATE));
      for (let c = 0; c < MIC_CHANNELS; c++) out.writeInt16LE(v, (i * MIC_CHANNELS + c) * 2);
    }
    await this.file.write(out);
  }

  async close() {
    await this.file?.close();
  }
}

/**
 * A mono 16-bit PCM WAV of `samples` samples, `sample(n)` giving each (truncated toward zero). An
 * `extra` chunk of that many bytes ("LIST") may stand between the format and the samples.
 */
export function mono_wav(rate: number, samples: number, sample: (n: number) => number, extra = 0): ArrayBuffer {
  const data_start = 44 + (extra > 0 ? 8 + extra : 0);
  const buffer = new ArrayBuffer(data_start + samples * 2);
  const view = new DataView(buffer);
  const ascii = (at: number, text: string) => {
    for (let k = 0; k < text.length; k++) view.setUint8(at + k, text.charCodeAt(k));
  };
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
  if (extra > 0) {
    ascii(36, "LIST");
    view.setUint32(40, extra, true);
  }
  ascii(data_start - 8, "data");
  view.setUint32(data_start - 4, samples * 2, true);
  for (let n = 0; n < samples; n++) view.setInt16(data_start + n * 2, Math.trunc(sample(n)), true);
  return buffer;
}

// Finding a stretch of speech in a recording by its loudness: envelopes in 10 ms steps of 16 kHz
// mono samples, and the offset where one envelope correlates best with another.

/** The samples of a little-endian 16-bit buffer. */
export function int16(buffer) {
  return new Int16Array(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + (buffer.length & ~1)));
}

/** Loudness in 10 ms steps of 16 kHz mono samples (an Int16Array). */
export function envelope(samples) {
  const out = [];
  for (let at = 0; at + 160 <= samples.length; at += 160) {
    let sum = 0;
    for (let i = at; i < at + 160; i++) sum += samples[i] ** 2;
    out.push(Math.sqrt(sum / 160));
  }
  return out;
}

/** Where in the envelope `h`, between steps `from` and `to`, the envelope `r` correlates best, in
 * seconds, and how well (1: the same shape). */
export function best_match(h, r, from = 0, to = Infinity) {
  const mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
  const mr = mean(r);
  const rr = Math.sqrt(r.reduce((a, v) => a + (v - mr) ** 2, 0));
  let best = { score: -1, at: 0 };
  for (let k = Math.max(0, from); k <= to && k + r.length <= h.length; k++) {
    const part = h.slice(k, k + r.length);
    const mh = mean(part);
    let num = 0;
    let hh = 0;
    for (let i = 0; i < r.length; i++) {
      num += (part[i] - mh) * (r[i] - mr);
      hh += (part[i] - mh) ** 2;
    }
    const score = hh > 0 && rr > 0 ? num / Math.sqrt(hh) / rr : 0;
    if (score > best.score) best = { score, at: k / 100 };
  }
  return best;
}

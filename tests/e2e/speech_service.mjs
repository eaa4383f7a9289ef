// Stand-in of the speech service: a TLS WebSocket server on loopback that speaks the streaming
// listen protocol. It counts the audio it receives and, as the audio passes each word of the talk
// (repeated as often as it is fed), answers an interim result with the phrase so far, and a final
// result once the phrase's end-pointing pause has arrived. Every connection is recorded, and so is
// every upgrade request (refused ones too). The faults of a link are dealt on demand: every open
// connection cut, upgrades refused with an HTTP status for a while, connections gone silent.
import { createServer } from "node:https";
import { WebSocketServer } from "ws";

const ENDPOINTING = 0.3;

export class SpeechService {
  constructor({ port, cert, key, talk }) {
    this.port = port;
    this.talk = talk;
    this.connections = [];
    this.upgrades = []; // { at, status }: 101 when admitted
    this.refusal = null;
    this.https = createServer({ cert, key }, (req, res) => {
      res.writeHead(404).end();
    });
    this.wss = new WebSocketServer({ server: this.https, verifyClient: (info, done) => this.admit(done) });
    this.wss.on("connection", (ws, req) => this.serve(ws, req));
  }

  start() {
    return new Promise((resolve, reject) => {
      this.https.once("error", reject);
      this.https.listen(this.port, "127.0.0.1", resolve);
    });
  }

  stop() {
    for (const ws of this.wss.clients) ws.terminate();
    this.wss.close();
    return new Promise((resolve) => this.https.close(() => resolve()));
  }

  admit(done) {
    const status = this.refusal ?? 101;
    this.upgrades.push({ at: performance.now(), status });
    if (status === 101) done(true);
    else done(false, status);
  }

  /** Cuts every open connection as a network fault does: the socket goes, no closing handshake. */
  drop() {
    for (const ws of this.wss.clients) ws.terminate();
  }

  /** Answers every upgrade with HTTP `status` (401, 503, ...) until called with null. */
  refuse(status) {
    this.refusal = status;
  }

  /** Every open connection stays open and goes silent: its socket is read no more, so neither
   * results nor the answers to the client's pings come from it. */
  silence() {
    for (const c of this.connections) {
      if (c.ws.readyState !== c.ws.OPEN) continue;
      c.silent = true;
      c.ws.pause();
    }
  }

  // Word i of the repeated talk: the table's word, shifted by whole repetitions.
  word(i) {
    const n = this.talk.words.length;
    const w = this.talk.words[i % n];
    const shift = Math.floor(i / n) * this.talk.duration;
    return { ...w, start: w.start + shift, end: w.end + shift, confidence: 0.98 };
  }

  // Phrase boundaries of the repeated talk: the first word of the phrase holding word i, and its end.
  phrase_of(i) {
    const n = this.talk.words.length;
    const base = Math.floor(i / n) * n;
    const [first, end] = this.talk.phrases.find(([a, b]) => i % n >= a && i % n < b);
    return [base + first, base + end];
  }

  serve(ws, req) {
    const c = {
      ws,
      opened_at: performance.now(),
      silent: false,
      url: req.url,
      headers: req.headers,
      audio_bytes: 0,
      binary_frames: [],
      texts: [],
      sent: [],
      closed_by_client: false,
      close_stream_at: null,
    };
    this.connections.push(c);
    let next_word = 0; // first word not yet in any result
    let phrase_start = 0; // first word of the phrase being built
    const send = (words, is_final) => {
      if (c.silent) return;
      const msg = {
        type: "Results",
        channel_index: [0, 1],
        is_final,
        speech_final: is_final,
        channel: { alternatives: [{ transcript: words.map((w) => w.punctuated_word).join(" "), confidence: 0.98, words }] },
      };
      c.sent.push({ is_final, words: words.map((w) => w.punctuated_word), at: performance.now() });
      ws.send(JSON.stringify(msg));
    };
    const advance = (heard, closing) => {
      // Interim results for the words whose sound has fully arrived.
      let grew = false;
      while (this.word(next_word).end <= heard) {
        next_word++;
        grew = true;
      }
      const [, phrase_end] = this.phrase_of(phrase_start);
      const done = next_word >= phrase_end && (closing || heard >= this.word(phrase_end - 1).end + ENDPOINTING);
      const words = [];
      for (let i = phrase_start; i < Math.min(next_word, phrase_end); i++) words.push(this.word(i));
      if (done) {
        send(words, true);
        phrase_start = phrase_end;
        if (next_word > phrase_end) advance(heard, closing);
      } else if (closing) {
        if (words.length > 0) send(words, true);
        phrase_start = next_word;
      } else if (grew && words.length > 0) {
        send(words, false);
      }
    };
    ws.on("message", (data, binary) => {
      if (c.silent) return;
      if (binary) {
        c.audio_bytes += data.length;
        c.binary_frames.push(data.length);
        advance(c.audio_bytes / 2 / 16000, false);
        return;
      }
      const text = data.toString("utf8");
      c.texts.push(text);
      if (text === '{"type":"CloseStream"}') {
        c.close_stream_at = c.audio_bytes / 32000;
        advance(c.audio_bytes / 2 / 16000, true);
        ws.send(JSON.stringify({ type: "Metadata", duration: c.audio_bytes / 32000 }));
        ws.close(1000);
      }
    });
    ws.on("close", () => {
      c.closed_by_client = c.close_stream_at === null;
    });
  }
}

// The links a session hangs on, cut under the real program and mended: the microphone's source
// unloaded and loaded back, the sound server killed and started again, the microphone lost at the
// stop; the speech service's connections cut while it refuses new ones for a while, a connection
// gone silent, and a refusal (401) after a cut. Each checks what the user sees (the overlay's
// notice, the clock standing still or going on, the words on screen) and what is saved (the
// record's duration against the audio fed, the recording against its header, the words before the
// fault and after the return on the session clock).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, eventually, sleep } from "./app.mjs";
import { Backend } from "./backend.mjs";
import { best_match, envelope, int16 } from "./loudness.mjs";
import { Mic } from "./mic.mjs";
import { MIC_CHANNELS, MIC_RATE, mic_bytes, render_talk } from "./speech.mjs";
import { SpeechService } from "./speech_service.mjs";
import { app_env as standin_env, make_certificate } from "./standins.mjs";

const env = process.env;
const tmp = env.LIRRA_E2E_TMP;
const fifo = env.LIRRA_E2E_MIC;
const backend_origin = `http://127.0.0.1:${env.LIRRA_E2E_BACKEND_PORT}`;

const talk = render_talk(env.LIRRA_E2E_CACHE);
const talk_mic = mic_bytes(talk.pcm16k);
const MIC_BYTES_PER_SEC = MIC_RATE * MIC_CHANNELS * 2;
const MICROPHONE = "Test Microphone";
// How far a saved word may stand from the talk's table shifted to the session clock: a 100 ms
// chunk and the last, partial one.
const WORD_TOLERANCE = 0.3;

let tls;
let backend;
let speech;
let mic;

before(async () => {
  tls = make_certificate(join(tmp, "tls-links"));
  backend = new Backend({ port: Number(env.LIRRA_E2E_BACKEND_PORT) });
  speech = new SpeechService({ port: Number(env.LIRRA_E2E_SPEECH_PORT), cert: tls.cert, key: tls.key, talk });
  await backend.start();
  await speech.start();
  mic = await Mic.open(fifo);
});

after(async () => {
  await mic?.close();
  await speech?.stop();
  await backend?.stop();
});

const sh = (...args) => execFileSync(args[0], args.slice(1), { stdio: ["ignore", "pipe", "pipe"] }).toString();
const secs = (ms) => (ms / 1000).toFixed(1);
const sessions_dir = (data_home) => join(data_home, "ca.ostrel.lirra", "sessions");

// ---- The sound server and its pipe source, as scripts/test-e2e sets them up.

const pipe_module = () => sh("pactl", "list", "short", "modules").split("\n").map((l) => l.split("\t")).find((f) => f[1] === "module-pipe-source");
const server_up = () => {
  try {
    sh("pactl", "info");
    return true;
  } catch {
    return false;
  }
};

// The pipe source's arguments, to load it again as it was.
let pipe_args;
function unload_source() {
  const [index, , args] = pipe_module();
  pipe_args = args;
  sh("pactl", "unload-module", index);
}
async function load_source() {
  sh("pactl", "load-module", "module-pipe-source", pipe_args);
  sh("pactl", "set-default-source", "testmic");
  await mic.reopen(fifo);
}

// The daemon's command line, to start it again with the same arguments.
let daemon_argv;
function kill_daemon() {
  const pid = Number(readFileSync(join(env.XDG_RUNTIME_DIR, "pulse", "pid"), "utf8"));
  daemon_argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1);
  process.kill(pid, "SIGKILL");
}
async function start_daemon() {
  assert.ok(await eventually(() => !server_up()), "the old daemon is gone");
  // A killed daemon leaves its FIFO behind, and the pipe source will not load over it.
  rmSync(fifo, { force: true });
  sh(daemon_argv[0], ...daemon_argv.slice(1));
  assert.ok(await eventually(server_up), "the daemon answers");
  sh("pactl", "set-default-source", "testmic");
  sh("pactl", "set-default-sink", "speakers");
  await mic.reopen(fifo);
}

// After a case that failed half way: the server and the source back as the next case needs them.
async function mend_microphone() {
  if (!server_up()) await start_daemon();
  if (!pipe_module()) await load_source();
}

// ---- The talk, fed at its real pace.

// The feeds under way, so that a case that fails half way can end its own.
const feeds = new Set();

/** The talk said from its start at its real pace (over and over with `repeat`) until the answer
 * is called or it ends; that answers the seconds written. */
function say({ repeat }) {
  const quiet = new AbortController();
  const said = (async () => {
    let bytes = 0;
    do bytes += await mic.play(talk_mic, quiet.signal);
    while (repeat && !quiet.signal.aborted);
    return bytes / MIC_BYTES_PER_SEC;
  })();
  said.catch(() => {}); // a write that fails is the case's to tell, when it asks
  const stop = () => {
    quiet.abort();
    feeds.delete(stop);
    return said;
  };
  feeds.add(stop);
  return stop;
}
const hush = () => Promise.all([...feeds].map((stop) => stop().catch(() => 0)));

// ---- The overlay.

// The session clock (the `t` of "lirra://metrics"), how many metrics came, and every notice text
// ("lirra://error"), caught on the page's event dispatch; reset for each session.
const HOOK = `if (!window.__links_hooked) {
    const dispatch = window.__lirra_dispatch;
    window.__lirra_dispatch = (event, payload) => {
      if (event === "lirra://metrics") {
        window.__clock = payload.t;
        window.__metrics++;
      }
      if (event === "lirra://error") window.__errors.push(String(payload));
      return dispatch(event, payload);
    };
    window.__links_hooked = true;
  }
  window.__clock = 0;
  window.__metrics = 0;
  window.__errors = [];
  return true;`;
const clock = (app) => app.run("overlay", "return window.__clock");
const clock_reaches = (app, t) => eventually(async () => (await clock(app)) >= t);
// Once `read` answers the same twice, half a second apart.
const settles = (read) => {
  let last;
  return eventually(async () => {
    const now = await read();
    if (now === last) return true;
    last = now;
    await sleep(500);
    return false;
  });
};
const metrics_count = (app) => app.run("overlay", "return window.__metrics");
const errors = (app) => app.run("overlay", "return window.__errors");
// The card's text as it holds it, a line for each notice: WebKit's innerText makes a space of
// the line break, though the card shows two lines.
const notice = (app) => app.run("overlay", "return document.querySelector('.notice-text')?.textContent ?? null");
const talk_time = (app) =>
  app.run("overlay", `return [...document.querySelectorAll(".readout")].find((r) => r.querySelector(".stat-label")?.textContent.trim() === "Talk time")
    ?.querySelector(".stat-value, .mini-value")?.textContent.trim() ?? null`);
const shown_words = (app) => app.run("overlay", "return document.querySelector('.transcript-text')?.innerText.trim() ?? ''");

/** Waits until the notice `text` has come, and answers when (performance.now()). */
async function told(app, text) {
  assert.ok(await eventually(async () => (await errors(app)).includes(text)), `told: ${text}`);
  return performance.now();
}
const stopped_notices = async (app) => (await errors(app)).filter((e) => e.startsWith("Transcription stopped: "));

// ---- The program and its sessions.

async function start_app(data_home) {
  const app = await App.start({ binary: env.LIRRA_E2E_APP, env: standin_env({ data_home, certificate: tls, backend_origin }), cwd: tmp });
  await app.sign_in();
  await app.button("overlay", "Start listening");
  return app;
}

let ended_at = -Infinity;

/** Starts a session from the idle or the saved bar, with the live panel open; answers where the
 * speech service's records of it begin. */
async function begin(app) {
  // The metrics loop's last tick may come up to a period (250 ms) after the stop, past the save:
  // the clock starts afresh only once it is in.
  await sleep(Math.max(0, ended_at + 500 - performance.now()));
  const at = { connection: speech.connections.length, upgrade: speech.upgrades.length };
  await app.run("overlay", HOOK);
  const start = await app.until(
    "overlay",
    `return [...document.querySelectorAll("button")].find((b) => ["Start listening", "New session"].includes(b.innerText.trim()) && !b.disabled)`,
    { message: "a start button" },
  );
  await start.click();
  await app.click("overlay", "Expand panel");
  await app.until("overlay", "return document.querySelector('.panel')", { message: "the live panel" });
  return at;
}

// After a case that failed half way: its session ended, so that the next one can start.
async function finish(app) {
  const stop = await app.run("overlay", `return [...document.querySelectorAll("button")].find((b) =>
    ["End & review", "End session"].includes(b.innerText.trim() || b.getAttribute("aria-label")))`);
  if (!stop) return;
  await stop.click();
  ended_at = performance.now();
  await app.until("overlay", "return document.querySelector('.bar.saved')", { message: "the saved bar" });
}

// A recording as it lies on disk: its header's data size against the bytes after it.
function recording(path) {
  const b = readFileSync(path);
  assert.equal(b.toString("ascii", 0, 4), "RIFF");
  assert.equal(b.toString("ascii", 36, 40), "data");
  const w = { header: b.readUInt32LE(40), riff: b.readUInt32LE(4), stored: b.length - 44, data: b.subarray(44) };
  assert.equal(w.header, w.stored, "the header's data size is the file's");
  assert.equal(w.riff, w.stored + 36, "the RIFF size");
  assert.equal(w.stored % 3200, 0, "whole 100 ms chunks");
  return w;
}

/** Ends the session once the audio fed has been heard (`fed` seconds on the clock), and answers
 * the saved record and recording. */
async function end(app, data_home, fed) {
  assert.ok(await clock_reaches(app, fed - 0.4), `the clock came to the audio fed (${fed.toFixed(2)} s)`);
  const dir = sessions_dir(data_home);
  const before = new Set(existsSync(dir) ? readdirSync(dir) : []);
  await app.click("overlay", "End & review");
  ended_at = performance.now();
  const bar = await app.until("overlay", "return document.querySelector('.bar.saved')?.innerText", { message: "the saved bar" });
  const saved = readdirSync(dir).find((f) => f.endsWith(".json") && !before.has(f));
  assert.ok(saved, `a record saved: ${bar}`);
  const id = saved.replace(/\.json$/, "");
  const record = JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
  const wav = recording(join(dir, `${id}.wav`));
  const d = record.summary.duration_secs;
  assert.match(bar, /Session saved/);
  const clock_text = `${String(Math.floor(d / 60)).padStart(2, "0")}:${String(Math.floor(d % 60)).padStart(2, "0")} recorded`;
  assert.ok(bar.includes(clock_text), `the bar tells ${clock_text}: ${bar}`);
  assert.ok(Math.abs(wav.stored / 32000 - d) <= 0.1, `recording ${wav.stored / 32000} s, session ${d} s`);
  return { record, wav, duration: d };
}

/** Where, between `from` and `to` seconds of the recording, the talk's first `length` seconds
 * sound best (the correlation of their loudness: 1 is the same shape), and how well. */
function find_talk(wav, from, to, length) {
  const h = envelope(int16(wav.data));
  const r = envelope(talk.pcm16k.subarray(0, Math.round(length * 16000)));
  return best_match(h, r, Math.round(from * 100), Math.round(to * 100));
}

/** The words of one connection in the record: the service's words from its start, each at its
 * time in the talk's table shifted by `offset` (where the connection began on the session clock). */
function assert_words(words, offset, what) {
  for (const [j, w] of words.entries()) {
    const expected = speech.word(j);
    assert.equal(w.text, expected.punctuated_word, `${what}: word ${j}`);
    assert.ok(
      Math.abs(w.start - (expected.start + offset)) <= WORD_TOLERANCE && Math.abs(w.end - (expected.end + offset)) <= WORD_TOLERANCE,
      `${what}: word ${j} "${w.text}" at ${w.start.toFixed(2)} s, the table's ${expected.start.toFixed(2)} s + ${offset.toFixed(2)} s`,
    );
  }
}
const final_words = (c, sent_before = Infinity) => c.sent.filter((r) => r.is_final && r.at <= sent_before).reduce((n, r) => n + r.words.length, 0);
// The words a connection's audio covered: at its close, the service makes every one of them final.
const heard_words = (c) => {
  let n = 0;
  while (speech.word(n).end <= c.audio_bytes / 32000) n++;
  return n;
};

/** The screen shows the service's latest words (the last result of its latest connection). */
async function assert_words_on_screen(app, c) {
  const last = c.sent.at(-1).words.join(" ");
  assert.ok(await eventually(async () => (await shown_words(app)).endsWith(last)), `the panel ends with "${last}": "${await shown_words(app)}"`);
}

describe("the microphone lost and back", () => {
  const data_home = join(tmp, "data-links-mic");
  let app;
  before(async () => {
    app = await start_app(data_home);
  });
  after(async () => {
    await app?.quit();
    await mend_microphone();
  });

  // The two ways a microphone goes and comes back: its source, and the whole sound server.
  const outages = [
    { name: "mic_unloaded", what: "the pipe source unloaded, then loaded back", lose: unload_source, restore: load_source, failure: "The input stream failed: Entity killed", before: 9, gap: 4, after: 8 },
    { name: "daemon_killed", what: "the sound server killed, then started again", lose: kill_daemon, restore: start_daemon, failure: "The input stream failed: Connection terminated", before: 5, gap: 2, after: 5 },
  ];
  for (const o of outages) {
    test(`${o.what}: told, the clock stands still, the session goes on with the new audio`, async () => {
      try {
        const at = await begin(app);
        const first = say({ repeat: false });
        assert.ok(await clock_reaches(app, o.before));
        const fed_before = await first();
        assert.ok(fed_before >= o.before - 0.2, `the clock is the audio: ${o.before} s on the clock, ${fed_before} s fed`);

        const cut = performance.now();
        o.lose();
        const lost = `The microphone "${MICROPHONE}" was lost: ${o.failure}. The session goes on as soon as it is back.`;
        const told_at = await told(app, lost);
        assert.equal(await notice(app), lost);
        // No audio comes: once what was heard before the cut is through, the clock and the talk time
        // stand still while the metrics go on.
        assert.ok(await settles(() => clock(app)));
        const [still, talked, metrics] = [await clock(app), await talk_time(app), await metrics_count(app)];
        assert.ok(still <= fed_before + 0.05, `the clock is the audio: ${still} s on the clock, ${fed_before} s fed`);
        await sleep(o.gap * 1000);
        assert.equal(await clock(app), still, "the clock stands still");
        assert.equal(await talk_time(app), talked, "the talk time stands still");
        assert.ok((await metrics_count(app)) >= metrics + 2, "metrics keep coming");

        const restored = performance.now();
        await o.restore();
        // The talk again from its start, heard from where the clock stood.
        const second = say({ repeat: false });
        const back = `The microphone "${MICROPHONE}" is back.`;
        const back_at = await told(app, back);
        assert.equal(await notice(app), back, "the lost line gives way to the back line");
        assert.ok(await clock_reaches(app, still + o.after));
        const fed_after = await second();
        const fed = fed_before + fed_after;
        const c = speech.connections.at(-1);
        assert.ok(await clock_reaches(app, still + fed_after - 0.4));
        assert.ok(await settles(() => c.audio_bytes), "the speech service has all the audio");
        await assert_words_on_screen(app, c);

        const { record, wav, duration } = await end(app, data_home, fed);
        // At most what was in the server's buffers at the cut is lost.
        assert.ok(duration <= fed + 0.1 && duration >= fed - 0.4, `${duration} s kept of ${fed} s fed`);
        const head = find_talk(wav, 0, 0.3, Math.min(5, fed_before - 0.5));
        assert.ok(head.score > 0.9, `the talk from the start before the cut (match ${head.score.toFixed(2)} at ${head.at}, ${wav.stored / 32000} s recorded, ${fed_before} s fed before)`);
        const resumed = find_talk(wav, still - 1, still + 1, Math.min(5, fed_after - 0.5));
        assert.ok(resumed.score > 0.9 && Math.abs(resumed.at - still) <= 0.3,
          `the talk again after the return, at ${resumed.at} s of the recording (match ${resumed.score.toFixed(2)}), the clock stood at ${still} s`);
        // One speech connection all along, the whole session on its clock.
        assert.equal(speech.connections.length - at.connection, 1, "one speech connection");
        assert.deepEqual(await errors(app), [lost, back], "no other notice");
        assert.equal(record.words.length, heard_words(c));
        assert_words(record.words, 0, "the words");
        assert.ok(record.words.some((w) => w.end <= still) && record.words.some((w) => w.start >= still), "words before the cut and after the return");
        console.log(`${o.name}: told after ${secs(told_at - cut)} s, back after ${secs(back_at - restored)} s, clock still at ${still.toFixed(2)} s for ${o.gap} s, ` +
          `${duration.toFixed(2)} s kept of ${fed.toFixed(2)} s fed, the talk again at ${resumed.at.toFixed(2)} s (match ${resumed.score.toFixed(2)}), ${record.words.length} words`);
      } finally {
        await hush();
        await mend_microphone();
        await finish(app);
      }
    });
  }

  test("the microphone lost at the stop: what was kept is saved; a quiet speech service is not given up", async () => {
    try {
      const at = await begin(app);
      const first = say({ repeat: false });
      assert.ok(await clock_reaches(app, 7));
      const fed = await first();
      unload_source();
      const lost = `The microphone "${MICROPHONE}" was lost: The input stream failed: Entity killed. The session goes on as soon as it is back.`;
      await told(app, lost);
      // The speech service hears nothing for longer than the client's silence limit, but answers
      // its pings: the connection holds.
      await sleep(12000);
      assert.deepEqual(await errors(app), [lost], "no other notice");
      assert.equal(speech.connections.length - at.connection, 1);
      assert.equal(speech.connections.at(-1).ws.readyState, speech.connections.at(-1).ws.OPEN, "the speech connection holds");
      const { record, duration } = await end(app, data_home, fed);
      assert.ok(duration <= fed + 0.1 && duration >= fed - 0.4, `${duration} s kept of ${fed} s fed`);
      assert.equal(record.words.length, heard_words(speech.connections.at(-1)));
      assert_words(record.words, 0, "the words");
      console.log(`mic_lost_at_stop: ${duration.toFixed(2)} s kept of ${fed.toFixed(2)} s fed, ${record.words.length} words, speech connection held 12 s without audio`);
    } finally {
      await hush();
      await mend_microphone();
      await finish(app);
    }
  });
});

describe("the speech service's connection lost and back", () => {
  const data_home = join(tmp, "data-links-speech");
  let app;
  before(async () => {
    app = await start_app(data_home);
  });
  after(async () => {
    speech.refuse(null);
    await app?.quit();
  });

  // Each cuts the first connection once the clock passes 8 s (its first phrase final), while the
  // talk goes on; the words come back on a new connection.
  const outages = [
    {
      name: "speech_dropped",
      what: "every connection cut and new ones refused (503) for 10 s",
      cut: () => {
        speech.refuse(503);
        speech.drop();
        setTimeout(() => speech.refuse(null), 10000);
      },
      failure: "Transcription stopped: WebSocket protocol error: Connection reset without closing handshake",
      // The cut may take the results the socket still held: those sent a second before it are in.
      kept_since: 1000,
      refused: true,
    },
    {
      name: "speech_silent",
      what: "the connection gone silent (neither results nor pongs)",
      cut: () => speech.silence(),
      failure: "Transcription stopped: IO error: the speech service stopped answering",
      kept_since: 0,
      refused: false,
      // Ten seconds without a byte, the ping's answer at half of them included.
      told_after_silence: 10,
    },
  ];
  for (const o of outages) {
    test(`${o.what}: told once, then the transcript is back on the session clock`, async () => {
      try {
        const at = await begin(app);
        const stop_talking = say({ repeat: true });
        assert.ok(await clock_reaches(app, 8));
        const lost = speech.connections[at.connection];
        const cut = performance.now();
        const [at_cut, talked] = [await clock(app), await talk_time(app)];
        const last_data = lost.sent.at(-1).at;
        o.cut();
        const told_at = await told(app, o.failure);
        assert.deepEqual(await stopped_notices(app), [o.failure]);
        if (o.told_after_silence) assert.ok(told_at - last_data >= (o.told_after_silence - 0.5) * 1000, `given up ${secs(told_at - last_data)} s after the service's last words`);

        assert.ok(await eventually(() => speech.connections.length >= at.connection + 2), "a new connection");
        const back = speech.connections.at(-1);
        const reconnected = performance.now();
        // The session went on meanwhile: its clock and the talk time on screen.
        assert.ok((await clock(app)) > at_cut + 2, "the clock goes on");
        assert.notEqual(await talk_time(app), talked, "the talk time goes on");
        const back_at = await told(app, "The transcript is back.");
        assert.equal(await notice(app), "The transcript is back.", "the stopped line gives way to the back line");
        // Words enough for a final phrase on the new connection.
        assert.ok(await eventually(() => back.audio_bytes / 32000 >= 8));
        const fed = await stop_talking();
        assert.ok(await clock_reaches(app, fed - 0.2));
        assert.ok(await settles(() => back.audio_bytes), "the speech service has all the audio");
        await assert_words_on_screen(app, back);
        assert.deepEqual(await errors(app), [o.failure, "The transcript is back."], "silent retries: no other notice");

        const { record, duration } = await end(app, data_home, fed);
        assert.ok(Math.abs(duration - fed) <= 0.2, `${duration} s kept of ${fed} s fed`);
        assert.equal(speech.connections.length - at.connection, 2, "two connections");
        const upgrades = speech.upgrades.slice(at.upgrade);
        const refused = upgrades.filter((u) => u.status !== 101);
        assert.deepEqual(upgrades.map((u) => u.status).filter((s) => s === 101), [101, 101]);
        if (o.refused) assert.ok(refused.length >= 1 && refused.every((u) => u.status === 503), `refused ${refused.length} times`);
        else assert.equal(refused.length, 0);

        // The words before the cut: the first connection's from its start on the session clock.
        const before_cut = final_words(lost, cut - o.kept_since);
        const kept = record.words.length - heard_words(back);
        assert.ok(kept >= before_cut && kept <= final_words(lost) && before_cut > 0, `${kept} words before the cut, ${before_cut} final ${o.kept_since} ms before it`);
        assert_words(record.words.slice(0, kept), 0, "before the cut");
        // After the return: the new connection's, shifted by where it began on the session clock
        // (the audio it did not hear, to the session's end).
        const offset = duration - back.audio_bytes / 32000;
        assert.ok(offset > at_cut, `the new connection began at ${offset} s, after the cut at ${at_cut} s`);
        assert_words(record.words.slice(kept), offset, "after the return");
        console.log(`${o.name}: told after ${secs(told_at - cut)} s, reconnected after ${secs(reconnected - cut)} s (${upgrades.length} upgrades, ${refused.length} refused), ` +
          `back after ${secs(back_at - reconnected)} s, ${kept} words before the cut at ${at_cut.toFixed(2)} s, ${record.words.length - kept} after the return at ${offset.toFixed(2)} s, ` +
          `${duration.toFixed(2)} s kept of ${fed.toFixed(2)} s fed`);
      } finally {
        await hush();
        speech.refuse(null);
        await finish(app);
      }
    });
  }

  test("a cut, then the service refuses the credential (401): told twice, no more tries, the session saved", async () => {
    try {
      const at = await begin(app);
      const stop_talking = say({ repeat: true });
      assert.ok(await clock_reaches(app, 8));
      const lost = speech.connections[at.connection];
      const cut = performance.now();
      speech.refuse(401);
      speech.drop();
      const refusal = "Transcription stopped: HTTP error: 401 Unauthorized";
      const told_at = await told(app, refusal);
      const drop_text = "Transcription stopped: WebSocket protocol error: Connection reset without closing handshake";
      assert.deepEqual(await stopped_notices(app), [drop_text, refusal]);
      assert.equal(await notice(app), `${drop_text}\n${refusal}`);
      await app.screenshot("overlay", join(env.LIRRA_E2E_ARTIFACTS, "overlay-two-notices.png"));
      // Past the backoffs that would follow a failure that can pass (2 s, then 4 s): no more tries.
      const tries = speech.upgrades.length;
      await sleep(5000);
      assert.equal(speech.upgrades.length, tries, "no try after the refusal");
      assert.deepEqual(speech.upgrades.slice(at.upgrade).map((u) => u.status), [101, 401]);
      assert.deepEqual(await errors(app), [drop_text, refusal], "no other notice");

      const fed = await stop_talking();
      const { record, duration } = await end(app, data_home, fed);
      assert.ok(Math.abs(duration - fed) <= 0.2, `${duration} s kept of ${fed} s fed`);
      const before_cut = final_words(lost, cut - 1000);
      assert.ok(record.words.length >= before_cut && record.words.length <= final_words(lost) && before_cut > 0,
        `${record.words.length} words kept, ${before_cut} final a second before the cut`);
      assert_words(record.words, 0, "before the cut");
      console.log(`speech_refused_after_cut: refusal told after ${secs(told_at - cut)} s, ${speech.upgrades.length - at.upgrade} upgrades, ` +
        `none in the 5 s after, ${record.words.length} words kept, ${duration.toFixed(2)} s kept of ${fed.toFixed(2)} s fed`);
    } finally {
      await hush();
      speech.refuse(null);
      await finish(app);
    }
  });
});

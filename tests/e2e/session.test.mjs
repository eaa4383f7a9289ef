// The road of one coached session through the built program: sign in with a code, start listening
// in the overlay, live metrics, transcript words and a nudge, pause and resume, a minute of
// listening whose CPU time is measured, the end of the session, its saved record and recording,
// the report in the main window with playback; then the same session in a local-mode build.
// Also the overlay's place, its click-through (its input shape), the main window's close, and a page drawn without
// compositing.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, HANG_MS, cpu_list, cpu_usage, eventually, sleep, x_close, x_move, x_pixels, x_press, x_window } from "./app.mjs";
import { ACCESS_TOKEN, Backend, CODE, DEEPGRAM_TOKEN, EMAIL } from "./backend.mjs";
import { best_match, envelope, int16 } from "./loudness.mjs";
import { Mic } from "./mic.mjs";
import { mic_bytes, render_talk } from "./speech.mjs";
import { SpeechService } from "./speech_service.mjs";
import { app_env as standin_env, make_certificate } from "./standins.mjs";

const env = process.env;
const tmp = env.LIRRA_E2E_TMP;
const artifacts = env.LIRRA_E2E_ARTIFACTS;
const backend_origin = `http://127.0.0.1:${env.LIRRA_E2E_BACKEND_PORT}`;
const LISTEN_SECS = Number(env.LIRRA_E2E_LISTEN_SECS ?? 60);
const OVERLAY = { w: 760, h: 400, margin: 24 };

const talk = render_talk(env.LIRRA_E2E_CACHE);
const talk_mic = mic_bytes(talk.pcm16k);
const FILLERS = new Set(["um", "uh"]);
const fillers_per_talk = talk.words.filter((w) => FILLERS.has(w.word)).length;

const app_env = (data_home) => standin_env({ data_home, certificate: tls, backend_origin });

const sessions_dir = (data_home) => join(data_home, "ca.ostrel.lirra", "sessions");

const s_duration = (wav) => wav.samples / wav.rate;

// Where in `heard` the stretch [from, from + secs) of `recording` (both 16 kHz mono) sounds, by the
// best correlation of their loudness, and how well it matches there (1: the same shape).
function find_in(heard, recording, from, secs) {
  const r = envelope(int16(recording.subarray(Math.round(from * 16000) * 2, Math.round((from + secs) * 16000) * 2)));
  return best_match(envelope(int16(heard)), r);
}

function wav_info(path) {
  const b = readFileSync(path);
  assert.equal(b.toString("ascii", 0, 4), "RIFF");
  assert.equal(b.toString("ascii", 8, 12), "WAVE");
  const channels = b.readUInt16LE(22);
  const rate = b.readUInt32LE(24);
  const bits = b.readUInt16LE(34);
  assert.equal(b.toString("ascii", 36, 40), "data");
  const data = b.readUInt32LE(40);
  assert.equal(b.length, 44 + data, "the header's data size covers the file");
  return { channels, rate, bits, samples: data / 2, bytes: b };
}

// Text of the overlay's readouts: {"Fillers": "2", "Talk time": "0:12", ...}.
const READOUTS = `
  const out = {};
  for (const el of document.querySelectorAll(".readout")) {
    const label = el.querySelector(".stat-label");
    const value = el.querySelector(".stat-value, .mini-value");
    if (label && value) out[label.textContent.trim()] = value.textContent.trim();
  }
  return out;`;

// "01:05" as seconds, in the page.
const SECONDS = `((t) => t.split(":").reduce((a, v) => a * 60 + Number(v), 0))`;

// The session clock as the overlay last heard it: the `t` of "lirra://metrics", caught on the
// page's event dispatch.
const HOOK_CLOCK = `if (!window.__clock_hooked) {
    const dispatch = window.__lirra_dispatch;
    window.__lirra_dispatch = (event, payload) => {
      if (event === "lirra://metrics") window.__clock = payload.t;
      return dispatch(event, payload);
    };
    window.__clock_hooked = true;
  }
  return true;`;
const clock_reaches = (app, secs) => eventually(async () => (await app.run("overlay", "return window.__clock ?? 0")) >= secs);

// The page's own list of every resource it fetched.
const RESOURCES = `return performance.getEntriesByType("resource").map((e) => e.name);`;

let tls;
let backend;
let speech;
let mic;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  tls = make_certificate(join(tmp, "tls"));
  backend = new Backend({ port: Number(env.LIRRA_E2E_BACKEND_PORT) });
  speech = new SpeechService({ port: Number(env.LIRRA_E2E_SPEECH_PORT), cert: tls.cert, key: tls.key, talk });
  await backend.start();
  await speech.start();
  mic = await Mic.open(env.LIRRA_E2E_MIC);
});

after(async () => {
  await mic?.close();
  await speech?.stop();
  await backend?.stop();
});

describe("a signed-in session", () => {
  const data_home = join(tmp, "data-cloud");
  // The rounds of the talk fed in all: one while listening starts, then a minute's worth.
  const fed_rounds = 1 + Math.ceil(LISTEN_SECS / talk.duration);
  let app;
  let stopped_summary;
  let resources = [];

  before(async () => {
    app = await App.start({ binary: env.LIRRA_E2E_APP, env: app_env(data_home), cwd: tmp });
  });
  after(async () => {
    try {
      resources = [...resources, ...(await app.run("overlay", RESOURCES)), ...(await app.run("main", RESOURCES))];
    } catch {
      // the checks below report what is missing
    }
    await app?.quit();
  });

  test("the overlay stands at the bottom centre of the work area, 24 px above its edge", async () => {
    assert.equal(await app.run("overlay", "return window.__LIRRA__.label"), "overlay");
    assert.equal(await app.run("main", "return window.__LIRRA__.label"), "main");
    await app.button("overlay", "Sign in");
    const screen = execFileSync("xdotool", ["getdisplaygeometry"]).toString().trim().split(" ").map(Number);
    const w = x_window("overlay");
    assert.equal(w.viewable, true);
    // The window shows only the part of the page that is drawn, the document scrolled there: the
    // page's viewport stands where the placement puts it.
    const [sx, sy, pw, ph] = await app.run(
      "overlay",
      "const d = document.documentElement; return [scrollX, scrollY, d.offsetWidth, d.offsetHeight]",
    );
    assert.deepEqual(
      { x: w.x - sx, y: w.y - sy, w: pw, h: ph },
      { x: Math.floor((screen[0] - OVERLAY.w) / 2), y: screen[1] - OVERLAY.margin - OVERLAY.h, w: OVERLAY.w, h: OVERLAY.h },
    );
    assert.ok(w.w < OVERLAY.w + 60 && w.h < OVERLAY.h / 2, `cut to the bar: ${w.w} x ${w.h}`);
    assert.equal(x_window("main").viewable, false, "main starts hidden");
  });

  test("sign-in with an e-mailed code in the main window", async () => {
    await app.sign_in();
    assert.equal(x_window("main").viewable, true);
    assert.equal(backend.seen("/auth/v1/otp").length, 1);
    assert.equal(backend.seen("/auth/v1/otp")[0].body.email, EMAIL);
    assert.equal(backend.seen("/auth/v1/verify")[0].body.token, CODE);
    // The other window follows the sign-in.
    await app.button("overlay", "Start listening");
    await app.until("overlay", "return document.body.innerText.includes('Ready when your call starts')");
    const me = backend.seen("/functions/v1/me");
    assert.ok(me.length > 0);
    assert.equal(me[0].headers.authorization, `Bearer ${ACCESS_TOKEN}`);
    assert.equal(me[0].headers.apikey, "e2e-anon-key");
    await app.run("overlay", "return document.fonts.ready.then(() => true)");
    await app.screenshot("overlay", join(artifacts, "overlay-idle.png"));
  });

  test("pointer clicks land on the bar and pass through elsewhere", async () => {
    const w = x_window("overlay");
    const page_rects = await app.run("overlay", `return [...document.querySelectorAll("[data-hit]")].map((el) => {
      const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; })`);
    assert.equal(page_rects.length, 1, "the idle bar is the one interactive part");
    const bar = page_rects[0];
    // Count presses in both pages; the main window lies beneath the overlay's transparent top.
    const count = "window.__presses = 0; addEventListener('mousedown', () => window.__presses++, true); return true;";
    await app.run("overlay", count);
    await app.run("main", count);
    const presses = async () => [await app.run("overlay", "return window.__presses"), await app.run("main", "return window.__presses")];

    // The input shape is the bar's hit rectangle (grown by 4 px, every pixel it touches), wherever
    // the pointer is; each check comes once the click has arrived somewhere.
    const clicked = (n) => eventually(async () => (await presses()).reduce((a, b) => a + b) === n);
    const shape = {
      x: Math.floor(bar.x - 4),
      y: Math.floor(bar.y - 4),
      w: Math.floor(bar.x + bar.w + 4) - Math.floor(bar.x - 4) + 1,
      h: Math.floor(bar.y + bar.h + 4) - Math.floor(bar.y - 4) + 1,
    };
    assert.ok(await eventually(() => JSON.stringify(x_window("overlay").input) === JSON.stringify([shape])), "the bar's input shape");

    // Outside the hit rectangles the click reaches the window below.
    x_move(w.x + w.w / 2, w.y + bar.y - 60);
    x_press();
    assert.ok(await clicked(1), "the press arrived");
    assert.deepEqual(await presses(), [0, 1]);

    // On the bar (its spacer, clear of the buttons): the overlay takes the click.
    x_move(w.x + bar.x + bar.w * 0.55, w.y + bar.y + bar.h / 2);
    x_press();
    assert.ok(await clicked(2), "the press arrived");
    assert.deepEqual(await presses(), [1, 1]);
    assert.deepEqual(x_window("overlay").input, [shape], "the shape stays as it is");
    execFileSync("xdotool", ["mousemove", "--sync", "5", "5"]);
  });

  test("closing main hides it and keeps it alive", async () => {
    x_close("main");
    assert.ok(await eventually(() => !x_window("main").viewable), "main hidden");
    assert.equal(await app.run("main", "return window.__LIRRA__.label"), "main", "the page still runs");
    assert.equal(x_window("overlay").viewable, true);
    // For comparison with the listening figure: the idle overlay, main hidden.
    const before = app.cpu_sample();
    await sleep(10000);
    console.log(`idle_cpu_percent=${cpu_usage(before, app.cpu_sample()).percent.toFixed(2)}`);
  });

  test("listening: live metrics, transcript words and a nudge", async () => {
    await app.click("overlay", "Start listening");
    await app.button("overlay", "End session");
    const start = backend.seen("/functions/v1/session-start");
    assert.equal(start.length, 1);
    const device = await app.run("overlay", `return fetch("ipc://localhost/device_id", { method: "POST",
      headers: { "Content-Type": "application/json", "Lirra-Window": "overlay" }, body: "{}" }).then((r) => r.json())`);
    assert.match(device, /^[0-9a-f]{64}$/);
    assert.deepEqual(start[0].body, { kind: "live", device });

    const playing = mic.play(talk_mic);
    await app.until("overlay", `const t = (() => { ${READOUTS} })()["Talk time"]; return t && ${SECONDS}(t) >= 3`, {
      message: "talk time grows",
    });
    await app.run("overlay", "return document.fonts.ready.then(() => true)");
    await app.screenshot("overlay", join(artifacts, "overlay-live.png"));
    const nudge = await app.until("overlay", "const n = document.querySelector('.nudge'); return n && n.innerText", {
      timeout: talk.duration * 1000 + HANG_MS,
      message: "a nudge",
    });
    await app.screenshot("overlay", join(artifacts, "overlay-nudge.png"));
    assert.match(nudge, /Slow down|Pause instead/);
    await playing;
    // The speech service heard the talk and the overlay counts its fillers.
    await app.until("overlay", `return (() => { ${READOUTS} })()["Fillers"] === "${fillers_per_talk}"`, { message: "fillers counted" });

    const c = speech.connections[0];
    assert.equal(speech.connections.length, 1);
    assert.equal(
      c.url,
      "/v1/listen?model=nova-2&language=en-US&encoding=linear16&sample_rate=16000&channels=1&interim_results=true&filler_words=true&punctuate=true&endpointing=300&mip_opt_out=true",
    );
    assert.equal(c.headers.authorization, `Bearer ${DEEPGRAM_TOKEN}`);
    assert.equal(c.texts[0], '{"type":"KeepAlive"}');
    assert.ok(c.sent.some((r) => !r.is_final) && c.sent.some((r) => r.is_final), "interim and final results");

    await app.click("overlay", "Expand panel");
    const shown = await app.until("overlay", "const t = document.querySelector('.transcript-text'); return t && t.innerText", {
      message: "transcript",
    });
    // The panel keeps the latest final words.
    const latest = talk.words.slice(-28);
    assert.equal(shown.trim(), latest.map((w) => w.punctuated_word).join(" "));
    const fillers = await app.run("overlay", "return [...document.querySelectorAll('.transcript-text .filler')].map((e) => e.textContent)");
    assert.deepEqual(fillers, latest.filter((w) => FILLERS.has(w.word)).map((w) => w.punctuated_word));
    await app.screenshot("overlay", join(artifacts, "overlay-panel.png"));
  });

  test("pause drops the audio and stops the clock; resume goes on", async () => {
    await app.click("overlay", "Pause");
    await app.until("overlay", "return document.querySelector('.panel .pill')?.innerText.includes('Paused')");
    const before = await app.run("overlay", `return (() => { ${READOUTS} })()["Talk time"]`);
    const heard = speech.connections[0].audio_bytes;
    await mic.tone(1.5); // heard by nobody
    await sleep(1500);
    assert.equal(await app.run("overlay", `return (() => { ${READOUTS} })()["Talk time"]`), before);
    assert.equal(speech.connections[0].audio_bytes, heard, "no audio reaches the speech service while paused");
    await app.click("overlay", "Resume");
    await app.until("overlay", "return document.querySelector('.panel .pill')?.innerText.includes('Listening')");
    await app.click("overlay", "Collapse panel");
  });

  test(`a minute of listening: CPU time of the program's processes`, async () => {
    await app.run("overlay", HOOK_CLOCK);
    const feeding = (async () => {
      for (let i = 1; i < fed_rounds; i++) await mic.play(talk_mic);
    })();
    const before = app.cpu_sample();
    await sleep(LISTEN_SECS * 1000);
    const cpu = cpu_usage(before, app.cpu_sample());
    console.log(`listening_cpu_percent=${cpu.percent.toFixed(2)}`);
    console.log(`listening_cpu_by_process ${cpu_list(cpu.by_process)}`);
    console.log(`listening_cpu_by_thread ${cpu_list(cpu.by_thread.slice(0, 8))}`);
    await feeding;
    // All that was fed has been heard before the session ends (within the 100 ms that the checks
    // of the record allow): the speech service has its audio, the session clock has come to it.
    const fed = fed_rounds * talk.duration;
    assert.ok(await eventually(() => speech.connections[0].audio_bytes / 32000 >= fed - 0.1), "the speech service heard it all");
    assert.ok(await clock_reaches(app, fed - 0.1), "the session clock came to the end of the audio");
  });

  test("ending the session saves the record and the recording", async () => {
    await app.click("overlay", "End session");
    await app.until("overlay", "return document.body.innerText.includes('Session saved')");
    await app.screenshot("overlay", join(artifacts, "overlay-saved.png"));

    const files = existsSync(sessions_dir(data_home)) ? execFileSync("ls", [sessions_dir(data_home)]).toString().split("\n").filter(Boolean) : [];
    const id = files.find((f) => f.endsWith(".json")).replace(/\.json$/, "");
    assert.deepEqual(files.sort(), [`${id}.json`, `${id}.wav`]);
    const record = JSON.parse(readFileSync(join(sessions_dir(data_home), `${id}.json`), "utf8"));
    const wav = wav_info(join(sessions_dir(data_home), `${id}.wav`));
    assert.deepEqual([wav.channels, wav.rate, wav.bits], [1, 16000, 16]);

    // The recording is the fed speech, less what the pause dropped, within one 100 ms chunk.
    const fed = fed_rounds * talk.duration;
    assert.ok(Math.abs(wav.samples / 16000 - fed) <= 0.1, `recording ${wav.samples / 16000} s against ${fed} s fed`);

    assert.equal(record.version, 1);
    assert.equal(record.id, id);
    assert.equal(record.transcribed, true);
    assert.equal(record.has_audio, true);
    assert.equal(record.words.length, fed_rounds * talk.words.length, "every word of every round, final once");
    for (const [i, w] of record.words.entries()) {
      const expected = speech.word(i);
      assert.equal(w.word, expected.word);
      assert.equal(w.text, expected.punctuated_word);
      assert.equal(w.filler, FILLERS.has(expected.word), `filler flag of ${w.word}`);
      assert.ok(Math.abs(w.start - expected.start) < 1e-6 && Math.abs(w.end - expected.end) < 1e-6);
    }
    const s = record.summary;
    assert.equal(s.fillers, fed_rounds * fillers_per_talk);
    assert.equal(s.words, fed_rounds * (talk.words.length - fillers_per_talk));
    assert.ok(Math.abs(s.duration_secs - fed) <= 0.1, `duration ${s.duration_secs}`);
    const voiced = talk.words.reduce((sum, w) => sum + w.end - w.start, 0) * fed_rounds;
    assert.ok(s.talk_secs > 0.6 * voiced && s.talk_secs <= s.duration_secs, `talk ${s.talk_secs} s, voiced ${voiced} s`);
    assert.ok(Math.abs(s.fillers_per_min - s.fillers / (s.talk_secs / 60)) < 0.1, `fillers_per_min ${s.fillers_per_min}`);
    assert.ok(s.avg_wpm > 100 && s.avg_wpm < 300, `avg_wpm ${s.avg_wpm}`);
    assert.equal(typeof s.pitch_spread, "number");
    // Every analysis frame is 512 samples (32 ms) of the session clock; the last may be shorter.
    const frames = Math.ceil((s.duration_secs * 16000) / 512 - 1e-6);
    assert.equal(record.timeline.length, Math.ceil(frames / 3));
    stopped_summary = s;

    // The backend heard the session's end with its session-clock seconds.
    await app.until("overlay", "return true");
    await eventually(() => backend.seen("/functions/v1/session-end").length > 0);
    const end = backend.seen("/functions/v1/session-end");
    assert.equal(end.length, 1);
    assert.deepEqual(end[0].body, { session_id: "backend-1", seconds: s.duration_secs });
    // The stream was closed by the client after the audio ended.
    assert.equal(speech.connections[0].texts.at(-1), '{"type":"CloseStream"}');
  });

  test("the report in the main window plays the recording", async (t) => {
    await app.click("overlay", "Review");
    await app.until("main", "return document.querySelector('button.play:not([disabled])')", { message: "report with playback" });
    assert.equal(x_window("main").viewable, true);
    const id = readdirJson(sessions_dir(data_home));
    const size = await app.run("main", `return fetch("ipc://localhost/read_recording", { method: "POST",
      headers: { "Content-Type": "application/json", "Lirra-Window": "main" }, body: JSON.stringify({ id: "${id}" }) })
      .then(async (r) => [r.headers.get("Content-Type"), (await r.arrayBuffer()).byteLength])`);
    assert.deepEqual(size, ["application/octet-stream", wav_info(join(sessions_dir(data_home), `${id}.wav`)).bytes.length]);
    // The strip's bars, made from the loudest point of each part that the shell sends, are those
    // of the whole timeline.
    const bars = await app.run("main", `return fetch("ipc://localhost/get_session", { method: "POST",
      headers: { "Content-Type": "application/json", "Lirra-Window": "main" }, body: JSON.stringify({ id: "${id}" }) })
      .then((r) => r.json()).then((detail) => {
      const d = Math.max(1, detail.record.summary.duration_secs);
      const levels = new Array(140).fill(-70);
      for (const p of detail.record.timeline) { const i = Math.min(139, Math.floor((p.t / d) * 140)); levels[i] = Math.max(levels[i], p.db); }
      const drawn = [...document.querySelectorAll(".strip rect:not(.strip-marker):not(.playhead)")].map((r) => Number(r.getAttribute("height")));
      return { points: detail.record.timeline.length, expected: levels.map((db) => Math.max(2, ((db + 65) / 50) * 70)), drawn }; })`);
    assert.ok(bars.points > 0, "the session has a timeline");
    assert.deepEqual(bars.drawn, bars.expected);
    await app.run("main", "return document.fonts.ready.then(() => true)");
    await app.screenshot("main", join(artifacts, "report.png"));
    // What the speakers play is recorded from their monitor while the report plays from the start,
    // then from the last word after a click on it.
    const recording = wav_info(join(sessions_dir(data_home), `${id}.wav`));
    const heard = spawn("parec", ["-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
      "--latency-msec=20"]);
    // A recorder left running would keep the suite from ending after a failed step.
    t.after(() => heard.kill("SIGKILL"));
    const chunks = [];
    heard.stdout.on("data", (c) => chunks.push(c));
    // The monitor's stream runs once the recorder's first bytes arrive (silence while nothing plays).
    await eventually(() => chunks.length > 0, 5000);
    const words = JSON.parse(readFileSync(join(sessions_dir(data_home), `${id}.json`), "utf8")).words;
    const first = words[0].start;
    const last = words.at(-1).start;
    const strip_at = (t) => (t / s_duration(recording)) * 700 - 1;
    const playhead_past = (t) => `return Number(document.querySelector('.strip .playhead').getAttribute('x')) >= ${strip_at(t)}`;
    await app.click("main", "Play recording");
    await app.button("main", "Pause recording");
    await app.until("main", playhead_past(first + 2), { message: "playhead moves" });
    // The transcript makes a paragraph's words once it is scrolled near: scroll to its end first.
    await app.run("main", "const t = document.querySelector('.transcript'); t.scrollTop = t.scrollHeight; return true");
    // Clicked once it is laid out in view: a paragraph's words are made before it is drawn.
    const last_word = await app.until("main", `const p = [...document.querySelectorAll(".transcript-part")].at(-1);
      const w = p && [...p.querySelectorAll(".word")].at(-1); if (!w) return null;
      w.scrollIntoView({ block: "center" }); const r = w.getBoundingClientRect();
      return r.width > 0 && r.height > 0 ? w : null`, { message: "the last word, laid out" });
    await last_word.click();
    await app.until("main", playhead_past(last + 0.8), { message: "playback from the last word" });
    // The recording may end before a click could pause it (on a loaded machine): pause only if it
    // still plays.
    await app.run("main", `const b = [...document.querySelectorAll("button")].find((b) =>
      b.getAttribute("aria-label") === "Pause recording" || b.textContent.trim() === "Pause recording");
      if (b) b.click(); return true`);
    await sleep(500);
    heard.kill("SIGINT");
    await new Promise((done) => heard.once("close", done));
    const captured = Buffer.concat(chunks);
    writeFileSync(join(artifacts, "heard.raw"), captured);
    writeFileSync(join(artifacts, "recording.wav"), recording.bytes);
    const rec = recording.bytes.subarray(44);
    // The first words are heard, and after them the last word.
    const start = find_in(captured, rec, first + 0.5, 1);
    assert.ok(start.score > 0.85, `the recording's start is heard (match ${start.score.toFixed(2)})`);
    const end = find_in(captured, rec, last, Math.min(0.5, s_duration(recording) - last));
    assert.ok(end.score > 0.85, `the last word is heard (match ${end.score.toFixed(2)})`);
    assert.ok(end.at > start.at + 1.5, "after the start");
    assert.ok(stopped_summary);
  });

  test("sign-out ends the sign-in in both windows though the backend's logout fails", async () => {
    const events = "window.__storage_keys = []; addEventListener('storage', (e) => window.__storage_keys.push(e.key)); return true;";
    await app.run("overlay", events);
    backend.logout_fails = true;
    await app.click("main", "Settings");
    await app.click("main", "Sign out");
    await app.until("main", "return document.body.innerText.includes('Sign in to Lirra')", { message: "sign-in form" });
    assert.equal(backend.seen("/auth/v1/logout").length, 1);
    assert.equal(await app.run("main", "return localStorage.getItem('lirra-auth')"), null);
    // The overlay learns of it through its storage event, without being focused.
    await app.until("overlay", "return window.__storage_keys.includes('lirra-auth')", { message: "storage event in the overlay" });
    assert.equal(await app.run("overlay", "return localStorage.getItem('lirra-auth')"), null);
  });

  test("no request left loopback", async () => {
    resources = [...(await app.run("overlay", RESOURCES)), ...(await app.run("main", RESOURCES))];
    const allowed = (u) => u.startsWith("lirra://localhost/") || u.startsWith("ipc://localhost/") || u.startsWith(`${backend_origin}/`) || u.startsWith("blob:");
    assert.deepEqual(resources.filter((u) => !allowed(u)), []);
    // Only the update check aims elsewhere; it went to the proxy stand-in and was refused there.
    const elsewhere = backend.requests.filter((r) => r.method === "CONNECT").map((r) => r.path);
    assert.ok(elsewhere.every((p) => p === "updates.ostrel.ca:443"), `CONNECT ${elsewhere}`);
    assert.ok(backend.requests.every((r) => r.method === "CONNECT" || r.origin === undefined || r.origin === "lirra://localhost"));
  });
});

function readdirJson(dir) {
  return execFileSync("ls", [dir]).toString().split("\n").find((f) => f.endsWith(".json")).replace(/\.json$/, "");
}

describe("a session in local mode", () => {
  const data_home = join(tmp, "data-local");
  let app;
  before(async () => {
    backend.requests.length = 0;
    speech.connections.length = 0;
    app = await App.start({ binary: env.LIRRA_E2E_APP_LOCAL, env: app_env(data_home), cwd: tmp });
  });
  after(async () => {
    await app?.quit();
  });

  test("no sign-in, no transcription, the record saved", async () => {
    await app.click("overlay", "Start listening");
    await app.button("overlay", "End session");
    const notice = await app.until("overlay", "return document.querySelector('.notice')?.innerText");
    assert.match(notice, /Transcription is off: pace and fillers won't be measured this session\./);
    await app.run("overlay", HOOK_CLOCK);
    await mic.play(talk_mic);
    assert.ok(await clock_reaches(app, talk.duration - 0.1), "the session clock came to the end of the talk");
    await app.click("overlay", "End session");
    await app.until("overlay", "return document.body.innerText.includes('Session saved')");
    const id = readdirJson(sessions_dir(data_home));
    const record = JSON.parse(readFileSync(join(sessions_dir(data_home), `${id}.json`), "utf8"));
    assert.equal(record.transcribed, false);
    assert.equal(record.has_audio, true);
    assert.deepEqual(record.words, []);
    assert.ok(Math.abs(record.summary.duration_secs - talk.duration) <= 0.1);
    assert.ok(record.summary.talk_secs > 0);
    assert.equal(speech.connections.length, 0, "no speech connection");
    assert.deepEqual(backend.requests.filter((r) => r.method !== "CONNECT"), [], "no backend call");
  });
});

describe("a page drawn without compositing", () => {
  let app;
  before(async () => {
    const data_home = join(tmp, "data-plain");
    app = await App.start({
      binary: env.LIRRA_E2E_APP_LOCAL,
      env: { ...app_env(data_home), WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
      cwd: tmp,
    });
  });
  after(async () => {
    await app?.quit();
  });

  // Such a page paints only when something changes: a screenshot must not wait for its next paint.
  test("can be driven and photographed while it holds still", { timeout: 2 * HANG_MS }, async () => {
    await app.button("overlay", "Start listening");
    await sleep(2000);
    const shot = join(artifacts, "overlay-without-compositing.png");
    await app.screenshot("overlay", shot);
    assert.equal(readFileSync(shot).subarray(1, 4).toString(), "PNG");
    // The bar is drawn: its middle (where the page lays it out in the window, which shows the
    // bar and its shadow) is opaque.
    const [bx, by] = await app.run(
      "overlay",
      "const r = document.querySelector('.bar').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]",
    );
    const bar_alpha = () => {
      const { w, rgba } = x_pixels("overlay");
      return rgba[(Math.round(by) * w + Math.round(bx)) * 4 + 3];
    };
    assert.ok(await eventually(() => bar_alpha() === 255), `the bar's alpha is ${bar_alpha()}`);
  });
});

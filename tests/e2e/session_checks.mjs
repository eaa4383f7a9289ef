// What the fault and process suites look at in the real program: the sessions folder and its
// recordings and checkpoints, the overlay's session clock, notice and bar, commands sent from the
// main page, the talk said into the microphone, and the program killed or drained of its
// microphone.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { App, eventually, sleep } from "./app.mjs";

export const sessions_dir = (data_home) => join(data_home, "ca.ostrel.lirra", "sessions");
export const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
export const files_of = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);

// A recording as it lies on disk: its header's data size against the bytes after the header.
export function wav_on_disk(path) {
  const b = readFileSync(path);
  assert.equal(b.toString("ascii", 0, 4), "RIFF");
  assert.equal(b.toString("ascii", 36, 40), "data");
  return { header: b.readUInt32LE(40), riff: b.readUInt32LE(4), stored: b.length - 44, data: b.subarray(44) };
}
// Well-formed: the header tells exactly what follows, and that is whole 100 ms chunks.
export function assert_whole(path, what) {
  const w = wav_on_disk(path);
  assert.equal(w.header, w.stored, `${what}: the header's data size is the file's`);
  assert.equal(w.riff, w.stored + 36, `${what}: the RIFF size`);
  assert.equal(w.stored % 3200, 0, `${what}: whole chunks only`);
  return w;
}

// The session clock as the overlay last heard it ("lirra://metrics").
export const HOOK_CLOCK = `if (!window.__clock_hooked) {
    const dispatch = window.__lirra_dispatch;
    window.__lirra_dispatch = (event, payload) => {
      if (event === "lirra://metrics") window.__clock = payload.t;
      return dispatch(event, payload);
    };
    window.__clock_hooked = true;
  }
  window.__clock = 0;
  return true;`;
export const clock = (app) => app.run("overlay", "return window.__clock ?? 0");
export const clock_reaches = (app, secs) => eventually(async () => (await clock(app)) >= secs);

export const ipc = (app, command, args = {}) =>
  app.run(
    "main",
    `return fetch("ipc://localhost/${command}", { method: "POST",
      headers: { "Content-Type": "application/json", "Lirra-Window": "main" }, body: ${JSON.stringify(JSON.stringify(args))} })
      .then(async (r) => r.ok ? r.json() : { error: await r.text() })`,
  );
// Returns once the start's recovery has ended (it runs beside the windows): the history's list
// waits for it.
export const until_recovered = (app) => ipc(app, "list_sessions");
export const notice = (app) => app.run("overlay", "return document.querySelector('.notice-text')?.innerText ?? null");
export const notice_has = (app, text) =>
  app.until("overlay", `return document.querySelector('.notice-text')?.innerText.includes(${JSON.stringify(text)})`, { message: `notice: ${text}` });
export const bar_says = (app, text) =>
  app.until("overlay", `return document.querySelector('.bar')?.innerText.includes(${JSON.stringify(text)})`, { message: `bar: ${text}` });

// The program started with `options` (App.start's) and ready to listen, signed in first where the
// data folder is fresh (the sign-in outlives the program), its start's recovery ended.
export async function start_signed_in(options) {
  const app = await App.start(options);
  const action = await app.until(
    "overlay",
    `const named = (name) => [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === name);
    if (named("Start listening") && !named("Start listening").disabled) return "ready";
    return named("Sign in") ? "sign in" : null;`,
    { message: "signed in or not" },
  );
  if (action === "sign in") await app.sign_in();
  await app.button("overlay", "Start listening");
  await until_recovered(app);
  return app;
}

export async function start_listening(app) {
  await app.run("overlay", HOOK_CLOCK);
  await app.click("overlay", "Start listening");
  await app.button("overlay", "End session");
}

// The next session, from the panel a saved one leaves.
export async function new_session(app) {
  await app.click("overlay", "New session");
  await app.button("overlay", "End session");
  await app.run("overlay", HOOK_CLOCK);
}

// The whole talk at once: PulseAudio's pipe source takes it as fast as the program reads it.
export async function burst(app, { mic, talk, talk_mic }, from_clock = 0) {
  await mic.file.write(talk_mic);
  assert.ok(await clock_reaches(app, from_clock + talk.duration - 0.1), "the talk was analysed");
}

// A session (started by `begin`) fed the talk as it is said, and the program killed once its clock
// passes `secs`: answers the clock at the kill.
export async function kill_mid_session(app, { mic, talk_mic }, secs, begin = start_listening) {
  await begin(app);
  const feeding = new AbortController();
  const playing = mic.play(talk_mic, feeding.signal);
  assert.ok(await clock_reaches(app, secs));
  const at_kill = await clock(app);
  await kill_hard(app);
  feeding.abort();
  await drain_mic();
  await playing;
  return at_kill;
}

// The identifier of the session being recorded: its checkpoint's head is the only one.
export const running_id = (dir) => files_of(dir).find((f) => f.endsWith(".live"))?.replace(/\.live$/, "");

// The checkpoint's head: the recording's samples it commits, and the session clock.
export function head_of(path) {
  const b = readFileSync(path);
  return { recording_samples: Number(b.readBigUInt64LE(40)), elapsed: b.readDoubleLE(48) };
}

// kill -9 of the program and everything it started (WebKit's processes); the driver goes after.
export async function kill_hard(app) {
  const pids = app.tree().map((p) => p.pid);
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
  await app.quit();
}

// Audio written to the microphone that no recorder took waits in its pipe for the next one: read
// it off, so the next session starts with its own audio.
export async function drain_mic() {
  const reader = spawn("parec", ["-d", "testmic", "--raw"], { stdio: ["ignore", "ignore", "ignore"] });
  await sleep(800);
  reader.kill("SIGKILL");
  await new Promise((done) => reader.once("close", done));
}

export async function open_history(app) {
  await app.run("overlay", `return fetch("ipc://localhost/open_main", { method: "POST",
    headers: { "Content-Type": "application/json", "Lirra-Window": "overlay" }, body: JSON.stringify({ view: "history", id: null }) }).then(() => true)`);
}

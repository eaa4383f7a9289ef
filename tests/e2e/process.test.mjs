// The program's own life as a user meets it, with the real program: "Delete all my data" while a
// session records, with the sessions folder (or the whole data folder) moved to another disk
// behind a link; Lirra started a second time; SIGTERM (logout, shutdown, kill) and the quit
// command mid-session, then the next start. Each checks what the user sees (the settings
// page, the main window, the history) and what is on disk (the folder behind the link, the
// record's words against what the speech service gave, the recording against its header).
//
// The case of an entry that cannot be removed mounts over it: scripts/test-e2e runs this file under
// `unshare -Urm` where the kernel allows it (LIRRA_E2E_MOUNTS=1); elsewhere that case skips and
// says why.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { closeSync, existsSync, lstatSync, mkdirSync, openSync, readFileSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, alive, By, eventually, x_close, x_window } from "./app.mjs";
import { mic_bytes, render_talk } from "./speech.mjs";
import {
  HOOK_CLOCK, assert_whole, bar_says, clock_reaches, files_of, ipc, open_history, running_id, sessions_dir, sha256, start_listening,
  start_signed_in,
} from "./session_checks.mjs";
import { suite_standins } from "./standins.mjs";

const env = process.env;
const tmp = env.LIRRA_E2E_TMP;
const no_mounts = env.LIRRA_E2E_MOUNTS === "1" ? false : `no mount namespace (${env.LIRRA_E2E_MOUNTS || "unshare -Urm is not available"})`;

const talk = render_talk(env.LIRRA_E2E_CACHE);
const talk_mic = mic_bytes(talk.pcm16k);
// The talk cut in the middle of its long third phrase: the service has given that phrase's words
// only as interim results when the talk stops, and gives them as final when the stream closes.
const [cut_first, cut_end] = talk.phrases[2];
const cut_word = Math.floor((cut_first + cut_end) / 2);
const cut_secs = (talk.words[cut_word].end + talk.words[cut_word + 1].start) / 2;
const cut_mic = talk_mic.subarray(0, Math.round(cut_secs * 16000) * 12);

const standins = suite_standins("process", talk);
const app_env = standins.app_env;
const record_of = (dir, id) => JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
const sh = (...args) => execFileSync(args[0], args.slice(1), { stdio: ["ignore", "pipe", "pipe"] }).toString();
// The final words the service gave on a connection, in order.
const finals = (c) => c.sent.filter((r) => r.is_final).flatMap((r) => r.words);

// Audio fed at once (the pipe source takes it as fast as the program reads it), analysed whole.
async function feed(app, bytes, secs) {
  await standins.mic.file.write(bytes);
  assert.ok(await clock_reaches(app, secs - 0.1), "the audio was analysed");
}

// A session from the overlay, whether it shows the start or the end of an earlier session.
async function new_session(app) {
  await app.run("overlay", HOOK_CLOCK);
  const fresh = await app.run("overlay", `return [...document.querySelectorAll("button")].some((b) => b.innerText.trim() === "Start listening")`);
  await app.click("overlay", fresh ? "Start listening" : "New session");
  await app.button("overlay", "End session");
}

// "Delete all my data" on the settings page, both clicks; answers once the button is back at rest.
async function delete_all(app) {
  await open_history(app);
  await app.click("main", "Settings");
  await app.click("main", "Delete all my data");
  await app.until("main", "return document.body.innerText.includes('A session that is running is kept.')", { message: "the note" });
  await app.click("main", "Click again to delete everything");
  await app.button("main", "Delete all my data");
}

// The program's own process, and the time it takes to end once `end` has asked it to.
async function ended_by(app, end) {
  const pid = app.tree().find((p) => p.name.startsWith("lirra")).pid;
  const asked = performance.now();
  await end(pid);
  assert.ok(await eventually(() => !alive(pid)), "the program ended");
  const ms = performance.now() - asked;
  await app.quit();
  return ms;
}

describe("signed in: delete all mid-session behind a link, a second start, SIGTERM and quit mid-session", () => {
  const data_home = join(tmp, "data-process");
  const dir = sessions_dir(data_home);
  // The sessions moved to another disk, the folder left as a link to them.
  const moved = join(tmp, "other-disk", "sessions");
  let app;

  const start_app = async () => {
    app = await start_signed_in({ binary: env.LIRRA_E2E_APP, env: app_env(data_home), cwd: tmp });
  };
  before(async () => {
    mkdirSync(moved, { recursive: true });
    mkdirSync(join(data_home, "ca.ostrel.lirra"), { recursive: true });
    symlinkSync(moved, dir);
    await start_app();
  });
  after(async () => {
    await app?.quit();
  });

  test("Delete all my data while a session records: the folder behind the link is emptied, the running session saved whole", async () => {
    await new_session(app);
    await feed(app, talk_mic, talk.duration);
    await app.click("overlay", "End session");
    await bar_says(app, "Session saved");
    const older = files_of(moved).find((f) => f.endsWith(".json")).replace(/\.json$/, "");
    assert.ok(existsSync(join(moved, `${older}.wav`)), "saved behind the link");

    await new_session(app);
    await feed(app, talk_mic, talk.duration);
    const id = running_id(moved);
    await delete_all(app);
    assert.ok(lstatSync(dir).isSymbolicLink(), "the link stays");
    assert.deepEqual(files_of(moved), [`${id}.journal`, `${id}.live`, `${id}.wav`], "only the running session is left");
    assert.deepEqual(await ipc(app, "list_sessions"), [], "the history is empty");

    const connection = standins.speech.connections.at(-1);
    await app.click("overlay", "End session");
    await bar_says(app, "Session saved");
    const record = record_of(moved, id);
    assert.deepEqual(record.words.map((w) => w.text), finals(connection), "every word the service gave");
    assert.equal(record.words.length, talk.words.length);
    assert.equal(record.has_audio, true);
    const wav = assert_whole(join(moved, `${id}.wav`), "the running session's recording");
    assert.ok(Math.abs(wav.stored / 32000 - talk.duration) <= 0.1, `${wav.stored / 32000} s of ${talk.duration} s`);
    assert.deepEqual(files_of(moved), [`${id}.json`, `${id}.wav`]);
    console.log(`delete_all_mid_session: ${record.summary.duration_secs.toFixed(2)} s, ${record.words.length} words and ${(wav.stored / 32000).toFixed(2)} s of recording kept`);
  });

  test("with recordings off, a session saved after a delete has no audio", async () => {
    await app.click("main", "Settings");
    await (await app.driver.findElement(By.id("keep"))).click();
    await app.until("main", "return document.querySelector('.save-status')?.innerText === 'Saved'", { message: "saved" });
    await new_session(app);
    await feed(app, talk_mic, talk.duration);
    const id = running_id(moved);
    assert.equal(await ipc(app, "delete_all_data"), null);
    await app.click("overlay", "End session");
    await bar_says(app, "Session saved");
    assert.equal(record_of(moved, id).has_audio, false);
    assert.deepEqual(files_of(moved), [`${id}.json`], "no recording");
    await app.click("main", "Settings");
    await (await app.driver.findElement(By.id("keep"))).click();
    await app.until("main", "return document.querySelector('.save-status')?.innerText === 'Saved'", { message: "saved" });
  });

  test("Lirra started a second time: it hands over and ends, the first shows its history", async () => {
    // The main window closed (hidden) on another view.
    await app.click("main", "Settings");
    x_close("main");
    assert.ok(await eventually(() => !x_window("main").viewable), "hidden");
    const app_folder = join(data_home, "ca.ostrel.lirra");
    const settings = join(app_folder, "settings.json");
    const before = { sum: sha256(settings), mtime: statSync(settings).mtimeMs, files: files_of(app_folder), sessions: files_of(moved) };

    const log = join(tmp, "second-start.log");
    const out = openSync(log, "w");
    const began = performance.now();
    const second = spawn(env.LIRRA_E2E_APP, [], { env: { ...app_env(data_home), LIRRA_SHELL_TRACE: "1" }, cwd: tmp, stdio: ["ignore", out, out] });
    closeSync(out);
    const exited = new Promise((done) => second.once("exit", (c, signal) => done({ code: signal ?? c, took: performance.now() - began })));
    const ended = await eventually(() => second.exitCode !== null || second.signalCode !== null);
    if (!ended) second.kill("SIGKILL");
    const { code, took } = await exited;
    assert.ok(ended, "the second start ended");
    assert.equal(code, 0);
    assert.equal(readFileSync(log, "utf8"), "", "no window, no page of its own");
    assert.ok(await eventually(() => x_window("main").viewable), "the first's main window shows");
    await app.until("main", "return document.querySelector('[data-section=history]')", { message: "on the history" });
    assert.deepEqual(
      { sum: sha256(settings), mtime: statSync(settings).mtimeMs, files: files_of(app_folder), sessions: files_of(moved) },
      before,
      "nothing touched",
    );
    console.log(`second_start: ended with 0 after ${took.toFixed(0)} ms`);
  });

  // The talk stops in the middle of a phrase; the end asks the service for its last words, which
  // no checkpoint can have held.
  const ends = [
    ["SIGTERM", (pid) => process.kill(pid, "SIGTERM")],
    // The live bar has no Quit button; a page may still send the command mid-session.
    ["the quit command", () => ipc(app, "quit").catch(() => null)],
  ];
  for (const [cause, end] of ends) {
    test(`${cause} mid-session: the next start lists the session whole, with the words given after it`, async () => {
      await new_session(app);
      await feed(app, cut_mic, cut_secs);
      const id = running_id(moved);
      const connection = standins.speech.connections.at(-1);
      assert.ok(await eventually(() => connection.sent.filter((r) => r.is_final).length === 2), "the first two phrases are final");
      const final_before = finals(connection).length;
      const ms = await ended_by(app, end);

      await start_app();
      const listed = await ipc(app, "list_sessions");
      assert.ok(listed.some((s) => s.id === id), "listed");
      const record = record_of(moved, id);
      assert.deepEqual(record.words.map((w) => w.text), finals(connection), "every word the service gave");
      assert.ok(record.words.length > final_before, `${record.words.length - final_before} words given after the end began`);
      assert.ok(Math.abs(record.summary.duration_secs - cut_secs) <= 0.2, `${record.summary.duration_secs} s of ${cut_secs} s`);
      const wav = assert_whole(join(moved, `${id}.wav`), "the recording");
      assert.ok(Math.abs(wav.stored / 32000 - cut_secs) <= 0.2);
      assert.deepEqual(files_of(moved).filter((f) => f.startsWith(id)), [`${id}.json`, `${id}.wav`], "saved, no leftover");
      console.log(`end_mid_session (${cause}): ended ${ms.toFixed(0)} ms after it; ${record.summary.duration_secs.toFixed(2)} s and ${record.words.length} words kept (${record.words.length - final_before} given after it)`);
    });
  }
});

describe("local mode: the data folder is a link; an entry that cannot be removed", () => {
  const data_home = join(tmp, "data-process-local");
  const moved = join(tmp, "moved-data", "ca.ostrel.lirra");
  const dir = join(moved, "sessions");
  let app;

  before(async () => {
    mkdirSync(moved, { recursive: true });
    mkdirSync(data_home, { recursive: true });
    symlinkSync(moved, join(data_home, "ca.ostrel.lirra"));
    writeFileSync(join(moved, "settings.json"), "{}");
    app = await App.start({ binary: env.LIRRA_E2E_APP_LOCAL, env: app_env(data_home), cwd: tmp });
    await start_listening(app);
    await feed(app, talk_mic, talk.duration);
    await app.click("overlay", "End session");
    await bar_says(app, "Session saved");
  });
  after(async () => {
    await app?.quit();
  });

  test("an entry that cannot go: the system's text; what could go is gone", { skip: no_mounts }, async () => {
    const stuck = join(dir, "stuck");
    mkdirSync(stuck);
    writeFileSync(join(stuck, "x"), "x");
    sh("mount", "--bind", stuck, stuck);
    try {
      sh("mount", "-o", "remount,bind,ro", stuck);
      assert.deepEqual(await ipc(app, "delete_all_data"), { error: "Read-only file system (os error 30)" });
    } finally {
      sh("umount", stuck);
    }
    assert.deepEqual(files_of(dir), ["stuck"]);
    assert.deepEqual(await ipc(app, "list_sessions"), []);
  });

  test("Delete all my data empties the folder behind the link; the link and the settings stay", async () => {
    await delete_all(app);
    assert.ok(lstatSync(join(data_home, "ca.ostrel.lirra")).isSymbolicLink());
    assert.deepEqual(files_of(dir), []);
    assert.equal(readFileSync(join(moved, "settings.json"), "utf8"), "{}");
    await app.until("main", "return document.body.innerText.includes('0 KB stored locally')", { message: "no usage" });
  });
});

// Faults a user's machine meets, dealt to the real program: kill -9 mid-session (local and signed
// in) and during the save, then a restart on the same data folder; a small tmpfs sessions folder
// that is full at the start, fills mid-session (and frees), fills at the save; a folder that turns
// read-only; a sessions folder that is a file. Each checks what the user sees (the overlay's
// notice, the bar, the history, the report) and what is on disk (records listed, recordings
// against their headers, words before the fault, older sessions byte for byte).
//
// The tmpfs cases need a mount namespace of their own: scripts/test-e2e runs this file under
// `unshare -Urm` where the kernel allows it (LIRRA_E2E_MOUNTS=1), and they skip, saying why,
// where it does not.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, eventually, sleep } from "./app.mjs";
import { mic_bytes, render_talk } from "./speech.mjs";
import {
  HOOK_CLOCK, assert_whole, bar_says, burst, files_of, head_of, ipc, kill_hard, kill_mid_session, notice, notice_has, open_history,
  running_id, sessions_dir, sha256, start_listening, start_signed_in, until_recovered, wav_on_disk,
} from "./session_checks.mjs";
import { suite_standins } from "./standins.mjs";

const env = process.env;
const tmp = env.LIRRA_E2E_TMP;
const mounts = env.LIRRA_E2E_MOUNTS === "1";
const no_mounts = mounts ? false : `no mount namespace for a tmpfs (${env.LIRRA_E2E_MOUNTS || "unshare -Urm is not available"})`;

const talk = render_talk(env.LIRRA_E2E_CACHE);
const talk_mic = mic_bytes(talk.pcm16k);
// The rules: a crash loses at most the last 10 s of the session.
const MAX_LOST = 10;

const standins = suite_standins("faults", talk);
const app_env = standins.app_env;

// The talk, and the microphone it is said into (opened before the cases run).
const talk_said = { talk, talk_mic, get mic() { return standins.mic; } };

// Fills the tmpfs; `free` gives the room back.
function fill(dir) {
  const fd = openSync(join(dir, "filler"), "a");
  for (const size of [1 << 20, 65536, 4096, 256, 1]) {
    const block = Buffer.alloc(size, 0x55);
    try {
      for (;;) writeSync(fd, block);
    } catch (e) {
      if (e.code !== "ENOSPC") throw e;
    }
  }
  closeSync(fd);
}
const free = (dir) => rmSync(join(dir, "filler"), { force: true });
const sh = (...args) => execFileSync(args[0], args.slice(1), { stdio: ["ignore", "pipe", "pipe"] }).toString();

describe("local mode: a full disk, a read-only folder, kill -9, a sessions folder that is a file", () => {
  const data_home = join(tmp, "data-faults");
  const dir = sessions_dir(data_home);
  let app;
  // The reference: the talk recorded whole, and the checksums of every saved file.
  let reference;
  const saved_sums = new Map();
  const remember = (id) => {
    for (const ext of [".json", ".wav"]) if (existsSync(join(dir, id + ext))) saved_sums.set(id + ext, sha256(join(dir, id + ext)));
  };
  const start_app = async () => {
    app = await App.start({ binary: env.LIRRA_E2E_APP_LOCAL, env: app_env(data_home), cwd: tmp });
    await app.button("overlay", "Start listening");
    await until_recovered(app);
  };

  before(async () => {
    mkdirSync(dir, { recursive: true });
    if (mounts) sh("mount", "-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", dir);
    await start_app();
  });
  after(async () => {
    await app?.quit();
    if (mounts) {
      try {
        sh("umount", "-l", dir);
      } catch {
        // not mounted any more
      }
    }
  });

  test("a session saved whole, to compare the others with", async () => {
    await start_listening(app);
    await burst(app, talk_said);
    await app.click("overlay", "End session");
    await bar_says(app, "Session saved");
    const id = files_of(dir).find((f) => f.endsWith(".json")).replace(/\.json$/, "");
    reference = assert_whole(join(dir, `${id}.wav`), "the reference");
    assert.ok(Math.abs(reference.stored / 32000 - talk.duration) <= 0.1);
    assert.deepEqual(files_of(dir), [`${id}.json`, `${id}.wav`], "a saved session leaves no checkpoint");
    remember(id);
  });

  test("a start on a full disk is refused with the system's text", { skip: no_mounts }, async () => {
    fill(dir);
    await app.click("overlay", "New session");
    await notice_has(app, "No space left on device (os error 28)");
    await app.button("overlay", "Start listening");
    free(dir);
    assert.equal(running_id(dir), undefined, "nothing of it was left");
  });

  test("the disk fills mid-session and frees: the recording stops whole, at once; the session is saved", { skip: no_mounts }, async () => {
    await start_listening(app);
    await burst(app, talk_said);
    const id = running_id(dir);
    // Once a checkpoint has the talk's recording on disk, the disk fills; the next audio meets it.
    assert.ok(await eventually(() => head_of(join(dir, `${id}.live`)).recording_samples * 2 >= reference.stored - 3200));
    fill(dir);
    await standins.mic.tone(2);
    await notice_has(app, "The recording stopped at 00:");
    assert.match(await notice(app), /The recording stopped at 00:\d\d: No space left on device \(os error 28\)\. The audio before it is kept; the session goes on\./);
    const cut = assert_whole(join(dir, `${id}.wav`), "cut on the full disk");
    // The talk was on disk before the disk filled; what the last free bytes took of the tone after
    // it is a whole chunk or two at most.
    assert.ok(cut.stored >= reference.stored - 3 * 3200 && cut.stored <= reference.stored + 2 * 3200, `${cut.stored} bytes kept`);
    const same = Math.min(cut.stored, reference.stored) - 3200;
    assert.ok(cut.data.subarray(0, same).equals(reference.data.subarray(0, same)), "the audio kept is the session's own, from its start");
    free(dir);
    await burst(app, talk_said, talk.duration + 2);
    await app.click("overlay", "End session");
    await bar_says(app, "Session saved with errors");
    const record = JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
    assert.ok(Math.abs(record.summary.duration_secs - (2 * talk.duration + 2)) <= 0.2, `the whole session: ${record.summary.duration_secs} s`);
    assert.equal(record.has_audio, true);
    assert.deepEqual(assert_whole(join(dir, `${id}.wav`), "after the stop").data, cut.data, "the recording stayed stopped");
    console.log(`disk_fill: session ${record.summary.duration_secs.toFixed(2)} s kept whole, recording ${(cut.stored / 32000).toFixed(2)} s kept of it`);
    remember(id);
  });

  test("the disk fills at the save: the session is kept, told, and saved once there is room", { skip: no_mounts }, async () => {
    await app.click("overlay", "New session");
    await app.button("overlay", "End session");
    await app.run("overlay", HOOK_CLOCK);
    await burst(app, talk_said);
    const id = running_id(dir);
    fill(dir);
    await app.click("overlay", "End session");
    await app.button("overlay", "Start listening");
    await notice_has(app, "The session could not be saved: No space left on device (os error 28). It is kept, and saved as soon as that can be done.");
    assert.equal(existsSync(join(dir, `${id}.json`)), false);
    assert.ok(existsSync(join(dir, `${id}.live`)), "its checkpoint is still there");
    assert_whole(join(dir, `${id}.wav`), "finished on the full disk");
    free(dir);
    assert.ok(await eventually(() => existsSync(join(dir, `${id}.json`)), 30000), "saved once there is room");
    const record = JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
    assert.ok(Math.abs(record.summary.duration_secs - talk.duration) <= 0.1);
    assert.ok(await eventually(() => !existsSync(join(dir, `${id}.live`)) && !existsSync(join(dir, `${id}.journal`))));
    const listed = await ipc(app, "list_sessions");
    assert.ok(listed.some((s) => s.id === id), "in the history");
    console.log(`save_on_full_disk: saved ${record.summary.duration_secs.toFixed(2)} s once room came back`);
    remember(id);
  });

  let read_only_id;
  test("a folder that turns read-only: the save fails and a start is refused; the next start saves the session", { skip: no_mounts }, async () => {
    await start_listening(app);
    await burst(app, talk_said);
    read_only_id = running_id(dir);
    sh("mount", "--bind", "-o", "ro", dir, dir);
    try {
      await app.click("overlay", "End session");
      await app.button("overlay", "Start listening");
      await notice_has(app, "Read-only file system (os error 30)");
      await app.click("overlay", "Start listening");
      await app.until("overlay", "return document.querySelector('.notice-text')?.innerText === 'Read-only file system (os error 30)'", { message: "start refused" });
      await app.button("overlay", "Start listening");
      // The program ends before it could save: the checkpoint is what is left.
      await kill_hard(app);
    } finally {
      sh("umount", dir);
    }
    assert.equal(existsSync(join(dir, `${read_only_id}.json`)), false);
    await start_app();
    const record = JSON.parse(readFileSync(join(dir, `${read_only_id}.json`), "utf8"));
    assert.ok(Math.abs(record.summary.duration_secs - talk.duration) <= 0.1, `recovered ${record.summary.duration_secs} s`);
    assert_whole(join(dir, `${read_only_id}.wav`), "recovered");
    assert.deepEqual(files_of(dir).filter((f) => f.startsWith(read_only_id)), [`${read_only_id}.json`, `${read_only_id}.wav`]);
    remember(read_only_id);
  });

  test("kill -9 mid-session, then a restart on the same folder: the session is in the history", async () => {
    const at_kill = await kill_mid_session(app, talk_said, 12);
    const id = running_id(dir);
    assert.ok(id, "its checkpoint is on disk");
    assert.equal(existsSync(join(dir, `${id}.json`)), false, "no record yet");
    const left = wav_on_disk(join(dir, `${id}.wav`));
    assert.ok(left.header <= left.stored && left.header % 3200 === 0, `header ${left.header} of ${left.stored} bytes: true to the last checkpoint`);

    await start_app();
    await open_history(app);
    const listed = await ipc(app, "list_sessions");
    const item = listed.find((s) => s.id === id);
    assert.ok(item, "listed");
    const record = JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
    const kept = record.summary.duration_secs;
    assert.ok(kept >= at_kill - MAX_LOST && kept <= at_kill + 1, `${kept} s kept of ${at_kill} s`);
    const wav = assert_whole(join(dir, `${id}.wav`), "mended");
    assert.ok(wav.data.equals(reference.data.subarray(0, wav.stored)), "the recording is the session's audio from its start");
    assert.ok(wav.stored / 32000 >= kept - 0.2);
    assert.deepEqual(files_of(dir).filter((f) => f.startsWith(id)), [`${id}.json`, `${id}.wav`], "the leftover is gone");
    console.log(`kill_mid_session_local: ${kept.toFixed(2)} s kept of ${at_kill.toFixed(2)} s, recording ${(wav.stored / 32000).toFixed(2)} s`);

    for (const [name, sum] of saved_sums) assert.equal(sha256(join(dir, name)), sum, `${name} is untouched`);
    // The history shows every session, and the storage counts what it shows.
    const ids = new Set([...saved_sums.keys()].map((name) => name.replace(/\.(json|wav)$/, "")));
    assert.deepEqual(new Set(listed.map((s) => s.id)), ids.add(id));
    await app.until("main", `return document.querySelectorAll('.history-table tbody tr').length === ${listed.length}`, { message: "history rows" });
    const shown = listed.flatMap((s) => [`${s.id}.json`, `${s.id}.wav`]).filter((f) => existsSync(join(dir, f)));
    const size = shown.reduce((sum, f) => sum + readFileSync(join(dir, f)).length, 0);
    assert.equal(await ipc(app, "storage_usage"), size);
  });

  test("a sessions folder that is a file: the history says so and can try again; a start is refused", async () => {
    if (mounts) sh("umount", "-l", dir);
    rmSync(dir, { recursive: true, force: true });
    writeFileSync(dir, "not a folder");
    await app.run("main", "location.reload(); return true");
    const alert = await app.until("main", "return document.querySelector('[role=alert]')?.innerText", { message: "the list's error" });
    assert.match(alert, /Your sessions could not be listed/);
    assert.match(alert, /Not a directory \(os error 20\)/);
    await app.click("overlay", "Start listening");
    await app.until("overlay", "return document.querySelector('.notice-text')?.innerText === 'Not a directory (os error 20)'", { message: "start refused" });
    await app.button("overlay", "Start listening");
    rmSync(dir);
    await app.click("main", "Try again");
    await app.until("main", "return document.body.innerText.includes('No sessions yet')", { message: "the empty history" });
  });
});

describe("signed in: kill -9 mid-session and during the save", () => {
  const data_home = join(tmp, "data-faults-cloud");
  const dir = sessions_dir(data_home);
  let app;
  let first;

  const start_app = async () => {
    app = await start_signed_in({ binary: env.LIRRA_E2E_APP, env: app_env(data_home), cwd: tmp });
  };
  before(start_app);
  after(async () => {
    await app?.quit();
  });

  test("kill -9 mid-session, restart: the words before the fault are kept", async () => {
    const at_kill = await kill_mid_session(app, talk_said, 14);
    const id = running_id(dir);
    assert.ok(id);
    // What the last checkpoint held: every phrase whose final result came before it.
    const checkpointed = head_of(join(dir, `${id}.live`)).elapsed;

    await start_app();
    const listed = await ipc(app, "list_sessions");
    assert.deepEqual(listed.map((s) => s.id), [id]);
    const record = JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
    assert.equal(record.transcribed, true);
    const kept = record.summary.duration_secs;
    assert.ok(kept >= at_kill - MAX_LOST && kept <= at_kill + 1, `${kept} s kept of ${at_kill} s`);
    // The words of every phrase finished (end-pointing heard) before the last checkpoint are kept,
    // each as the service gave it; so are those finished 10 s before the fault.
    const finished_by = (t) => talk.phrases.filter(([, end]) => talk.words[end - 1].end + 0.3 + 0.5 <= t).reduce((n, [a, b]) => n + b - a, 0);
    const said = finished_by(Math.max(checkpointed, at_kill - MAX_LOST));
    assert.ok(said > 0, "the fault came after whole phrases");
    assert.ok(record.words.length >= said, `${record.words.length} words kept, ${said} finished before the last checkpoint`);
    for (const [i, w] of record.words.entries()) {
      const expected = standins.speech.word(i);
      assert.equal(w.text, expected.punctuated_word);
      assert.ok(Math.abs(w.start - expected.start) < 1e-6 && w.end <= at_kill);
    }
    assert_whole(join(dir, `${id}.wav`), "mended");
    console.log(`kill_mid_session_signed_in: ${kept.toFixed(2)} s and ${record.words.length} words kept of ${at_kill.toFixed(2)} s`);
    first = { id, json: sha256(join(dir, `${id}.json`)), wav: sha256(join(dir, `${id}.wav`)) };
  });

  test("kill -9 during the save, restart: the whole session is saved", async () => {
    await start_listening(app);
    await burst(app, talk_said);
    // Every phrase has its final result once its end-pointing pause has been heard.
    const phrases = talk.phrases.length;
    assert.ok(await eventually(() => standins.speech.connections.at(-1).sent.filter((r) => r.is_final).length >= phrases));
    await sleep(300);
    const id = running_id(dir);
    // A save that cannot finish: its temporary is a FIFO nobody reads, so the write waits there.
    sh("mkfifo", join(dir, `${id}.json.tmp`));
    await app.click("overlay", "End session");
    // The stop has finished the recording (the program holds it open no more) and the speech
    // stream (its close was sent); its last checkpoint follows, then the save, which waits.
    const lirra = app.tree().find((p) => p.name === "lirra").pid;
    const holds_recording = () => readdirSync(`/proc/${lirra}/fd`).some((fd) => {
      try {
        return readlinkSync(`/proc/${lirra}/fd/${fd}`).endsWith(`${id}.wav`);
      } catch {
        return false;
      }
    });
    assert.ok(await eventually(() => !holds_recording()), "the recording finished");
    assert.ok(await eventually(() => standins.speech.connections.at(-1).texts.includes('{"type":"CloseStream"}')), "the speech stream closed");
    await sleep(1000);
    const finished = wav_on_disk(join(dir, `${id}.wav`));
    assert.equal(head_of(join(dir, `${id}.live`)).recording_samples * 2, finished.stored, "the last checkpoint has all of it");
    assert.equal(await app.run("overlay", "return !!document.querySelector('.bar, .panel') && !document.body.innerText.includes('Session saved')"), true, "still saving");
    await kill_hard(app);
    assert.equal(existsSync(join(dir, `${id}.json`)), false, "killed before the record was in place");

    await start_app();
    const record = JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
    assert.ok(Math.abs(record.summary.duration_secs - talk.duration) <= 0.1, `${record.summary.duration_secs} s`);
    assert.equal(record.words.length, talk.words.length, "every word");
    const wav = assert_whole(join(dir, `${id}.wav`), "whole");
    assert.ok(Math.abs(wav.stored / 32000 - talk.duration) <= 0.1);
    assert.deepEqual(files_of(dir).filter((f) => f.startsWith(id)), [`${id}.json`, `${id}.wav`], "no temporary, no leftover");
    assert.equal(sha256(join(dir, `${first.id}.json`)), first.json, "the earlier session is untouched");
    assert.equal(sha256(join(dir, `${first.id}.wav`)), first.wav);
    await open_history(app);
    await app.until("main", "return document.querySelectorAll('.history-table tbody tr').length === 2", { message: "two sessions listed" });
    // The report opens on the newest session, its words and its playback.
    await app.click("main", "Report");
    await app.until("main", `return document.querySelector('.transcript')?.innerText.includes(${JSON.stringify(talk.words[0].punctuated_word)})`, { message: "the report's transcript" });
    await app.button("main", "Play recording");
    console.log(`kill_during_save: ${record.summary.duration_secs.toFixed(2)} s and ${record.words.length} words saved at the next start`);
  });
});

// Sessions that never overwrite or drop one another, dealt to the real program: its wall clock set
// back onto an older session's second (preloaded, clock_shim.cpp), for sessions saved in that
// second and for one killed with -9 there; links planted under the names of records, recordings,
// checkpoints and temporaries, pointing at files elsewhere; leftovers that hold nothing and a
// folder of a leftover's name; crash leftovers aged past the retention; a 90-minute leftover at
// the start. Each checks what the user sees (the history) and what is on disk: every earlier file
// byte for byte, each session's own recording, and the files the links point at.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, lstatSync, mkdirSync, readFileSync, readlinkSync, renameSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { crc32 } from "node:zlib";
import { App, eventually } from "./app.mjs";
import {
  assert_whole, bar_says, burst, files_of, ipc, kill_mid_session, new_session, open_history, running_id, sessions_dir, sha256,
  start_listening, until_recovered,
} from "./session_checks.mjs";
import { mic_bytes, render_talk } from "./speech.mjs";
import { suite_standins } from "./standins.mjs";

const env = process.env;
const tmp = env.LIRRA_E2E_TMP;
const talk = render_talk(env.LIRRA_E2E_CACHE);
const standins = suite_standins("files", talk);
const said = { talk, talk_mic: mic_bytes(talk.pcm16k), get mic() { return standins.mic; } };
// The rules: a crash loses at most the last 10 s of the session.
const MAX_LOST = 10;
const DAY = 86400;

// ---- The program's wall clock: "at S" stands it at Unix second S, "" gives the real one back.

const clock_file = join(tmp, "files-clock");
function set_clock(text) {
  writeFileSync(`${clock_file}.new`, text);
  renameSync(`${clock_file}.new`, clock_file);
}

// ---- Checkpoints as a session writes them: the head and the journal's blocks.

function head_bytes(h) {
  const b = Buffer.alloc(68);
  b.write("LIRRALV1", 0, "ascii");
  b.writeBigUInt64LE(BigInt(h.started_at), 8);
  b.writeUInt8(h.transcribed ? 1 : 0, 16);
  b.writeUInt8(h.has_recording ? 1 : 0, 17);
  b.writeBigUInt64LE(BigInt(h.blocks), 24);
  b.writeBigUInt64LE(BigInt(h.journal_bytes), 32);
  b.writeBigUInt64LE(BigInt(h.recording_samples), 40);
  b.writeDoubleLE(h.elapsed, 48);
  b.writeDoubleLE(h.talk_secs, 56);
  b.writeUInt32LE(crc32(b.subarray(0, 64)), 64);
  return b;
}

// A head as it was written, for a session started at another second.
function head_started_at(bytes, started_at) {
  const b = Buffer.from(bytes);
  b.writeBigUInt64LE(BigInt(started_at), 8);
  b.writeUInt32LE(crc32(b.subarray(0, 64)), 64);
  return b;
}

function block_bytes(sequence, { transcribed, elapsed, talk_secs, frames, words }) {
  const text = (s) => {
    const t = Buffer.from(s, "utf8");
    const n = Buffer.alloc(4);
    n.writeUInt32LE(t.length);
    return [n, t];
  };
  const fixed = Buffer.alloc(33);
  fixed.writeBigUInt64LE(BigInt(sequence), 0);
  fixed.writeUInt8(transcribed ? 1 : 0, 8);
  fixed.writeDoubleLE(elapsed, 9);
  fixed.writeDoubleLE(talk_secs, 17);
  fixed.writeUInt32LE(frames.length, 25);
  fixed.writeUInt32LE(words.length, 29);
  const f = Buffer.alloc(17 * frames.length);
  frames.forEach((fr, i) => {
    f.writeDoubleLE(fr.t, 17 * i);
    f.writeFloatLE(fr.db, 17 * i + 8);
    f.writeFloatLE(fr.pitch ?? 0, 17 * i + 12);
    f.writeUInt8((fr.speech ? 1 : 0) | (fr.pitch !== null ? 2 : 0), 17 * i + 16);
  });
  const w = words.flatMap((wd) => {
    const times = Buffer.alloc(17);
    times.writeDoubleLE(wd.start, 0);
    times.writeDoubleLE(wd.end, 8);
    times.writeUInt8(wd.filler ? 1 : 0, 16);
    return [...text(wd.word), ...text(wd.text), times];
  });
  const payload = Buffer.concat([fixed, f, ...w]);
  const header = Buffer.alloc(12);
  header.write("LRJB", 0, "ascii");
  header.writeUInt32LE(payload.length, 4);
  header.writeUInt32LE(crc32(payload), 8);
  return Buffer.concat([header, payload]);
}

/** What kill -9 leaves of a transcribed session of `minutes` as the engine keeps it: a block every
 * 5 s with that stretch's frames (32 ms each) and the words finished in it (145 a minute). */
function long_leftover(minutes, started_at) {
  const seconds = minutes * 60;
  const vocabulary = ["so", "the", "rollout", "um", "depends", "second", "phase", "honestly", "scoped", "Tuesday."];
  const blocks = [];
  let frame = 0;
  let word = 0;
  const total_words = Math.round((seconds / 60) * 145);
  for (let until = 5; until <= seconds; until += 5) {
    const frames = [];
    for (; frame * 0.032 < until && frame < seconds / 0.032; frame++)
      frames.push({ t: frame * 0.032, db: -30 - (frame % 17), speech: frame % 5 !== 0, pitch: frame % 5 !== 0 ? 110 + (frame % 40) : null });
    const words = [];
    for (; word < total_words && ((word + 1) / total_words) * seconds <= until; word++) {
      const start = (word / total_words) * seconds;
      words.push({ word: vocabulary[word % 10].replace(".", "").toLowerCase(), text: vocabulary[word % 10], start, end: start + 0.3, filler: word % 10 === 3 });
    }
    blocks.push(block_bytes(blocks.length, { transcribed: true, elapsed: frame * 0.032, talk_secs: frame * 0.032 * 0.8, frames, words }));
  }
  const journal = Buffer.concat(blocks);
  const head = head_bytes({ started_at, transcribed: true, has_recording: false, blocks: blocks.length, journal_bytes: journal.length, recording_samples: 0, elapsed: frame * 0.032, talk_secs: frame * 0.032 * 0.8 });
  return { head, journal, words: total_words, elapsed: frame * 0.032 };
}

// Every record and recording of the folder by its checksum.
function sums_of(dir) {
  const sums = new Map();
  for (const name of files_of(dir)) if (/^\d+\.(json|wav)$/.test(name) && lstatSync(join(dir, name)).isFile()) sums.set(name, sha256(join(dir, name)));
  return sums;
}
function assert_kept(dir, sums) {
  for (const [name, sum] of sums) assert.equal(existsSync(join(dir, name)) && sha256(join(dir, name)), sum, `${name} is untouched`);
}
const record_of = (dir, id) => JSON.parse(readFileSync(join(dir, `${id}.json`), "utf8"));
const json_ids = (dir) => files_of(dir).filter((f) => /^\d+\.json$/.test(f) && lstatSync(join(dir, f)).isFile()).map((f) => f.replace(/\.json$/, ""));
const touch_days_ago = (path, days) => execFileSync("touch", ["-h", "-d", `${days} days ago`, path]);
const history_rows = (app, n) =>
  app.until("main", `return document.querySelectorAll('.history-table tbody tr').length === ${n}`, { message: `${n} history rows` });

describe("local mode: the clock set back, links planted, leftovers of nothing, aged and long leftovers", () => {
  const data_home = join(tmp, "data-files");
  const dir = sessions_dir(data_home);
  const outside = join(tmp, "outside-files");
  let app;
  const start_app = async () => {
    const began = performance.now();
    const app_env = { ...standins.app_env(data_home), LD_PRELOAD: env.LIRRA_E2E_CLOCK_SHIM, LIRRA_TEST_CLOCK_FILE: clock_file };
    app = await App.start({ binary: env.LIRRA_E2E_APP_LOCAL, env: app_env, cwd: tmp });
    await app.button("overlay", "Start listening");
    const shown_ms = performance.now() - began;
    await until_recovered(app);
    return shown_ms;
  };
  let fresh_start_ms;
  let older; // the first session: its id (its start) and its recording
  let saved; // the checksums of the sessions saved by the first program

  before(async () => {
    mkdirSync(dir, { recursive: true });
    mkdirSync(outside, { recursive: true });
    set_clock("");
    fresh_start_ms = await start_app();
  });
  after(async () => {
    await app?.quit();
  });

  test("the clock set back onto an older session's second, then sessions in that second: each is its own", async () => {
    await start_listening(app);
    await burst(app, said);
    await app.click("overlay", "End session");
    await bar_says(app, "Session saved");
    const [a] = json_ids(dir);
    older = { id: a, wav: assert_whole(join(dir, `${a}.wav`), "the older session") };
    const before_sums = sums_of(dir);

    set_clock(`at ${a}`);
    await new_session(app);
    await burst(app, said);
    await app.click("overlay", "End session");
    assert.ok(await eventually(() => json_ids(dir).length === 2), "saved");
    // Two more in the same second, each stopped at once.
    for (const n of [3, 4]) {
      await app.click("overlay", "New session");
      await app.click("overlay", "End session");
      assert.ok(await eventually(() => json_ids(dir).length === n), `session ${n} saved`);
    }
    set_clock("");

    const ids = json_ids(dir);
    const later = [1, 2, 3].map((k) => String(BigInt(a) + BigInt(k)));
    assert.deepEqual(ids, [a, ...later], "the first free seconds from the clock's on");
    assert_kept(dir, before_sums);
    for (const id of later) assert.equal(record_of(dir, id).summary.started_at, Number(a), `${id} keeps its real start`);
    // The same talk said again: its own recording of it, the older one's as it was.
    const own = assert_whole(join(dir, `${later[0]}.wav`), "the session in the older one's second");
    assert.ok(Math.abs(own.stored - older.wav.stored) <= 3200, `${own.stored} bytes against ${older.wav.stored}`);
    const same = Math.min(own.stored, older.wav.stored) - 3200;
    assert.ok(own.data.subarray(0, same).equals(older.wav.data.subarray(0, same)));
    const listed = await ipc(app, "list_sessions");
    assert.deepEqual(listed.map((s) => s.id).sort(), ids);
    await open_history(app);
    await history_rows(app, 4);
    saved = sums_of(dir);
    console.log(`clock_set_back: ${a} kept byte for byte; the sessions started in its second saved as ${later.join(", ")}`);
  });

  let crashed;
  const next_at = () => Number(older.id) + 1000;
  test("the clock set back, kill -9, links, nothing-leftovers and aged leftovers: the next start keeps every session and writes through no link", async () => {
    // Retention of a week, saved the way the settings page saves it.
    const settings = await ipc(app, "get_settings");
    assert.equal((await ipc(app, "save_settings", { settings: { ...settings, retention_days: 7 } })) ?? null, null);
    set_clock(`at ${older.id}`);
    const at_kill = await kill_mid_session(app, said, 12, new_session);
    set_clock("");
    const id = running_id(dir);
    assert.equal(id, String(BigInt(older.id) + 4n), "the crashed session had a second of its own");
    crashed = { id, at_kill };
    const head = readFileSync(join(dir, `${id}.live`));
    const journal = readFileSync(join(dir, `${id}.journal`));
    const wav = readFileSync(join(dir, `${id}.wav`));

    // Files elsewhere, and links to them under every name the sessions folder gives files.
    const targets = { record: "{\"mine\":true}", recording: Buffer.alloc(44 + 32000, 1), head, journal };
    for (const [name, bytes] of Object.entries(targets)) writeFileSync(join(outside, name), bytes);
    const outside_sums = new Map(Object.keys(targets).map((name) => [name, sha256(join(outside, name))]));
    const T = next_at();
    const links = {
      // where the next session would put its files
      [`${T}.json`]: "record",
      [`${T + 1}.wav`]: "recording",
      [`${T + 2}.live`]: "head",
      [`${T + 3}.journal`]: "journal",
      [`${T + 4}.json.tmp`]: "record",
      // leftovers that are links, and a leftover whose record and recording are links
      "1400000000.live": "head",
      "1400000001.journal": "journal",
      "1400000002.json": "record",
      "1400000002.wav": "recording",
    };
    for (const [name, to] of Object.entries(links)) symlinkSync(join(outside, to), join(dir, name));
    writeFileSync(join(dir, "1400000002.live"), head_started_at(head, 1400000002));
    writeFileSync(join(dir, "1400000002.journal"), journal);
    // Leftovers of nothing, and a folder of a leftover's name.
    writeFileSync(join(dir, "1500000000.journal"), "");
    writeFileSync(join(dir, "1600000000.live"), "LIRR");
    mkdirSync(join(dir, "1650000000.live"));
    // The crash leftover as it would lie 40 and 6 days on.
    const now = Math.floor(Date.now() / 1000);
    const aged = { 40: String(now - 40 * DAY), 6: String(now - 6 * DAY) };
    for (const [days, aged_id] of Object.entries(aged)) {
      writeFileSync(join(dir, `${aged_id}.live`), head_started_at(head, Number(aged_id)));
      writeFileSync(join(dir, `${aged_id}.journal`), journal);
      writeFileSync(join(dir, `${aged_id}.wav`), wav);
      for (const ext of [".live", ".journal", ".wav"]) touch_days_ago(join(dir, aged_id + ext), Number(days));
    }
    const six_days_mtime = statSync(join(dir, `${aged[6]}.wav`)).mtimeMs;

    set_clock(`at ${T}`);
    await start_app();
    const listed = await ipc(app, "list_sessions");
    const beside = "1400000003";
    assert.deepEqual(listed.map((s) => s.id).sort(), [...saved.keys()].filter((n) => n.endsWith(".json")).map((n) => n.replace(".json", "")).concat([id, beside, aged[40], aged[6]]).sort());
    assert_kept(dir, saved);

    const record = record_of(dir, id);
    const kept = record.summary.duration_secs;
    assert.equal(record.summary.started_at, Number(older.id));
    assert.ok(kept >= at_kill - MAX_LOST && kept <= at_kill + 1, `${kept} s kept of ${at_kill} s`);
    const mended = assert_whole(join(dir, `${id}.wav`), "the crashed session's recording");
    assert.ok(mended.data.equals(older.wav.data.subarray(0, mended.stored)), "its own audio from its start");

    for (const name of ["1500000000.journal", "1600000000.live"]) assert.ok(!existsSync(join(dir, name)), `${name} is gone`);
    assert.ok(statSync(join(dir, "1650000000.live")).isDirectory(), "the folder stays");
    for (const [name, to] of Object.entries(links)) assert.equal(readlinkSync(join(dir, name)), join(outside, to), `${name} is still the link`);
    for (const [name, sum] of outside_sums) assert.equal(sha256(join(outside, name)), sum, `outside ${name} is untouched`);
    assert.equal(record_of(dir, beside).has_audio, false, "the leftover under a link's name: saved beside it, its recording a link");

    assert.ok(!existsSync(join(dir, `${aged[40]}.wav`)), "40 days old: past the retention");
    assert.equal(statSync(join(dir, `${aged[6]}.wav`)).mtimeMs, six_days_mtime, "6 days old: kept, its time too");
    const item = new Map(listed.map((s) => [s.id, s]));
    assert.equal(item.get(aged[40]).has_audio, false);
    assert.equal(item.get(aged[6]).has_audio, true);
    await open_history(app);
    await history_rows(app, listed.length);
    console.log(`clock_set_back_then_kill: ${kept.toFixed(2)} s of ${at_kill.toFixed(2)} s kept as ${id}, the older session untouched; ${listed.length} sessions listed, links and their files untouched`);
  });

  test("a session started among the links takes the first second none uses and writes through none", async () => {
    const outside_sums = files_of(outside).map((name) => [name, sha256(join(outside, name))]);
    await start_listening(app);
    await burst(app, said);
    await app.click("overlay", "End session");
    const T = next_at();
    assert.ok(await eventually(() => existsSync(join(dir, `${T + 5}.json`))), "saved as the first free second");
    set_clock("");
    assert.equal(record_of(dir, String(T + 5)).summary.started_at, T);
    assert_whole(join(dir, `${T + 5}.wav`), "its own recording");
    for (const [name, sum] of outside_sums) assert.equal(sha256(join(outside, name)), sum, `outside ${name} is untouched`);
    for (let k = 0; k < 5; k++) assert.ok(lstatSync(join(dir, files_of(dir).find((f) => f.startsWith(`${T + k}.`)))).isSymbolicLink());
  });

  test("a 90-minute leftover at the start becomes its record before the history lists", async () => {
    await app.quit();
    const before_sums = sums_of(dir);
    const left = long_leftover(90, 1700000000);
    writeFileSync(join(dir, "1700000000.live"), left.head);
    writeFileSync(join(dir, "1700000000.journal"), left.journal);
    const start_ms = await start_app();
    const listed = await ipc(app, "list_sessions");
    const item = listed.find((s) => s.id === "1700000000");
    assert.ok(item, "listed");
    assert.ok(Math.abs(item.duration_secs - left.elapsed) < 1e-6, `${item.duration_secs} s`);
    assert.equal(record_of(dir, "1700000000").words.length, left.words);
    assert_kept(dir, before_sums);
    assert.ok(!listed.some((s) => s.id === "1650000000"), "the folder of a leftover's name is still no session");
    assert.ok(statSync(join(dir, "1650000000.live")).isDirectory());
    console.log(`start_with_90min_leftover_ms=${start_ms.toFixed(0)} fresh_start_ms=${fresh_start_ms.toFixed(0)} ratio=${(start_ms / fresh_start_ms).toFixed(2)}`);
  });
});

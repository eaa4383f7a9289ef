// The report of a long saved session in the real program, against a short one in the same run,
// with the end-to-end suite's local-mode build (bench/report/run starts it through scripts/test-e2e).
// For each variant and session: the session's record and recording are written into a fresh data
// folder, the program starts, the main window shows the history, and then
//   report_content_ms     from the click on the session's row to the report's content in the page
//   report_max_stall_ms   the longest gap between animation frames in the 10 s after that click
//   playback_start_ms     from the click on play to the playhead moving
//   seek_ms               from a click on the last word (while playing) to playback from there
//   report_memory_mb      what the web and network processes hold more (PSS), 20 s after the report
//                         opened, than before the click
//   stop_peak_anon_mb     how much lirra's anonymous memory (RssAnon) rose at most while a live
//                         session of the same length was stopped and saved, with the main window on
//                         the report (which then shows the new session)
// Sessions: "long", 90 minutes (5,400 s recording, 13,000 words) and "short", 3 minutes (400 words).
// The live session runs in local mode (no transcription, so its record holds no words), its audio
// fed to the microphone at FEED_SPEED times real time.
// Variants: "new" (this build) and, when LIRRA_BENCH_BASELINE_APP names another local-mode build,
// "baseline". Ratios are long / short of the same variant, and new / baseline for the long session.
import { spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, sleep } from "../../tests/e2e/app.mjs";
import { Mic } from "../../tests/e2e/mic.mjs";
import { MIC_CHANNELS, MIC_RATE } from "../../tests/e2e/speech.mjs";
import { app_env } from "../../tests/e2e/standins.mjs";

const env = process.env;
const tmp = env.LIRRA_E2E_TMP;
const SESSIONS = [
  { name: "short", seconds: 180, words: 400 },
  { name: "long", seconds: 5400, words: 13000 },
];
const variants = [{ name: "new", binary: env.LIRRA_E2E_APP_LOCAL }];
if (env.LIRRA_BENCH_BASELINE_APP) variants.push({ name: "baseline", binary: env.LIRRA_BENCH_BASELINE_APP });
const STARTED_AT = 1_700_000_000;
const FEED_SPEED = Number(env.LIRRA_BENCH_FEED_SPEED ?? 30);

// A record as the program saves it: words spread over the session, a timeline point per 96 ms.
function record_json(s) {
  const vocabulary = "so the rollout is basically split into two phases and the second one depends on QA".split(" ");
  const words = [];
  for (let i = 0; i < s.words; i++) {
    const start = Math.round(((i * (s.seconds - 2)) / s.words + 1) * 100) / 100;
    const filler = i % 29 === 7;
    const w = filler ? "um" : vocabulary[i % vocabulary.length];
    words.push({ word: w, text: i % 17 === 16 ? `${w}.` : w, start, end: Math.round((start + 0.3) * 100) / 100, filler });
  }
  const timeline = [];
  for (let t = 0; t < s.seconds; t += 0.096) {
    const speech = Math.sin(0.9 * t) > -0.6;
    timeline.push({ t: Math.round(t * 100) / 100, db: speech ? Math.round(-32 + 6 * Math.sin(3.1 * t)) : -58, speech, pitch: speech ? 150 : null });
  }
  const fillers = words.filter((w) => w.filler).length;
  return JSON.stringify({
    version: 1,
    id: String(STARTED_AT),
    title: `${s.name} call`,
    transcribed: true,
    has_audio: true,
    summary: {
      started_at: STARTED_AT,
      duration_secs: s.seconds,
      talk_secs: s.seconds * 0.8,
      words: s.words - fillers,
      fillers,
      fillers_per_min: fillers / (s.seconds * 0.8 / 60),
      avg_wpm: 145,
      pitch_spread: 3.1,
    },
    words,
    timeline,
  });
}

// The recording as the program writes it (16 kHz mono 16-bit), a voice-like buzz in bursts.
function wav(seconds) {
  const rate = 16000;
  const samples = seconds * rate;
  const b = Buffer.alloc(44 + samples * 2);
  b.write("RIFF", 0, "ascii");
  b.writeUInt32LE(36 + samples * 2, 4);
  b.write("WAVEfmt ", 8, "ascii");
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36, "ascii");
  b.writeUInt32LE(samples * 2, 40);
  const period = rate * 4; // four seconds of samples, repeated
  const one = new Int16Array(period);
  for (let n = 0; n < period; n++) {
    const s = n / rate;
    one[n] = Math.trunc(Math.max(0, Math.sin(2 * Math.PI * 4 * s)) * Math.sin(2 * Math.PI * 150 * s) * 6000);
  }
  const pcm = Buffer.from(one.buffer);
  for (let at = 44; at < b.length; at += pcm.length) pcm.copy(b, at, 0, Math.min(pcm.length, b.length - at));
  return b;
}

function session_files(s) {
  const dir = join(tmp, "report-bench", s.name);
  if (!existsSync(join(dir, "done"))) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "record.json"), record_json(s));
    writeFileSync(join(dir, "recording.wav"), wav(s.seconds));
    writeFileSync(join(dir, "done"), "");
  }
  return dir;
}

// PSS of the web views' processes, in MB: { web, network }.
function web_pss_mb(app) {
  const out = { web: 0, network: 0 };
  for (const p of app.tree()) {
    const kind = /^WebKitWebProc/.test(p.name) ? "web" : /^WebKitNetwork/.test(p.name) ? "network" : null;
    if (!kind) continue;
    try {
      out[kind] += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p.pid}/smaps_rollup`, "utf8"))?.[1] ?? 0) / 1024;
    } catch {
      // gone
    }
  }
  return out;
}

// In the main page: the click's time, the moment the report's content is in, the frame gaps.
const WATCH_REPORT = `
  const w = (window.__bench = { click: 0, content: 0, gaps: [] });
  addEventListener("click", (e) => { if (!w.click) w.click = e.timeStamp; }, true);
  new MutationObserver((_, o) => {
    if (w.click && document.querySelector(".card.playback") && document.querySelector(".stat")) { w.content = performance.now(); o.disconnect(); }
  }).observe(document.body, { childList: true, subtree: true });
  let last = 0;
  const frame = (now) => {
    if (w.click && now - w.click > 10000) return;
    if (last && w.click) w.gaps.push(now - last);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;`;

// From a click on `selector`: the first frame in which the playhead moves on (from where it was,
// or, with `from`, from the strip position it must first have jumped to).
const WATCH_PLAYHEAD = (selector, from) => `
  const x = () => Number(document.querySelector(".strip .playhead").getAttribute("x"));
  const w = (window.__move = { click: 0, moved: 0 });
  const start = x();
  let reached = ${from === null ? "null" : "undefined"};
  const on_click = (e) => {
    if (!e.target.closest(${JSON.stringify(selector)})) return;
    w.click = e.timeStamp;
    removeEventListener("click", on_click, true);
  };
  addEventListener("click", on_click, true);
  const frame = () => {
    if (w.click) {
      const now = x();
      if (reached === undefined && now >= ${from ?? 0} - 0.5 && now < ${from ?? 0} + 4) reached = now;
      else if (reached === null && now > start + 1e-6) { w.moved = performance.now(); return; }
      else if (reached !== undefined && reached !== null && now > reached + 1e-6) { w.moved = performance.now(); return; }
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;`;

// Something recording the null sink's monitor, as the end-to-end suite's playback check does: with
// nobody listening, the null sink takes its streams' audio in bursts of up to a second, so the web
// view's audio clock, and the playhead with it, moves in jumps. A sound card takes it steadily.
function listener() {
  const rec = spawn("parec", ["-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
    "--latency-msec=20"], { stdio: ["ignore", "ignore", "inherit"] });
  return () => rec.kill("SIGKILL");
}

async function one(variant, s) {
  const data_home = join(tmp, `report-${variant.name}-${s.name}`);
  const sessions = join(data_home, "ca.ostrel.lirra", "sessions");
  mkdirSync(sessions, { recursive: true });
  const files = session_files(s);
  copyFileSync(join(files, "record.json"), join(sessions, `${STARTED_AT}.json`));
  copyFileSync(join(files, "recording.wav"), join(sessions, `${STARTED_AT}.wav`));
  const app = await App.start({
    binary: variant.binary,
    cwd: tmp,
    env: app_env({ data_home, certificate: { file: "/dev/null" }, backend_origin: "http://127.0.0.1:9" }),
  });
  const stop_listening = listener();
  try {
    await app.run("overlay", `return fetch("ipc://localhost/open_main", { method: "POST",
      headers: { "Content-Type": "application/json", "Lirra-Window": "overlay" }, body: JSON.stringify({ view: "history" }) }).then((r) => r.status)`);
    const row = `${s.name} call`;
    await app.click("main", "History");
    await app.until("main", `return [...document.querySelectorAll("td.title")].find((e) => e.textContent === ${JSON.stringify(row)})`, {
      timeout: 20000,
      message: "the session in the history",
    });
    await sleep(3000);
    const before_mb = web_pss_mb(app);
    await app.run("main", WATCH_REPORT);
    const cell = await app.until("main", `return [...document.querySelectorAll("td.title")].find((e) => e.textContent === ${JSON.stringify(row)})`);
    await cell.click();
    const opened = performance.now();
    await app.until("main", "return window.__bench.content > 0", { message: "report content" });
    await sleep(Math.max(0, 10500 - (performance.now() - opened)));
    const report = await app.run("main", "const w = window.__bench; return { content: w.content - w.click, stall: Math.max(0, ...w.gaps) }");

    await app.run("main", WATCH_PLAYHEAD("button.play", null));
    await app.click("main", "Play recording");
    await app.until("main", "return window.__move.moved > 0", { message: "playhead moves" });
    const play = await app.run("main", "return window.__move.moved - window.__move.click");

    // The transcript makes a paragraph's words once it is scrolled near: scroll to its end first.
    await app.run("main", "const t = document.querySelector('.transcript'); t.scrollTop = t.scrollHeight; return true");
    await app.until("main", `const p = [...document.querySelectorAll(".transcript-part")].at(-1); const w = p && p.querySelectorAll(".word");
      if (!w || !w.length) return false; w[w.length - 1].setAttribute("data-bench-last", ""); return true`, { message: "the last word" });
    const target = ((s.words - 1) * (s.seconds - 2)) / s.words + 1;
    const x_target = (target / s.seconds) * 700 - 1;
    await app.run("main", WATCH_PLAYHEAD("[data-bench-last]", x_target));
    // The page around it may still move as the paragraph's words come in: aim again until the click lands.
    for (let tries = 0; ; tries++) {
      const last = await app.until("main", `const w = [...document.querySelectorAll(".transcript-part")].at(-1).querySelectorAll(".word");
        const e = w[w.length - 1]; e.setAttribute("data-bench-last", ""); e.scrollIntoView({ block: "center" }); return e`);
      try {
        await last.click();
        break;
      } catch (e) {
        if (tries >= 5) throw e;
        await sleep(200);
      }
    }
    await app.until("main", "return window.__move.moved > 0", { message: "playback from the last word" });
    const seek = await app.run("main", "return window.__move.moved - window.__move.click");

    await sleep(Math.max(0, 20000 - (performance.now() - opened)));
    const after_mb = web_pss_mb(app);
    const web = after_mb.web - before_mb.web;
    const network = after_mb.network - before_mb.network;
    return {
      report_content_ms: report.content,
      report_max_stall_ms: report.stall,
      playback_start_ms: play,
      seek_ms: seek,
      report_memory_mb: web + network,
      web_mb: web,
      network_mb: network,
    };
  } catch (e) {
    // What the page showed, to tell why a step did not come.
    console.error(`${variant.name} ${s.name}: ${await app.run("main", "return document.body.innerText").catch(() => "?")}`);
    throw e;
  } finally {
    stop_listening();
    await app.quit();
  }
}

function rss_anon_mb(pid) {
  try {
    return Number(/^RssAnon:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) / 1024;
  } catch {
    throw new Error(`lirra (${pid}) is gone`);
  }
}

// A live session of `s.seconds` of a tone in bursts, fed fast, then stopped from the overlay while
// lirra's anonymous memory is sampled every 5 ms.
async function stop_peak(variant, s, mic) {
  const data_home = join(tmp, `stop-${variant.name}-${s.name}`);
  const app = await App.start({
    binary: variant.binary,
    cwd: tmp,
    env: app_env({ data_home, certificate: { file: "/dev/null" }, backend_origin: "http://127.0.0.1:9" }),
  });
  try {
    const lirra = app.tree().find((p) => p.name.startsWith("lirra")).pid;
    await app.run("overlay", `return fetch("ipc://localhost/open_main", { method: "POST",
      headers: { "Content-Type": "application/json", "Lirra-Window": "overlay" }, body: JSON.stringify({ view: "report" }) }).then((r) => r.status)`);
    await app.click("overlay", "Start listening");
    await app.button("overlay", "End session");
    const second = Buffer.alloc(MIC_RATE * MIC_CHANNELS * 2);
    for (let i = 0; i < MIC_RATE; i++) {
      const v = Math.round(Math.max(0, Math.sin((2 * Math.PI * 4 * i) / MIC_RATE)) * 8000 * Math.sin((2 * Math.PI * 150 * i) / MIC_RATE));
      for (let c = 0; c < MIC_CHANNELS; c++) second.writeInt16LE(v, (i * MIC_CHANNELS + c) * 2);
    }
    const began = performance.now();
    for (let n = 0; n < s.seconds - 20; n++) {
      await mic.file.write(second);
      const wait = began + ((n + 1) * 1000) / FEED_SPEED - performance.now();
      if (wait > 0) await sleep(wait);
    }
    await sleep(2000);
    const before = rss_anon_mb(lirra);
    let peak = before;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, rss_anon_mb(lirra));
        await sleep(5);
      }
    })();
    await app.click("overlay", "End session");
    await app.button("overlay", "Review"); // saved
    await sleep(15000);
    sampling = false;
    await sampler;
    return { stop_anon_before_mb: before, stop_peak_anon_mb: peak - before };
  } catch (e) {
    for (const f of readdirSync(tmp).filter((n) => n.startsWith("driver-")))
      console.error(`${f}:\n${readFileSync(join(tmp, f), "utf8").split("\n").slice(-40).join("\n")}`);
    throw e;
  } finally {
    await app.quit();
  }
}

const mic = env.LIRRA_BENCH_NO_STOP ? null : await Mic.open(env.LIRRA_E2E_MIC);
// Each figure is the median of LIRRA_BENCH_RUNS (3) runs, the variants and sessions taking turns in
// each, so that a slow moment of the machine or a late garbage collection weighs on one run only.
const runs = Math.max(1, Number(env.LIRRA_BENCH_RUNS ?? 3));
const results = {};
// LIRRA_BENCH_SESSIONS="short" runs only those sessions (the ratios then need both).
const sessions = env.LIRRA_BENCH_SESSIONS ? SESSIONS.filter((s) => env.LIRRA_BENCH_SESSIONS.includes(s.name)) : SESSIONS;
for (let run = 1; run <= runs; run++)
  for (const v of variants)
    for (const s of sessions) {
      // A step that never comes (an older build's playback of a long recording) leaves that run's
      // figures out; the others go on.
      const got = {};
      const steps = [["report", () => one(v, s)]];
      if (mic) steps.push(["stop", () => stop_peak(v, s, mic)]);
      for (const [name, step] of steps) {
        try {
          Object.assign(got, await step());
        } catch (e) {
          console.log(`run ${run} ${v.name} ${s.name}: ${name} failed: ${String(e.message ?? e).split("\n")[0]}`);
        }
      }
      console.log(`run ${run} ${v.name} ${s.name}: ${JSON.stringify(got)}`);
      results[`${v.name}.${s.name}`] ??= {};
      for (const [m, x] of Object.entries(got)) (results[`${v.name}.${s.name}`][m] ??= []).push(x);
    }
await mic?.close();

const median = (xs) => {
  const o = [...xs].sort((a, b) => a - b);
  return o.length % 2 ? o[(o.length - 1) / 2] : (o[o.length / 2 - 1] + o[o.length / 2]) / 2;
};
const metrics = ["report_content_ms", "report_max_stall_ms", "playback_start_ms", "seek_ms", "report_memory_mb"];
if (mic) metrics.push("stop_peak_anon_mb");
const fmt = (v) => (Math.abs(v) >= 100 ? v.toFixed(0) : v.toFixed(1));
const range = (xs) => (xs.length > 1 ? ` (${fmt(Math.min(...xs))}..${fmt(Math.max(...xs))})` : "");
for (const v of variants) {
  const long = results[`${v.name}.long`];
  const short = results[`${v.name}.short`];
  if (!long || !short) continue; // a session left out with LIRRA_BENCH_SESSIONS
  console.log(`== ${v.name}${runs > 1 ? `, medians of ${runs} runs (range)` : ""}`);
  const shown = (xs) => (xs?.length ? `${fmt(median(xs))}${range(xs)}` : "none");
  for (const m of metrics) {
    const l = long[m]?.length ? median(long[m]) : NaN;
    const sh = short[m]?.length ? median(short[m]) : NaN;
    const base = results["baseline.long"]?.[m];
    const vs = v.name !== "baseline" && base?.length ? ` new/baseline=${(l / median(base)).toFixed(2)}` : "";
    console.log(`${m}=${shown(long[m])} short=${shown(short[m])} long/short=${(l / Math.max(sh, 0.1)).toFixed(2)}${vs}`);
  }
}

// Long-session benchmark of the web interface, in Debian's Chromium through Playwright.
//
// Builds the page, serves it with Vite's preview server and loads it with a stand-in shell whose
// commands answer from generated data (the page object the native shell injects, plus `fetch` answering
// the ipc:// command channel), so the real command path runs with sessions of any size. Prints:
//   playback_long_task_ms   the longest main-thread task during 10 s of playback of a 5400 s session
//                           (13,500 words, 56,000 timeline points); the baseline plays a 400-word one
//   playback_max_frame_ms   the longest gap between two animation frames over the same 10 s
//   history_2000_ms         the time from the list's arrival until 2,000 history rows are in the page
//                           (the interface's own work, median of 5); the baseline lists 20
//   history_2000_laid_out_ms the same until the browser has also laid the rows out
// Long tasks are the browser's own (50 ms and more); 0 means none. Run: node bench/ui/bench.mjs
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "node:net";

const ui_dir = fileURLToPath(new URL("../../ui/", import.meta.url));
const require = createRequire(join(ui_dir, "package.json"));
const { chromium } = require("@playwright/test");
const vite = await import(require.resolve("vite"));

const playback_seconds = 10;
const history_rounds = 5;

function free_port() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Runs inside the page before its own script: the stand-in shell and the generated sessions.
function stand_in_shell() {
  const words_per_second = 2.5;
  const fillers = ["um", "uh"];
  const vocabulary =
    "so the rollout is basically split into two phases and the second one depends on QA which honestly we have not scoped yet".split(" ");

  function detail(id, word_count, timeline_points) {
    const duration = word_count / words_per_second;
    const words = [];
    for (let i = 0; i < word_count; i++) {
      const start = i / words_per_second;
      const filler = i % 29 === 7;
      const w = filler ? fillers[i % 2] : vocabulary[i % vocabulary.length];
      const text = !filler && i % 17 === 16 ? `${w}.` : w;
      words.push({ word: w, text, start, end: start + 0.3, filler });
    }
    const timeline = [];
    for (let k = 0; k < timeline_points; k++) {
      const t = Math.round(((k * duration) / timeline_points) * 100) / 100;
      const speech = Math.sin(0.9 * t) > -0.6;
      timeline.push({ t, db: speech ? Math.round(-32 + 6 * Math.sin(3.1 * t)) : -58, speech, pitch: speech ? 150 : null });
    }
    const summary = {
      started_at: 1_700_000_000,
      duration_secs: duration,
      talk_secs: duration * 0.8,
      words: word_count,
      fillers: words.filter((w) => w.filler).length,
      fillers_per_min: 1.2,
      avg_wpm: 150,
      pitch_spread: 3.1,
    };
    const record = { version: 1, id, title: "Long call", transcribed: true, has_audio: true, summary, words, timeline };
    const tips = [
      { title: "Cut fillers", detail: "d", at: 12 },
      { title: "Slow down", detail: "d", at: duration / 2 },
      { title: "Land it", detail: "d", at: duration - 30 },
    ];
    return { record, insights: { score: 74, tips, strengths: ["Good pitch variation, not monotone."] }, previous_score: 70 };
  }

  function session_list(n) {
    const now = Math.floor(Date.now() / 1000);
    return Array.from({ length: n }, (_, i) => {
      const started_at = now - 3600 - i * 40_000;
      return {
        id: String(started_at),
        title: i % 3 === 0 ? null : `Session ${i}`,
        started_at,
        duration_secs: 600 + (i % 50) * 30,
        talk_secs: 300 + (i % 40) * 20,
        avg_wpm: i % 7 === 0 ? null : 130 + (i % 40),
        fillers: i % 30,
        fillers_per_min: (i % 30) / 5,
        score: i % 5 === 0 ? null : 60 + (i % 35),
        has_audio: true,
      };
    });
  }

  // 20 s of a 200 Hz tone: enough to play for the whole measurement.
  function recording() {
    const rate = 8000;
    const samples = rate * 20;
    const bytes = new ArrayBuffer(44 + samples * 2);
    const v = new DataView(bytes);
    const text = (at, s) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
    text(0, "RIFF");
    v.setUint32(4, 36 + samples * 2, true);
    text(8, "WAVEfmt ");
    v.setUint32(16, 16, true);
    v.setUint16(20, 1, true);
    v.setUint16(22, 1, true);
    v.setUint32(24, rate, true);
    v.setUint32(28, rate * 2, true);
    v.setUint16(32, 2, true);
    v.setUint16(34, 16, true);
    text(36, "data");
    v.setUint32(40, samples * 2, true);
    for (let n = 0; n < samples; n++) v.setInt16(44 + n * 2, Math.round(Math.sin((2 * Math.PI * 200 * n) / rate) * 2000), true);
    return bytes;
  }

  const details = { long: detail("long", 13_500, 56_000), short: detail("short", 400, 1_660) };
  const bench = (window.__bench = { list: [], list_answered_at: 0, lists: { 20: session_list(20), 2000: session_list(2000) } });
  const wav = recording();

  window.__LIRRA__ = { label: "main", version: "0.1.2" };
  const page_fetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = String(input);
    // The recording streams in byte ranges, as the shell serves it.
    if (url.startsWith("lirra://localhost/media/")) {
      const [, first, last] = /bytes=(\d+)-(\d+)/.exec(init?.headers?.Range ?? "") ?? [0, 0, wav.byteLength - 1];
      const end = Math.min(Number(last), wav.byteLength - 1);
      if (Number(first) >= wav.byteLength) return new Response("", { status: 416, headers: { "Content-Range": `bytes */${wav.byteLength}` } });
      return new Response(wav.slice(Number(first), end + 1), {
        status: 206,
        headers: { "Content-Range": `bytes ${first}-${end}/${wav.byteLength}` },
      });
    }
    if (!url.startsWith("ipc://localhost/")) return page_fetch(input, init);
    const cmd = url.slice("ipc://localhost/".length);
    const args = JSON.parse(init?.body ?? "{}");
    const json = (value) => new Response(JSON.stringify(value), { headers: { "Content-Type": "application/json" } });
    switch (cmd) {
      case "list_sessions":
        bench.list_answered_at = performance.now();
        return json(bench.list);
      case "get_session":
        return json(details[args.id] ?? details.short);
      case "read_recording":
        return new Response(wav.slice(0), { headers: { "Content-Type": "application/octet-stream" } });
      case "get_settings":
        return json(null);
      default:
        return json(null);
    }
  };
}

async function measure_playback(page, id) {
  await page.evaluate((id) => window.__lirra_dispatch("lirra://navigate", { view: "report", id }), id);
  await page.locator(".transcript .word").first().waitFor();
  await page.waitForFunction(() => document.querySelector(".transport .play:not(:disabled)") !== null);
  await page.waitForTimeout(1500);
  await page.evaluate(() => {
    const seen = (window.__seen = { long_task: 0, long_tasks: 0, frame_gap: 0, last: 0, stop: false });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        seen.long_task = Math.max(seen.long_task, entry.duration);
        seen.long_tasks += 1;
      }
    }).observe({ type: "longtask" });
    const frame = (now) => {
      if (seen.last) seen.frame_gap = Math.max(seen.frame_gap, now - seen.last);
      seen.last = now;
      if (!seen.stop) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await page.getByRole("button", { name: "Play recording" }).click();
  await page.getByRole("button", { name: "Pause recording" }).waitFor();
  await page.waitForTimeout(playback_seconds * 1000);
  const result = await page.evaluate(() => {
    window.__seen.stop = true;
    const time = document.querySelector(".transport .tabular").textContent;
    return { long_task: window.__seen.long_task, long_tasks: window.__seen.long_tasks, frame_gap: window.__seen.frame_gap, time };
  });
  await page.getByRole("button", { name: "Pause recording" }).click();
  if (result.time.startsWith("00:00 ")) throw new Error(`playback did not advance (${result.time})`);
  return result;
}

async function measure_history(page, n) {
  const rendered = [];
  const laid_out = [];
  for (let round = 0; round < history_rounds; round++) {
    // From the empty list to n rows: the whole table is built each round.
    await page.evaluate(() => {
      window.__bench.list = [];
      window.__lirra_dispatch("lirra://sessions-changed", null);
    });
    await page.getByText("No sessions yet").waitFor();
    const [render, layout] = await page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (document.querySelectorAll(".history-table tbody tr").length !== n) return;
            observer.disconnect();
            const in_page = performance.now();
            void document.body.offsetHeight;
            resolve([in_page - window.__bench.list_answered_at, performance.now() - window.__bench.list_answered_at]);
          });
          observer.observe(document.body, { childList: true, subtree: true });
          window.__bench.list = window.__bench.lists[n];
          window.__lirra_dispatch("lirra://sessions-changed", null);
        }),
      n,
    );
    rendered.push(render);
    laid_out.push(layout);
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { rendered: median(rendered), laid_out: median(laid_out) };
}

// A build without the backend (local mode): nobody needs to sign in, and nothing leaves the page.
process.env.LIRRA_BACKEND_URL = "";
process.env.LIRRA_BACKEND_ANON_KEY = "";
const out_dir = mkdtempSync(join(tmpdir(), "lirra-ui-bench-"));
let server = null;
let browser = null;
try {
  const config = { root: ui_dir, configFile: join(ui_dir, "vite.config.ts"), logLevel: "warn", build: { outDir: out_dir } };
  await vite.build(config);
  const port = await free_port();
  server = await vite.preview({ ...config, preview: { host: "127.0.0.1", port, strictPort: true } });
  // Launched as the UI suite launches it, and allowed to play without a click.
  const launch = JSON.parse(readFileSync(join(ui_dir, "e2e", "chromium.json"), "utf8"));
  browser = await chromium.launch({ ...launch, args: [...launch.args, "--autoplay-policy=no-user-gesture-required"] });
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.addInitScript(stand_in_shell);
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.locator(".topbar").waitFor();

  const short = await measure_playback(page, "short");
  const long = await measure_playback(page, "long");
  await page.evaluate(() => window.__lirra_dispatch("lirra://navigate", { view: "history", id: null }));
  const rows_20 = await measure_history(page, 20);
  const rows_2000 = await measure_history(page, 2000);

  const ms = (v) => Math.round(v);
  console.log(`playback_long_task_ms=${ms(long.long_task)} (baseline ${ms(short.long_task)})`);
  console.log(`playback_long_tasks=${long.long_tasks} (baseline ${short.long_tasks})`);
  console.log(`playback_max_frame_ms=${ms(long.frame_gap)} (baseline ${ms(short.frame_gap)})`);
  console.log(`history_2000_ms=${ms(rows_2000.rendered)} (baseline ${ms(rows_20.rendered)})`);
  console.log(`history_2000_laid_out_ms=${ms(rows_2000.laid_out)} (baseline ${ms(rows_20.laid_out)})`);
} finally {
  await browser?.close();
  await server?.close();
  rmSync(out_dir, { recursive: true, force: true });
}

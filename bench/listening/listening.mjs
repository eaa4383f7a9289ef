// The overlay's CPU cost while listening, against the idle overlay and against other variants of
// the program, measured in one run with the end-to-end suite's builds and stand-ins (bench/listening/run
// starts it through scripts/test-e2e).
//
// Each variant (below) runs ROUNDS times, interleaved (A B, B A, ...): start the program, sign in,
// hide the main window, then
//   idle:      IDLE_SECS with the idle bar, SETTLE_SECS after the main window hid;
//   listening: LISTEN_SECS of a live session with the talk fed to the microphone, bar collapsed;
//   panel:     PANEL_SECS more with the live panel open (transcript and pitch line).
// For each: CPU of all the program's processes (percent of one core, from /proc, by process and
// by thread) and the frames the overlay window draws per second (X damage events).
//
// Variants: "tuned" (the program as built, on X11), "mutter" (the same in a GNOME session: mutter
// nested on the same Xvfb, both windows through its Xwayland; tests/e2e/desktops.mjs) and, when
// LIRRA_BENCH_BASELINE_APP names another build (compiled against the same stand-in ports, e.g. by
// scripts/test-e2e in an older checkout), "baseline" and "baseline_mutter", that build on each.
// Named in LIRRA_BENCH_VARIANTS only: "untuned" (LIRRA_NO_RENDER_TUNING=1: WebKit's and Mesa's
// rendering defaults); "tried" with LIRRA_BENCH_TRY_ENV.
import { join } from "node:path";
import { App, cpu_list, cpu_usage, sleep, x_close, x_frames, x_window } from "../../tests/e2e/app.mjs";
import { Backend } from "../../tests/e2e/backend.mjs";
import { Mic } from "../../tests/e2e/mic.mjs";
import { mic_bytes, render_talk } from "../../tests/e2e/speech.mjs";
import { SpeechService } from "../../tests/e2e/speech_service.mjs";
import { app_env, make_certificate } from "../../tests/e2e/standins.mjs";
import { execFileSync } from "node:child_process";
import { Mutter } from "../../tests/e2e/desktops.mjs";

const env = process.env;
const number = (name, fallback) => Number(env[name] ?? fallback);
const ROUNDS = number("LIRRA_BENCH_ROUNDS", 2);
const IDLE_SECS = number("LIRRA_BENCH_IDLE_SECS", 30);
// After the main window hides, its page and the web processes settle for about 15 s (collections,
// cache trims); the idle figure is taken after that.
const SETTLE_SECS = number("LIRRA_BENCH_SETTLE_SECS", 15);
const LISTEN_SECS = number("LIRRA_BENCH_LISTEN_SECS", 30);
const PANEL_SECS = number("LIRRA_BENCH_PANEL_SECS", 10);
const tmp = env.LIRRA_E2E_TMP;

const variants = [
  { name: "tuned", binary: env.LIRRA_E2E_APP, env: {} },
  { name: "mutter", binary: env.LIRRA_E2E_APP, env: {}, desktop: "mutter" },
];
if (env.LIRRA_BENCH_BASELINE_APP)
  variants.push(
    { name: "baseline", binary: env.LIRRA_BENCH_BASELINE_APP, env: {} },
    { name: "baseline_mutter", binary: env.LIRRA_BENCH_BASELINE_APP, env: {}, desktop: "mutter" },
  );
const optional = [{ name: "untuned", binary: env.LIRRA_E2E_APP, env: { LIRRA_NO_RENDER_TUNING: "1" } }];
// LIRRA_BENCH_TRY_ENV="NAME=value NAME=value" adds the program as built with those variables: "tried".
if (env.LIRRA_BENCH_TRY_ENV)
  variants.push({
    name: "tried",
    binary: env.LIRRA_E2E_APP,
    env: Object.fromEntries(env.LIRRA_BENCH_TRY_ENV.split(/\s+/).filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)])),
  });
// LIRRA_BENCH_VARIANTS="tuned baseline" runs only those (the first is the one reported).
if (env.LIRRA_BENCH_VARIANTS) {
  const wanted = env.LIRRA_BENCH_VARIANTS.split(/[\s,]+/).filter(Boolean);
  const known = [...variants, ...optional];
  variants.splice(0, variants.length, ...wanted.map((n) => known.find((v) => v.name === n) ?? fail(`no variant ${n}`)));
}
function fail(message) {
  throw new Error(message);
}

// CPU and frame rate over `secs`.
async function measure(app, secs) {
  const frames = x_frames("overlay", secs);
  const before = app.cpu_sample();
  await sleep(secs * 1000);
  const cpu = cpu_usage(before, app.cpu_sample());
  return { ...cpu, fps: (await frames) / secs };
}

async function one_run(variant, index, context) {
  if (variant.desktop !== "mutter") return on_desktop(variant, index, context, {});
  const mutter = await Mutter.start({ runtime: env.XDG_RUNTIME_DIR, tmp, index, name: "lirra-bench" });
  try {
    return await mutter.with_x(() => on_desktop(variant, index, context, mutter.env));
  } finally {
    await mutter.stop();
  }
}

async function on_desktop(variant, index, { tls, backend_origin, mic, talk_mic }, desktop_env) {
  const data_home = join(tmp, `data-${index}`);
  const app = await App.start({
    binary: variant.binary,
    cwd: tmp,
    env: { ...app_env({ data_home, certificate: tls, backend_origin }), ...desktop_env, ...variant.env },
  });
  const feeding = new AbortController();
  let fed = Promise.resolve();
  try {
    await app.sign_in();
    await app.button("overlay", "Start listening");
    x_close("main");
    for (let i = 0; i < 50 && x_window("main").viewable; i++) await sleep(100);
    execFileSync("xdotool", ["mousemove", "--sync", "5", "5"]);
    await sleep(SETTLE_SECS * 1000);
    const idle = await measure(app, IDLE_SECS);

    await app.click("overlay", "Start listening");
    await app.button("overlay", "End session");
    fed = (async () => {
      while (!feeding.signal.aborted) await mic.play(talk_mic, feeding.signal);
    })();
    await app.until("overlay", "return document.querySelector('.pace-marker')", { timeout: 30000, message: "pace shown" });
    const listening = await measure(app, LISTEN_SECS);
    await app.click("overlay", "Expand panel");
    await app.until("overlay", "return document.querySelector('.transcript-text')");
    await sleep(1000);
    const panel = await measure(app, PANEL_SECS);
    feeding.abort();
    await fed;
    await app.click("overlay", "End & review");
    await app.until("overlay", "return document.body.innerText.includes('Session saved')", { timeout: 20000 });
    return { idle, listening, panel };
  } finally {
    feeding.abort();
    await fed.catch(() => {});
    await app.quit();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const range = (xs) => `${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}`;

// Median percent of each name over the runs (a name missing from a run counts 0 there).
function median_list(lists) {
  const names = new Set(lists.flatMap((l) => l.map((e) => e.name)));
  return [...names]
    .map((name) => ({ name, percent: median(lists.map((l) => l.find((e) => e.name === name)?.percent ?? 0)) }))
    .sort((a, b) => b.percent - a.percent);
}

function report(name, results) {
  const part = (key) => {
    const runs = results.map((r) => r[key]);
    const cpu = runs.map((r) => r.percent);
    return {
      cpu: median(cpu),
      line: `${key}: ${median(cpu).toFixed(1)} % (${range(cpu)}), ${median(runs.map((r) => r.fps)).toFixed(1)} frames/s`,
      by_process: cpu_list(median_list(runs.map((r) => r.by_process))),
      by_thread: cpu_list(median_list(runs.map((r) => r.by_thread)).filter((t) => t.percent >= 0.3)),
    };
  };
  console.log(`\n== ${name} (${results.length} runs; median percent of one core, range)`);
  const parts = { idle: part("idle"), listening: part("listening"), panel: part("panel") };
  for (const p of Object.values(parts)) {
    console.log(`  ${p.line}`);
    console.log(`    by process: ${p.by_process}`);
    console.log(`    by thread:  ${p.by_thread}`);
  }
  return parts;
}

const talk = render_talk(env.LIRRA_E2E_CACHE);
const talk_mic = mic_bytes(talk.pcm16k);
const tls = make_certificate(join(tmp, "tls"));
const backend = new Backend({ port: Number(env.LIRRA_E2E_BACKEND_PORT) });
const speech = new SpeechService({ port: Number(env.LIRRA_E2E_SPEECH_PORT), cert: tls.cert, key: tls.key, talk });
await backend.start();
await speech.start();
const mic = await Mic.open(env.LIRRA_E2E_MIC);
const context = { tls, backend_origin: `http://127.0.0.1:${env.LIRRA_E2E_BACKEND_PORT}`, mic, talk_mic };

const results = new Map(variants.map((v) => [v.name, []]));
let index = 0;
try {
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 ? [...variants].reverse() : variants;
    for (const v of order) {
      const r = await one_run(v, index++, context);
      results.get(v.name).push(r);
      console.log(
        `run ${index} ${v.name}: idle ${r.idle.percent.toFixed(1)} %, listening ${r.listening.percent.toFixed(1)} % ` +
          `at ${r.listening.fps.toFixed(1)} frames/s, panel ${r.panel.percent.toFixed(1)} % at ${r.panel.fps.toFixed(1)} frames/s`,
      );
    }
  }
} finally {
  await mic.close();
  await speech.stop();
  await backend.stop();
}

const summary = Object.fromEntries(variants.map((v) => [v.name, report(v.name, results.get(v.name))]));
const first = summary[variants[0].name];
const pct = (x) => x.toFixed(2);
console.log("");
console.log(`idle_cpu_percent=${pct(first.idle.cpu)}`);
console.log(`listening_cpu_percent=${pct(first.listening.cpu)}`);
console.log(`listening_cpu_ratio_to_idle=${(first.listening.cpu / first.idle.cpu).toFixed(2)}`);
// Each variant of this build against the older build on the same desktop, in the same run.
const pairs = [
  ["tuned", "baseline"],
  ["mutter", "baseline_mutter"],
];
for (const [mine, theirs] of pairs) {
  if (!summary[mine] || !summary[theirs]) continue;
  for (const part of ["idle", "listening", "panel"])
    console.log(
      `${part}_cpu_ratio_${mine}_to_${theirs}=${(summary[mine][part].cpu / summary[theirs][part].cpu).toFixed(2)} ` +
        `(${mine} ${pct(summary[mine][part].cpu)} %, ${theirs} ${pct(summary[theirs][part].cpu)} %)`,
    );
}
for (const v of variants.slice(1))
  console.log(
    `listening_cpu_ratio_to_${v.name}=${(first.listening.cpu / summary[v.name].listening.cpu).toFixed(2)} ` +
      `(${v.name} ${pct(summary[v.name].listening.cpu)} %)`,
  );

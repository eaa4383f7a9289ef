// The overlay's window where it is cut to what its page draws (any X display): on X11 with a window
// manager (mutter on an Xvfb of its own) and through Xwayland in a GNOME session (mutter nested).
// Whatever hit rectangles the page reports, the window covers what the page draws and takes input
// only within them; a move the window manager makes holds through every later cut; and in every
// state of the bar the screen shows what the page's whole window shows there.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { constants, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { open } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, HANG_MS, eventually, sleep, x_window } from "./app.mjs";
import { Mutter, X11Wm } from "./desktops.mjs";
import { png } from "./png.mjs";
import { HOOK_CLOCK, clock_reaches } from "./session_checks.mjs";

const env = process.env;
const tmp = env.LIRRA_E2E_TMP;
const artifacts = env.LIRRA_E2E_ARTIFACTS;
const PAGE = { w: 760, h: 400 };
// The bar's and the panel's shadow (0 10px 30px): 30 px of blur, a Gaussian of 15 px deviation
// seen out to three, 10 px lower.
const SHADOW = { left: 45, top: 35, right: 45, bottom: 55 };

// In the overlay's page: what it last told of its rectangles and drawing (the command's body), the
// program's events held back while `__frozen`, and the window's own command channel.
const HOOKS = `if (!window.__cut_hooks) {
    window.__cut_hooks = true;
    const fetch_ = window.fetch;
    window.__send_rects = (body) => fetch_("ipc://localhost/set_hit_rects", {
      method: "POST", headers: { "Content-Type": "application/json", "Lirra-Window": "overlay" }, body,
    }).then((r) => r.ok);
    window.fetch = (url, init) => {
      if (String(url) === "ipc://localhost/set_hit_rects") window.__last_report = init.body;
      return fetch_(url, init);
    };
    const dispatch = window.__lirra_dispatch;
    window.__lirra_dispatch = (event, payload) => (window.__frozen ? undefined : dispatch(event, payload));
  }
  return true;`;

// The X box of the window, in the page's pixels, and where the page's top-left corner stands on
// screen (the window shows its document scrolled to the part it shows).
async function view(app) {
  const [sx, sy] = await app.run("overlay", "return [scrollX, scrollY]");
  const w = x_window("overlay");
  return { x: w.x - sx, y: w.y - sy, part: { x: sx, y: sy, w: w.w, h: w.h }, input: w.input, id: w.id };
}

// The pixels of the part that a hit rectangle touches (both far edges included), in the part's own
// pixels: what the window's input shape holds of it.
function shape_of(rect, part) {
  if (!(rect.w >= 0 && rect.h >= 0)) return [];
  const x0 = Math.max(Math.floor(rect.x), part.x);
  const y0 = Math.max(Math.floor(rect.y), part.y);
  const x1 = Math.min(Math.floor(rect.x + rect.w), part.x + part.w - 1);
  const y1 = Math.min(Math.floor(rect.y + rect.h), part.y + part.h - 1);
  return x0 <= x1 && y0 <= y1 ? [{ x: x0 - part.x, y: y0 - part.y, w: x1 - x0 + 1, h: y1 - y0 + 1 }] : [];
}

// The microphone hears silence between talk, as a real one does: written at the pace of real audio
// while a session listens (a pipe source clocked by its writer gives nothing otherwise). Answers
// how many seconds of it went into the pipe.
async function feed_silence(fifo, signal) {
  const file = await open(fifo, constants.O_WRONLY | constants.O_NONBLOCK);
  const step = Buffer.alloc((48000 * 2 * 2) / 10);
  let bytes = 0;
  try {
    while (!signal.aborted) {
      bytes += await file.write(step).then(
        (r) => r.bytesWritten,
        (err) => {
          if (err.code !== "EAGAIN") throw err;
          return 0;
        },
      );
      await sleep(100);
    }
  } finally {
    await file.close();
  }
  return bytes / (48000 * 2 * 2);
}

// The smallest box of the page's pixels holding what the parts paint.
function extent(parts) {
  const boxes = parts
    .filter((p) => p.w > 0 && p.h > 0)
    .map((p) => [Math.max(0, Math.floor(p.x)), Math.max(0, Math.floor(p.y)), Math.min(PAGE.w, Math.ceil(p.x + p.w)), Math.min(PAGE.h, Math.ceil(p.y + p.h))]);
  const [x0, y0, x1, y1] = [0, 1, 2, 3].map((i) => (i < 2 ? Math.min : Math.max)(...boxes.map((b) => b[i])));
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

const holds = (outer, inner) =>
  outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w && outer.y + outer.h >= inner.y + inner.h;

const text = (r) => `${r.w} x ${r.h} at (${r.x}, ${r.y})`;

for (const kind of ["x11", "xwayland"]) {
  describe(`the overlay's window on ${kind === "x11" ? "X11 with mutter" : "mutter's Xwayland"}`, () => {
    let desktop;
    let backdrop;
    let app;
    let saved_x;

    before(async () => {
      mkdirSync(artifacts, { recursive: true });
      desktop = await (kind === "x11" ? X11Wm : Mutter).start({ runtime: env.XDG_RUNTIME_DIR, tmp, name: `lirra-cut-${kind}` });
      // The suite's X tools look at this desktop's display.
      saved_x = { DISPLAY: env.DISPLAY, XAUTHORITY: env.XAUTHORITY };
      Object.assign(env, { DISPLAY: desktop.env.DISPLAY, XAUTHORITY: desktop.env.XAUTHORITY });
      // White below the overlay, so that its shadows show.
      backdrop = spawn(env.LIRRA_E2E_X_TOOL, ["backdrop", "ffffff"], { stdio: ["ignore", "pipe", "inherit"] });
      await new Promise((resolve, reject) => {
        backdrop.stdout.once("data", resolve);
        backdrop.once("exit", () => reject(new Error("the backdrop did not show")));
      });
      const data_home = join(tmp, `data-cut-${kind}`);
      mkdirSync(data_home, { recursive: true });
      app = await App.start({
        binary: env.LIRRA_E2E_APP_LOCAL,
        env: { ...env, ...desktop.env, XDG_DATA_HOME: data_home, LIRRA_SHELL_TRACE: "1" },
        cwd: tmp,
      });
      await app.button("overlay", "Start listening");
      await app.run("overlay", HOOKS);
    });
    after(async () => {
      await app?.quit();
      backdrop?.kill();
      Object.assign(env, saved_x);
      for (const [k, v] of Object.entries(saved_x)) if (v === undefined) delete env[k];
      await desktop?.stop();
    });

    // The page's own report, made anew (a notice comes and goes), once the window has followed it.
    async function report_again() {
      await app.run("overlay", "window.__last_report = null; window.__lirra_dispatch('lirra://error', 'A notice'); return true");
      await app.click("overlay", "Dismiss");
      await app.until("overlay", "return !document.querySelector('.notice') && window.__last_report");
      const report = JSON.parse(await app.run("overlay", "return window.__last_report"));
      const wanted = JSON.stringify(extent(report.drawn));
      assert.ok(await eventually(async () => JSON.stringify((await view(app)).part) === wanted), `the window shows ${wanted}`);
      return report;
    }
    const send_rects = (body) => app.run("overlay", "return window.__send_rects(arguments[0])", JSON.stringify(body));

    test("covers the bar and its shadow whatever the hit rectangles, and takes input only within them", async () => {
      const page = await report_again();
      assert.ok(Array.isArray(page.drawn), "the page tells what it draws");
      const bar = await app.run("overlay", "const r = document.querySelector('.bar').getBoundingClientRect(); return { x: r.left + scrollX, y: r.top + scrollY, w: r.width, h: r.height }");
      const left = Math.max(0, Math.floor(bar.x - SHADOW.left));
      const top = Math.max(0, Math.floor(bar.y - SHADOW.top));
      const drawn = {
        x: left,
        y: top,
        w: Math.min(PAGE.w, Math.ceil(bar.x + bar.w + SHADOW.right)) - left,
        h: Math.min(PAGE.h, Math.ceil(bar.y + bar.h + SHADOW.bottom)) - top,
      };
      const at = await view(app);
      console.log(`[ ${kind} ] the bar with its shadow: ${text(drawn)} of the page; the window shows ${text(at.part)}`);
      assert.ok(holds(at.part, drawn), `the window ${text(at.part)} holds the bar and its shadow ${text(drawn)}`);

      const hit = { x: bar.x - 4, y: bar.y - 4, w: bar.w + 8, h: bar.h + 8 };
      const cases = [
        ["a rectangle on part of the bar", [{ x: bar.x + 100, y: bar.y + 10, w: 50, h: 50 }]],
        ["one of negative size", [{ x: bar.x + 100, y: bar.y + 10, w: -50, h: -50 }]],
        ["one more where nothing is drawn", [hit, { x: 300, y: 20, w: 100, h: 100 }]],
        ["none at all", []],
      ];
      for (const [what, rects] of cases) {
        assert.equal(await send_rects({ rects, drawn: page.drawn }), true);
        const wanted = JSON.stringify(rects.flatMap((r) => shape_of(r, at.part)));
        assert.ok(await eventually(() => JSON.stringify(x_window("overlay").input) === wanted), `${what}: input shape ${wanted}`);
        const now = await view(app);
        console.log(`[ ${kind} ] ${what}: the window shows ${text(now.part)}, takes input in ${JSON.stringify(now.input)}`);
        assert.deepEqual(now.part, at.part, `${what}: the window stays cut to what is drawn`);
        assert.deepEqual([now.x, now.y], [at.x, at.y], `${what}: the page stays where it is`);
      }
      // A caller that does not tell what is drawn leaves all of the page shown.
      assert.equal(await send_rects({ rects: [hit] }), true);
      assert.ok(await eventually(async () => (await view(app)).part.h === PAGE.h), "the whole page shown");
      const whole = await view(app);
      assert.deepEqual(whole.part, { x: 0, y: 0, ...PAGE });
      assert.deepEqual([whole.x, whole.y], [at.x, at.y]);
      assert.deepEqual(whole.input, shape_of(hit, whole.part));
      assert.equal(await send_rects(page), true);
      assert.ok(await eventually(async () => JSON.stringify((await view(app)).part) === JSON.stringify(at.part)));
    });

    test("a move the window manager makes holds through later cuts", async () => {
      const at = await view(app);
      // A client's request to move it, which the window manager carries out.
      const log_lines = () => readFileSync(app.log, "utf8").split("\n").filter((l) => l.startsWith("lirra-shell: overlay moved to "));
      const seen = log_lines().length;
      execFileSync("xdotool", ["windowmove", "--sync", String(at.id), String(at.x + at.part.x - 200), String(at.y + at.part.y - 300)]);
      assert.ok(await eventually(() => log_lines().length > seen), "the program saw the move");
      const moved = await view(app);
      console.log(`[ ${kind} ] moved by the window manager from (${at.x}, ${at.y}) to (${moved.x}, ${moved.y})`);
      assert.deepEqual([moved.x, moved.y], [at.x - 200, at.y - 300]);
      assert.equal(log_lines().at(-1), `lirra-shell: overlay moved to ${moved.x},${moved.y}`);
      // A card above the bar: the window grows upwards, and shrinks when it goes.
      await app.run("overlay", "window.__lirra_dispatch('lirra://error', 'A notice above the bar'); return true");
      assert.ok(await eventually(async () => (await view(app)).part.h > at.part.h), "grown to hold the card");
      const grown = await view(app);
      assert.deepEqual([grown.x, grown.y], [moved.x, moved.y], "the card's cut stands where the window was moved");
      await app.click("overlay", "Dismiss");
      assert.ok(await eventually(async () => (await view(app)).part.h === at.part.h), "cut to the bar again");
      const back = await view(app);
      assert.deepEqual([back.x, back.y], [moved.x, moved.y], "and so does the bar's");
    });

    // Shot twice: the part of the screen where the page stands, with the window cut, then with it
    // whole (told nothing of what is drawn); the program's events are held back meanwhile.
    async function compare(state) {
      await app.run("overlay", "window.__frozen = true; return true");
      try {
        // Once the page has told what it draws now and the window has followed.
        await app.run("overlay", "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
        const report = await app.run("overlay", "return window.__last_report");
        const wanted = JSON.stringify(extent(JSON.parse(report).drawn));
        assert.ok(await eventually(async () => JSON.stringify((await view(app)).part) === wanted), `${state}: the window shows ${wanted}`);
        const cut = await view(app);
        const box = { x: cut.x, y: cut.y, ...PAGE };
        const settled = async () => {
          let last = null;
          let shot = null;
          await eventually(() => {
            last = shot;
            shot = desktop.screenshot(box);
            return last && shot.rgb.equals(last.rgb);
          });
          return shot;
        };
        const a = await settled();
        assert.equal(await send_rects({ rects: JSON.parse(report).rects }), true);
        assert.ok(await eventually(async () => (await view(app)).part.h === PAGE.h), `${state}: the whole page shown`);
        const whole = await view(app);
        assert.deepEqual([whole.x, whole.y], [cut.x, cut.y], `${state}: the page stays where it is`);
        const b = await settled();
        assert.equal(await send_rects(JSON.parse(report)), true);
        assert.ok(await eventually(async () => JSON.stringify((await view(app)).part) === JSON.stringify(cut.part)), `${state}: cut again`);
        let differing = 0;
        let most = 0;
        for (let i = 0; i < a.rgb.length; i += 3) {
          const d = Math.max(...[0, 1, 2].map((c) => Math.abs(a.rgb[i + c] - b.rgb[i + c])));
          if (d > 0) differing++;
          most = Math.max(most, d);
        }
        const rgba = (rgb) => {
          const out = Buffer.alloc((rgb.length / 3) * 4, 255);
          for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) rgb.copy(out, j, i, i + 3);
          return out;
        };
        writeFileSync(join(artifacts, `cut-${kind}-${state}.png`), png(PAGE.w, PAGE.h, rgba(a.rgb)));
        writeFileSync(join(artifacts, `cut-${kind}-${state}-whole.png`), png(PAGE.w, PAGE.h, rgba(b.rgb)));
        console.log(`[ ${kind} ] ${state}: cut to ${text(cut.part)}; ${differing} of ${PAGE.w * PAGE.h} pixels differ from the whole window (at most by ${most})`);
        assert.equal(differing, 0, `${state}: the cut window shows what the whole one shows`);
      } finally {
        await app.run("overlay", "window.__frozen = false; return true");
      }
    }

    test("in every state the screen shows what the whole window shows", { timeout: 4 * HANG_MS }, async () => {
      await compare("idle");
      await app.run("overlay", "window.__lirra_dispatch('lirra://error', 'The speech service stopped.\\nPress stop to save the session.'); return true");
      await app.until("overlay", "return document.querySelector('.notice')");
      await compare("notice");
      await app.click("overlay", "Dismiss");
      await app.run("overlay", HOOK_CLOCK);
      const silence = new AbortController();
      const hearing = feed_silence(env.LIRRA_E2E_MIC, silence.signal);
      await app.click("overlay", "Start listening");
      await app.button("overlay", "End session");
      await app.until("overlay", "return document.querySelector('.notice')");
      await compare("live-notice");
      await app.click("overlay", "Dismiss");
      await app.until("overlay", "return !document.querySelector('.notice')");
      await compare("live");
      // The nudge card stays up while it is photographed (it goes after 8 s).
      await app.run("overlay", `const set = window.setTimeout;
        window.setTimeout = (f, ms, ...rest) => (ms === 8000 ? 0 : set(f, ms, ...rest));
        window.__lirra_dispatch('lirra://nudge', { kind: 'pace', title: 'Slow down a little', body: 'You are at 190 wpm.' });
        return true`);
      await app.until("overlay", "const n = document.querySelector('.nudge'); return n && getComputedStyle(n).opacity === '1' && n.getAnimations().length === 0");
      await compare("nudge");
      await app.click("overlay", "Expand panel");
      await app.until("overlay", "return document.querySelector('.panel')");
      await compare("panel");
      // All that went into the pipe is heard before the session ends: none is left for the next.
      silence.abort();
      const fed = await hearing;
      assert.ok(await clock_reaches(app, fed - 0.05), `the ${fed} s fed were heard`);
      await app.click("overlay", "End & review");
      await app.until("overlay", "return document.body.innerText.includes('Session saved')");
      await compare("saved");
    });
  });
}

// The program under test: started by WebKitWebDriver with --automation and driven through
// selenium-webdriver; its two pages are the session's first two browsing contexts. Also the X
// display (through x_tool and xdotool) and the CPU time of the program's processes and threads.
import { execFile, execFileSync, spawn } from "node:child_process";
import { closeSync, openSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder, By, until } from "selenium-webdriver";
import { CODE, EMAIL } from "./backend.mjs";
import { png } from "./png.mjs";

export { By, until, sleep };

// How long a step waits for what must happen before it calls it a hang: a bound, not a speed, and
// generous enough for a loaded 2-core machine.
export const HANG_MS = 120000;

/** Polls check until it answers true, or false after ms. */
export async function eventually(check, ms = HANG_MS) {
  const deadline = performance.now() + ms;
  while (!(await check())) {
    if (performance.now() > deadline) return false;
    await sleep(50);
  }
  return true;
}

const free_port = () =>
  new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

export class App {
  /** Starts the driver and, through it, the program `binary` with `env` and `cwd`. */
  static async start({ binary, env, cwd }) {
    const app = new App();
    const port = await free_port();
    // Its output (and the program's, which inherits it) goes to a file: a pipe held open by a
    // program that outlived the suite would keep the test runner waiting.
    app.log = join(cwd, `driver-${port}.log`);
    const log = openSync(app.log, "w");
    app.driver_process = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      cwd,
      stdio: ["ignore", log, log],
    });
    closeSync(log);
    const url = `http://127.0.0.1:${port}`;
    const started = await eventually(() => fetch(`${url}/status`).then(() => true, () => false));
    if (!started) throw new Error("WebKitWebDriver did not start");
    app.driver = await new Builder()
      .usingServer(url)
      .withCapabilities({ browserName: "Lirra", "webkitgtk:browserOptions": { binary, args: ["--automation"] } })
      .build();
    // The first browsing context is the first window's view ("overlay"), a new one the next ("main").
    app.overlay = await app.driver.getWindowHandle();
    await app.driver.switchTo().newWindow("window");
    app.main = await app.driver.getWindowHandle();
    await app.on("overlay");
    app.processes = app.tree().map((p) => p.pid);
    return app;
  }

  async on(label) {
    await this.driver.switchTo().window(this[label]);
    this.current = label;
  }

  /** Runs `script` in the page of the window `label`. */
  async run(label, script, ...args) {
    if (this.current !== label) await this.on(label);
    return this.driver.executeScript(script, ...args);
  }

  /** Waits until `fn(page)` in `label`'s page returns a truthy value, and returns it. */
  async until(label, script, { timeout = HANG_MS, message = script } = {}) {
    if (this.current !== label) await this.on(label);
    return this.driver.wait(async () => (await this.driver.executeScript(script)) || false, timeout, String(message));
  }

  async button(label, name, timeout = HANG_MS) {
    if (this.current !== label) await this.on(label);
    const xpath = `//button[normalize-space(.)=${JSON.stringify(name)} or @aria-label=${JSON.stringify(name)}]`;
    const el = await this.driver.wait(until.elementLocated(By.xpath(xpath)), timeout, `button ${name} in ${label}`);
    await this.driver.wait(until.elementIsEnabled(el), timeout, `button ${name} enabled`);
    return el;
  }

  async click(label, name) {
    await (await this.button(label, name)).click();
  }

  /** Signs in from the overlay with the backend stand-in's e-mailed code, in the main window. */
  async sign_in() {
    await this.click("overlay", "Sign in");
    await this.until("main", "return document.querySelector('input[aria-label=\"Email address\"]')");
    await (await this.driver.findElement(By.css('input[aria-label="Email address"]'))).sendKeys(EMAIL);
    await this.click("main", "Email me a code");
    const code = await this.driver.wait(
      async () => (await this.driver.findElements(By.css('input[aria-label="6-digit code"]')))[0],
      HANG_MS,
    );
    await code.sendKeys(CODE);
    await this.click("main", "Sign in");
    await this.until("main", "return document.querySelector('nav[aria-label=\"Sections\"]')", { message: "signed in" });
  }

  /**
   * The window's pixels as X has them, once the page has rendered its latest state. (WebDriver's
   * own screenshot waits for the page's next paint, which a page drawn without compositing never
   * makes while it holds still.)
   */
  async screenshot(label, path) {
    await this.run(label, "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    await sleep(100);
    writeFileSync(path, x_shot(label));
  }

  /** The program's process and every process below it (WebKit's among them). */
  tree() {
    const parent = new Map();
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      const p = read_stat(`/proc/${name}/stat`);
      if (p) parent.set(Number(name), p);
    }
    const mine = new Set([this.driver_process.pid]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const [pid, p] of parent)
        if (!mine.has(pid) && mine.has(p.ppid)) {
          mine.add(pid);
          grew = true;
        }
    }
    mine.delete(this.driver_process.pid);
    return [...mine].map((pid) => ({ pid, name: parent.get(pid).comm, ticks: parent.get(pid).ticks }));
  }

  /** The CPU ticks so far of the program's processes and of their threads, and when they were read. */
  cpu_sample() {
    const processes = this.tree();
    const threads = [];
    for (const p of processes) {
      let tids = [];
      try {
        tids = readdirSync(`/proc/${p.pid}/task`);
      } catch {
        continue; // gone meanwhile
      }
      for (const tid of tids) {
        const t = read_stat(`/proc/${p.pid}/task/${tid}/stat`);
        if (t) threads.push({ pid: p.pid, process: p.name, tid: Number(tid), thread: t.comm, ticks: t.ticks });
      }
    }
    return { at: performance.now(), processes, threads };
  }

  async quit() {
    try {
      await this.driver?.quit();
    } catch {
      // the program may be gone already
    }
    // The driver ends the program; whatever of it is left is ended here.
    for (const pid of this.processes ?? []) {
      for (let i = 0; i < 30 && alive(pid); i++) await sleep(100);
      if (alive(pid)) process.kill(pid, "SIGKILL");
    }
    if (this.driver_process && this.driver_process.exitCode === null) {
      const gone = new Promise((resolve) => this.driver_process.once("exit", resolve));
      this.driver_process.kill("SIGTERM");
      await Promise.race([gone, sleep(3000)]);
    }
  }
}

// Command name, parent and CPU ticks (user + system) of a process or thread; null once it is gone.
function read_stat(path) {
  try {
    const stat = readFileSync(path, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), comm };
  } catch {
    return null;
  }
}

let hz;
function clock_ticks() {
  hz ??= Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
  return hz;
}

/**
 * CPU use between two samples of `cpu_sample`, as percent of one core: in all, by process and by
 * thread (threads of the same name in processes of the same name summed, busiest first).
 */
export function cpu_usage(a, b) {
  const wall = (b.at - a.at) / 1000;
  const percent = (ticks) => (100 * ticks) / clock_ticks() / wall;
  // A process's own figure also holds its threads that ended in between.
  const grouped = (list, earlier, id, name) => {
    const before = new Map(earlier.map((e) => [id(e), e.ticks]));
    const groups = new Map();
    for (const e of list) groups.set(name(e), (groups.get(name(e)) ?? 0) + e.ticks - (before.get(id(e)) ?? 0));
    return [...groups].map(([n, ticks]) => ({ name: n, percent: percent(ticks) })).sort((x, y) => y.percent - x.percent);
  };
  const by_process = grouped(b.processes, a.processes, (p) => p.pid, (p) => p.name);
  const by_thread = grouped(b.threads, a.threads, (t) => `${t.pid}/${t.tid}`, (t) => `${t.process}/${t.thread}`);
  return { percent: by_process.reduce((s, p) => s + p.percent, 0), by_process, by_thread };
}

/** "name:12.3% name:4.5% ..." of a `cpu_usage` list. */
export const cpu_list = (list) => list.map((e) => `${e.name}:${e.percent.toFixed(1)}%`).join(" ");

/** Running, neither gone nor a zombie waiting for its parent. */
export function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

/** The X window of the role (the window's label): geometry, map state and input shape. */
export function x_window(role) {
  return JSON.parse(execFileSync(process.env.LIRRA_E2E_X_TOOL, ["window", role]).toString());
}

/** The pixels of the window of the role, read from the X server: { w, h, rgba }. */
export function x_pixels(role) {
  const out = execFileSync(process.env.LIRRA_E2E_X_TOOL, ["shot", role], { maxBuffer: 64 << 20 });
  const newline = out.indexOf(10);
  const [w, h] = out.subarray(0, newline).toString().split(" ").map(Number);
  return { w, h, rgba: out.subarray(newline + 1) };
}

/** The window of the role as a PNG image. */
export function x_shot(role) {
  const { w, h, rgba } = x_pixels(role);
  return png(w, h, rgba);
}

/** How many frames the window of the role draws over `seconds` (it resolves after them). */
export function x_frames(role, seconds) {
  return new Promise((resolve, reject) =>
    execFile(process.env.LIRRA_E2E_X_TOOL, ["frames", role, String(seconds)], (error, stdout) =>
      error ? reject(error) : resolve(JSON.parse(stdout).frames),
    ),
  );
}

export function x_close(role) {
  execFileSync(process.env.LIRRA_E2E_X_TOOL, ["close", role]);
}

/** Moves the real pointer to a screen position. */
export function x_move(x, y) {
  execFileSync("xdotool", ["mousemove", "--sync", String(Math.round(x)), String(Math.round(y))]);
}

/** A real click of the first button where the pointer is. */
export function x_press() {
  execFileSync("xdotool", ["click", "1"]);
}

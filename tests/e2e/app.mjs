// The program under test: started by WebKitWebDriver with --automation and driven through
// selenium-webdriver; its two pages are the session's first two browsing contexts. Also the X
// display (through x_tool and xdotool) and the CPU time of the program's process tree.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, openSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder, By, until } from "selenium-webdriver";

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
    const log = openSync(join(cwd, `driver-${port}.log`), "w");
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

  async screenshot(label, path) {
    if (this.current !== label) await this.on(label);
    const { writeFileSync } = await import("node:fs");
    writeFileSync(path, Buffer.from(await this.driver.takeScreenshot(), "base64"));
  }

  /** The program's process and every process below it (WebKit's among them). */
  tree() {
    const parent = new Map();
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      try {
        const stat = readFileSync(`/proc/${name}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        parent.set(Number(name), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), comm });
      } catch {
        // gone meanwhile
      }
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

  /** CPU time (user + system, seconds) used so far by the program's processes. */
  cpu_seconds() {
    const hz = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
    return this.tree().reduce((sum, p) => sum + p.ticks, 0) / hz;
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

// Running, neither gone nor a zombie waiting for its parent.
function alive(pid) {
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

export function x_close(role) {
  execFileSync(process.env.LIRRA_E2E_X_TOOL, ["close", role]);
}

/** A real pointer click at a screen position. */
export function x_click(x, y) {
  // The click-through loop looks at the pointer every 40 ms: let it see the new place first.
  execFileSync("xdotool", ["mousemove", "--sync", String(Math.round(x)), String(Math.round(y)), "sleep", "0.2", "click", "1"]);
}

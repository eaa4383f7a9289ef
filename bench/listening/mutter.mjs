// GNOME's compositor for the benchmark's "mutter" variants: mutter nested on an Xvfb of its own
// with the Xwayland it starts, and a session bus of its own, so the program takes the path it
// takes in a GNOME session (both windows through Xwayland). Only the program's processes are
// measured. Nothing the X11 variants left on the suite's display reaches it, and a mutter that
// never comes up (seen now and then on a loaded machine) is started again.
import { spawn, execFileSync } from "node:child_process";
import { closeSync, existsSync, openSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { sleep } from "../../tests/e2e/app.mjs";

async function until(check, what, secs = 60) {
  for (let i = 0; i < secs * 20; i++) {
    const v = check();
    if (v) return v;
    await sleep(50);
  }
  throw new Error(`${what} did not happen`);
}

// An Xvfb of its own, its display number as it tells it.
async function start_xvfb(tmp, name) {
  const number = join(tmp, `${name}.display`);
  const fd = openSync(number, "w");
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-nolisten", "unix"], {
    stdio: ["ignore", "ignore", "ignore", fd],
  });
  closeSync(fd);
  const display = await until(() => readFileSync(number, "utf8").trim() || null, "Xvfb's start");
  return { xvfb, display: `:${display}` };
}

export class Mutter {
  /** Starts its Xvfb, the bus and mutter; `runtime` is the suite's private XDG_RUNTIME_DIR. */
  static async start({ runtime, tmp, index }) {
    for (let attempt = 1; ; attempt++) {
      const m = new Mutter();
      try {
        await m.begin({ runtime, tmp, name: `lirra-bench-${index}-${attempt}` });
        return m;
      } catch (err) {
        await m.stop();
        if (attempt === 3) throw err;
        console.log(`mutter: ${err.message}; starting it again`);
      }
    }
  }

  async begin({ runtime, tmp, name }) {
    const m = this;
    const base = { ...process.env };
    const outer = await start_xvfb(tmp, name);
    m.xvfb = outer.xvfb;
    m.bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
    const address = await new Promise((resolve) => m.bus.stdout.once("data", (d) => resolve(d.toString().trim())));
    const log_path = join(tmp, `${name}.log`);
    const log = openSync(log_path, "w");
    const before = new Set(readdirSync(runtime));
    m.mutter = spawn("mutter", ["--nested", "--wayland", "--wayland-display", name], {
      env: { ...base, DISPLAY: outer.display, DBUS_SESSION_BUS_ADDRESS: address, MUTTER_DEBUG_DUMMY_MODE_SPECS: "1920x1080" },
      stdio: ["ignore", log, log],
    });
    closeSync(log);
    const marker = "Using public X11 display ";
    let text;
    try {
      text = await until(() => {
        const t = readFileSync(log_path, "utf8");
        return t.includes(marker) && existsSync(join(runtime, name)) ? t : null;
      }, "mutter's start");
    } catch (err) {
      throw new Error(`${err.message}; its log:\n${readFileSync(log_path, "utf8").slice(-2000)}`);
    }
    const at = text.indexOf(marker) + marker.length;
    const display = text.slice(at).match(/^:\d+/)[0];
    // This mutter's own: those of earlier runs may still lie there.
    const auth = await until(
      () => readdirSync(runtime).find((f) => f.startsWith(".mutter-Xwaylandauth.") && !before.has(f)),
      "Xwayland's authority file",
    );
    m.env = { WAYLAND_DISPLAY: name, DISPLAY: display, XAUTHORITY: join(runtime, auth), DBUS_SESSION_BUS_ADDRESS: address, XDG_SESSION_TYPE: "wayland" };
    // Xwayland answers a moment after mutter names it.
    await until(() => {
      try {
        execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env: { ...base, ...m.env }, stdio: "ignore" });
        return true;
      } catch {
        return false;
      }
    }, "Xwayland's start");
    return m;
  }

  /** Points the suite's X tools (x_tool, xdotool) at Xwayland while `body` runs. */
  async with_x(body) {
    const saved = { DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY };
    Object.assign(process.env, { DISPLAY: this.env.DISPLAY, XAUTHORITY: this.env.XAUTHORITY });
    try {
      return await body();
    } finally {
      for (const [k, v] of Object.entries(saved)) v === undefined ? delete process.env[k] : (process.env[k] = v);
    }
  }

  async stop() {
    for (const p of [this.mutter, this.bus, this.xvfb]) {
      if (!p || p.exitCode !== null) continue;
      const ended = new Promise((resolve) => p.once("exit", resolve));
      p.kill("SIGTERM");
      await Promise.race([ended, sleep(5000)]);
      if (p.exitCode === null) p.kill("SIGKILL");
    }
  }
}

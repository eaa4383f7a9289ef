// GNOME's compositor for the benchmark's "mutter" variant: mutter nested on the suite's Xvfb with
// the Xwayland it starts, and a session bus of its own, so the program takes the path it takes in
// a GNOME session (both windows through Xwayland). Only the program's processes are measured.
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

export class Mutter {
  /** Starts the bus and mutter; `runtime` is the suite's private XDG_RUNTIME_DIR. */
  static async start({ runtime, tmp, index }) {
    const m = new Mutter();
    const name = `lirra-bench-${index}`;
    const base = { ...process.env };
    m.bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
    const address = await new Promise((resolve) => m.bus.stdout.once("data", (d) => resolve(d.toString().trim())));
    const log_path = join(tmp, `${name}.log`);
    const log = openSync(log_path, "w");
    m.mutter = spawn("mutter", ["--nested", "--wayland", "--wayland-display", name], {
      env: { ...base, DBUS_SESSION_BUS_ADDRESS: address, MUTTER_DEBUG_DUMMY_MODE_SPECS: "1920x1080" },
      stdio: ["ignore", log, log],
    });
    closeSync(log);
    const marker = "Using public X11 display ";
    const text = await until(() => {
      const t = readFileSync(log_path, "utf8");
      return t.includes(marker) && existsSync(join(runtime, name)) ? t : null;
    }, "mutter's start");
    const at = text.indexOf(marker) + marker.length;
    const display = text.slice(at).match(/^:\d+/)[0];
    const auth = readdirSync(runtime).find((f) => f.startsWith(".mutter-Xwaylandauth."));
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
    for (const p of [this.mutter, this.bus]) {
      if (!p || p.exitCode !== null) continue;
      const ended = new Promise((resolve) => p.once("exit", resolve));
      p.kill("SIGTERM");
      await Promise.race([ended, sleep(5000)]);
      if (p.exitCode === null) p.kill("SIGKILL");
    }
  }
}

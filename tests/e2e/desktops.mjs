// Desktops with a window manager, for the suite's checks of the overlay's window and for the
// benchmark's "mutter" variants, each on an Xvfb and a session bus of its own so that nothing left
// on the suite's display reaches it:
// - `Mutter`: GNOME's compositor nested on its Xvfb with the Xwayland it starts, so the program
//   takes the path it takes in a GNOME session (both windows through Xwayland);
// - `X11Wm`: the Xvfb itself with mutter as its X11 window manager and compositor, as GNOME on X11.
// A mutter that never comes up (seen now and then on a loaded machine) is started again.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, existsSync, openSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { sleep } from "./app.mjs";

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

async function start_bus() {
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve) => bus.stdout.once("data", (d) => resolve(d.toString().trim())));
  return { bus, address };
}

// Whether a window manager manages that X display (its check window names it).
function managed(env) {
  try {
    return execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, stdio: ["ignore", "pipe", "ignore"] })
      .toString()
      .includes("window id");
  } catch {
    return false;
  }
}

class Desktop {
  static async start(options) {
    for (let attempt = 1; ; attempt++) {
      const d = new this();
      try {
        await d.begin({ ...options, name: `${options.name ?? "lirra-desktop"}-${options.index ?? 0}-${attempt}` });
        return d;
      } catch (err) {
        await d.stop();
        if (attempt === 3) throw err;
        console.log(`${this.name}: ${err.message}; starting it again`);
      }
    }
  }

  /** Its Xvfb and session bus; answers the bus's address. */
  async start_display(tmp, name) {
    const x = await start_xvfb(tmp, name);
    this.xvfb = x.xvfb;
    this.screen_display = x.display;
    const { bus, address } = await start_bus();
    this.bus = bus;
    return address;
  }

  /** mutter with those arguments, its output in a log, until `ready(log text)` answers (that answer). */
  async start_mutter(args, env, { tmp, name }, ready, secs = 60) {
    const log_path = join(tmp, `${name}.log`);
    const log = openSync(log_path, "w");
    this.mutter = spawn("mutter", args, { env, stdio: ["ignore", log, log] });
    closeSync(log);
    try {
      return await until(() => ready(readFileSync(log_path, "utf8")), "mutter's start", secs);
    } catch (err) {
      throw new Error(`${err.message}; its log:\n${readFileSync(log_path, "utf8").slice(-2000)}`);
    }
  }

  /** Points the suite's X tools (x_tool, xdotool) at the X display its programs use while `body` runs. */
  async with_x(body) {
    const saved = { DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY };
    Object.assign(process.env, { DISPLAY: this.env.DISPLAY, XAUTHORITY: this.env.XAUTHORITY });
    try {
      return await body();
    } finally {
      for (const [k, v] of Object.entries(saved)) v === undefined ? delete process.env[k] : (process.env[k] = v);
    }
  }

  /** What is on screen in the box (x, y, w, h), as the compositor drew it: { w, h, rgb }. */
  screenshot({ x, y, w, h }) {
    const rgb = execFileSync("import", ["-window", "root", "-crop", `${w}x${h}+${x}+${y}`, "-depth", "8", "rgb:-"], {
      env: { ...process.env, DISPLAY: this.screen_display, XAUTHORITY: "" },
      maxBuffer: 64 << 20,
    });
    return { w, h, rgb };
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

export class Mutter extends Desktop {
  /** Starts its Xvfb, the bus and mutter; `runtime` is the suite's private XDG_RUNTIME_DIR. */
  async begin({ runtime, tmp, name }) {
    const base = { ...process.env };
    const address = await this.start_display(tmp, name);
    const before = new Set(readdirSync(runtime));
    const marker = "Using public X11 display ";
    const text = await this.start_mutter(
      ["--nested", "--wayland", "--wayland-display", name],
      { ...base, DISPLAY: this.screen_display, DBUS_SESSION_BUS_ADDRESS: address, MUTTER_DEBUG_DUMMY_MODE_SPECS: "1920x1080" },
      { tmp, name },
      (log) => (log.includes(marker) && existsSync(join(runtime, name)) ? log : null),
    );
    const at = text.indexOf(marker) + marker.length;
    const display = text.slice(at).match(/^:\d+/)[0];
    // This mutter's own: those of earlier runs may still lie there.
    const auth = await until(
      () => readdirSync(runtime).find((f) => f.startsWith(".mutter-Xwaylandauth.") && !before.has(f)),
      "Xwayland's authority file",
    );
    this.env = { WAYLAND_DISPLAY: name, DISPLAY: display, XAUTHORITY: join(runtime, auth), DBUS_SESSION_BUS_ADDRESS: address, XDG_SESSION_TYPE: "wayland" };
    // Xwayland answers a moment after mutter names it.
    await until(() => managed({ ...base, ...this.env }), "Xwayland's start");
  }
}

export class X11Wm extends Desktop {
  async begin({ tmp, name }) {
    const address = await this.start_display(tmp, name);
    this.env = { DISPLAY: this.screen_display, XAUTHORITY: "", DBUS_SESSION_BUS_ADDRESS: address, XDG_SESSION_TYPE: "x11" };
    const env = { ...process.env, ...this.env };
    await this.start_mutter(["--x11", "--replace"], env, { tmp, name }, () => managed(env), 30);
  }
}

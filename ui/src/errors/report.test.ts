import { afterEach, describe, expect, it, vi } from "vitest";

const added: [string, EventListenerOrEventListenerObject][] = [];
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// A fresh page: connected build, a shell with version 0.1.2, native commands answered by `native`,
// and every request recorded.
async function page(options: { native?: (cmd: string) => unknown } = {}) {
  vi.resetModules();
  vi.stubEnv("LIRRA_BACKEND_URL", "https://backend.test");
  vi.stubEnv("LIRRA_BACKEND_ANON_KEY", "anon-key");
  const requests: { url: string; headers: unknown; body: Record<string, unknown> }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      requests.push({ url, headers: init.headers, body: JSON.parse(init.body as string) });
      return new Response("", { status: 500 });
    }),
  );
  // Error reporting never needs the sign-in client.
  vi.doMock("@supabase/supabase-js", () => ({ createClient: () => ({ auth: {} }) }));
  if (!vi.isMockFunction(window.addEventListener)) {
    const add = window.addEventListener.bind(window);
    vi.spyOn(window, "addEventListener").mockImplementation((type: string, listener: EventListenerOrEventListenerObject) => {
      added.push([type, listener]);
      add(type, listener);
    });
  }
  const shell = await import("../shell");
  const commands: string[] = [];
  shell.mock_window("main");
  shell.mock_ipc((cmd) => {
    commands.push(cmd);
    return options.native?.(cmd) ?? null;
  });
  const errors = await import("./report");
  return { errors, requests, commands };
}

function reject_with(reason: unknown) {
  window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason }));
}

afterEach(() => {
  vi.doUnmock("@supabase/supabase-js");
  for (const [type, listener] of added.splice(0)) window.removeEventListener(type, listener);
  delete window.__LIRRA__;
});

describe("error reporting", () => {
  it("reports an uncaught error with its stack, place and the app version", async () => {
    const { errors, requests } = await page();
    await errors.install_error_reporting();
    const error = new Error("x is undefined");
    window.dispatchEvent(new ErrorEvent("error", { message: "Uncaught x is undefined", error, filename: "lirra://localhost/assets/index.js", lineno: 12 }));
    await flush();
    expect(requests).toEqual([
      {
        url: "https://backend.test/functions/v1/report-error",
        headers: { "Content-Type": "application/json", apikey: "anon-key" },
        body: { source: "app", message: "Uncaught x is undefined", stack: error.stack, context: { file: "lirra://localhost/assets/index.js", line: 12 }, app_version: "0.1.2" },
      },
    ]);
    expect(Object.keys(requests[0].body)).toEqual(["source", "message", "stack", "context", "app_version"]);
  });

  it("sends a message once per page, keyed by its first 200 characters, cut to 500", async () => {
    const { errors, requests } = await page();
    await errors.install_error_reporting();
    const long = "a".repeat(200);
    for (const message of ["boom", "boom", long + "b".repeat(400), long + "c"]) {
      window.dispatchEvent(new ErrorEvent("error", { message }));
    }
    await flush();
    expect(requests.map((r) => r.body.message)).toEqual(["boom", long + "b".repeat(300)]);
  });

  it.each<[string, unknown, Record<string, unknown>]>([
    ["a text", "boom", { message: "boom" }],
    ["nothing", undefined, { message: "Unhandled rejection" }],
    ["null", null, { message: "Unhandled rejection" }],
    ["an object with a message", { message: "Session not found.", stack: "at x" }, { message: "Session not found.", stack: "at x" }],
    ["an object without a message", { code: 3 }, { message: "Unhandled rejection" }],
  ])("reports a rejection with %s", async (_name, reason, expected) => {
    const { errors, requests } = await page();
    await errors.install_error_reporting();
    reject_with(reason);
    await flush();
    expect(requests).toHaveLength(1);
    expect(requests[0].body).toEqual({ source: "app", ...expected, context: {}, app_version: "0.1.2" });
  });

  it("sends the native crash report once, titled by its first line", async () => {
    const crash = "panicked at src/lib/setup.cpp:88:5:\noverlay window missing\nat src/lib/setup.cpp:88";
    let pending: string | null = crash;
    const take = () => {
      const text = pending;
      pending = null;
      return text;
    };
    const first = await page({ native: (cmd) => (cmd === "take_crash_report" ? take() : null) });
    await first.errors.install_error_reporting();
    expect(first.requests).toHaveLength(1);
    const { message, stack, context } = first.requests[0].body;
    expect(message).toMatch(/^[^\n]+: panicked at src\/lib\/setup\.cpp:88:5:$/);
    expect(stack).toBe(crash);
    expect(context).toEqual({ kind: "panic" });

    // The other window's page finds the file already taken.
    const second = await page({ native: (cmd) => (cmd === "take_crash_report" ? take() : null) });
    await second.errors.install_error_reporting();
    expect(second.requests).toEqual([]);
  });

  it("reports nothing until it is installed (the preview never installs it): no request, no crash report taken", async () => {
    const { errors, requests, commands } = await page();
    window.dispatchEvent(new ErrorEvent("error", { message: "boom" }));
    await errors.report_error("direct");
    await flush();
    expect(requests).toEqual([]);
    expect(commands).toEqual([]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_mocks, emit, invoke, listen, mock_ipc, mock_media, mock_window, read_media } from ".";
import { events } from "../lib/events";

type Call = { url: string; headers: Record<string, string>; body: unknown };

function fake_fetch(reply: (call: Call) => Response) {
  const calls: Call[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const call = { url, headers: init.headers as Record<string, string>, body: init.body === undefined ? undefined : JSON.parse(init.body as string) };
      calls.push(call);
      return reply(call);
    }),
  );
  return calls;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  clear_mocks();
  window.__LIRRA__ = { label: "main", version: "0.1.2" };
});
afterEach(() => {
  clear_mocks();
  delete window.__LIRRA__;
});

describe("invoke over the command channel", () => {
  it("posts the JSON arguments with the window's label and parses a JSON reply", async () => {
    const calls = fake_fetch(() => new Response('{"device":"Mic","transcribing":false}', { headers: { "Content-Type": "application/json" } }));
    await expect(invoke("start_session", { source: null, deepgramToken: "t" })).resolves.toEqual({ device: "Mic", transcribing: false });
    await invoke("list_sessions");
    expect(calls).toEqual([
      { url: "ipc://localhost/start_session", headers: { "Content-Type": "application/json", "Lirra-Window": "main" }, body: { source: null, deepgramToken: "t" } },
      { url: "ipc://localhost/list_sessions", headers: { "Content-Type": "application/json", "Lirra-Window": "main" }, body: {} },
    ]);
  });

  it("answers raw bytes for an octet-stream reply", async () => {
    fake_fetch(() => new Response(new Uint8Array([82, 73, 70, 70]), { headers: { "Content-Type": "application/octet-stream" } }));
    const bytes = await invoke<ArrayBuffer>("read_recording", { id: "1" });
    expect(bytes).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(bytes)]).toEqual([82, 73, 70, 70]);
  });

  it("rejects with the system's message text unchanged on a non-2xx reply", async () => {
    fake_fetch(() => new Response("Already listening.", { status: 400 }));
    await expect(invoke("start_session")).rejects.toBe("Already listening.");
  });
});

describe("media streamed by the shell", () => {
  it("asks for a byte range as the window and reads the file's size from the answer", async () => {
    const calls = fake_fetch(
      () => new Response(new Uint8Array([1, 2, 3]), { status: 206, headers: { "Content-Range": "bytes 10-12/5000" } }),
    );
    const got = await read_media("recording/12", 10, 12);
    expect([[...new Uint8Array(got.bytes)], got.size]).toEqual([[1, 2, 3], 5000]);
    expect(calls).toEqual([{ url: "lirra://localhost/media/recording/12", headers: { Range: "bytes=10-12", "Lirra-Window": "main" }, body: undefined }]);
  });

  it("answers no bytes past the end and rejects with the shell's text otherwise", async () => {
    fake_fetch(() => new Response("", { status: 416, headers: { "Content-Range": "bytes */5000" } }));
    const past = await read_media("recording/12", 5000, 6000);
    expect([past.bytes.byteLength, past.size]).toEqual([0, 5000]);
    fake_fetch(() => new Response("No recording for this session.", { status: 404 }));
    await expect(read_media("recording/13", 0, 9)).rejects.toBe("No recording for this session.");
  });

  it("serves slices of the mocked file in the preview", async () => {
    mock_media(() => new Uint8Array([5, 6, 7, 8]).buffer);
    const got = await read_media("recording/1", 1, 9);
    expect([[...new Uint8Array(got.bytes)], got.size]).toEqual([[6, 7, 8], 4]);
  });
});

describe("events", () => {
  it("registers with the shell for the first listener and withdraws after the last", async () => {
    const calls = fake_fetch(() => new Response("null"));
    const a = vi.fn();
    const b = vi.fn();
    const stop_a = listen(events.metrics, a);
    const stop_b = listen(events.metrics, b);
    await flush();
    window.__lirra_dispatch!(events.metrics, { t: 1 });
    window.__lirra_dispatch!(events.nudge, { kind: "pace" });
    expect(a).toHaveBeenCalledWith({ t: 1 });
    expect(b).toHaveBeenCalledTimes(1);
    stop_a();
    stop_a();
    await flush();
    window.__lirra_dispatch!(events.metrics, { t: 2 });
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(2);
    stop_b();
    await flush();
    expect(calls.map((c) => [c.url, c.body])).toEqual([
      ["ipc://localhost/plugin:event|listen", { event: events.metrics }],
      ["ipc://localhost/plugin:event|unlisten", { event: events.metrics }],
    ]);
  });

  it("keeps delivering to the other listeners when one throws", async () => {
    fake_fetch(() => new Response("null"));
    const report = vi.fn();
    vi.stubGlobal("reportError", report);
    const good = vi.fn();
    listen(events.navigate, () => {
      throw new Error("bad listener");
    });
    listen(events.navigate, good);
    window.__lirra_dispatch!(events.navigate, { view: "history", id: null });
    expect(good).toHaveBeenCalledTimes(1);
    expect(report).toHaveBeenCalledWith(new Error("bad listener"));
  });
});

describe("mocks", () => {
  it("answer invocations in the page and serve events without any fetch", async () => {
    const fetch_spy = vi.fn();
    vi.stubGlobal("fetch", fetch_spy);
    mock_window("overlay");
    expect(window.__LIRRA__).toEqual({ label: "overlay", version: "0.1.2" });
    const handler = vi.fn((cmd: string) => (cmd === "boom" ? Promise.reject("Not listening.") : { cmd }));
    mock_ipc(handler, { serve_events: true });

    await expect(invoke("get_settings")).resolves.toEqual({ cmd: "get_settings" });
    await expect(invoke("boom")).rejects.toBe("Not listening.");
    const got = vi.fn();
    const stop = listen(events.transcript, got);
    await emit(events.transcript, { words: [], is_final: true });
    stop();
    await emit(events.transcript, { words: [], is_final: false });

    expect(got.mock.calls).toEqual([[{ words: [], is_final: true }]]);
    expect(handler.mock.calls.map((c) => c[0])).toEqual(["get_settings", "boom"]);
    expect(fetch_spy).not.toHaveBeenCalled();
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";

type Reply = Response | Error;
interface Sent {
  url: string;
  headers: Record<string, string>;
  body: string;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// Loads the backend client afresh as a build of the given mode would, inside a mocked shell whose native
// commands `native` answers, with a fake network whose replies `reply` picks.
async function load(options: {
  mode: "local" | "connected";
  signed_in?: boolean;
  native?: (cmd: string, args: Record<string, unknown>) => unknown;
  reply?: (sent: Sent) => Reply;
}) {
  vi.resetModules();
  const connected = options.mode === "connected";
  vi.stubEnv("LIRRA_BACKEND_URL", connected ? "https://backend.test" : "");
  vi.stubEnv("LIRRA_BACKEND_ANON_KEY", connected ? "anon-key" : "");
  const session = options.signed_in === false ? null : { access_token: "access-1" };
  const createClient = vi.fn(() => ({ auth: { getSession: async () => ({ data: { session } }) } }));
  vi.doMock("@supabase/supabase-js", () => ({ createClient }));

  const sent: Sent[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const entry = { url, headers: init.headers as Record<string, string>, body: init.body as string };
      sent.push(entry);
      const r = (options.reply ?? (() => new Response("{}")))(entry);
      if (r instanceof Error) throw r;
      return r;
    }),
  );

  const shell = await import("../shell");
  const native: [string, Record<string, unknown>][] = [];
  shell.mock_window("overlay");
  shell.mock_ipc((cmd, args) => {
    native.push([cmd, args]);
    return options.native?.(cmd, args) ?? null;
  });
  const client = await import("./client");
  return { client, sent, native, createClient };
}

afterEach(() => {
  vi.doUnmock("@supabase/supabase-js");
  delete window.__LIRRA__;
});

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

describe("call_backend", () => {
  it("posts the body to the function with the sign-in's token and the anonymous key", async () => {
    const { client, sent, createClient } = await load({ mode: "connected", reply: () => json(200, { email: "a@b.c" }) });
    await expect(client.call_backend("coach", { kind: "answer", topic: "t", question: "q" })).resolves.toEqual({ email: "a@b.c" });
    expect(sent).toEqual([
      {
        url: "https://backend.test/functions/v1/coach",
        headers: { Authorization: "Bearer access-1", apikey: "anon-key", "Content-Type": "application/json" },
        body: '{"kind":"answer","topic":"t","question":"q"}',
      },
    ]);
    expect(createClient).toHaveBeenCalledWith("https://backend.test", "anon-key", {
      auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false, storageKey: "lirra-auth" },
      global: { fetch: expect.any(Function) },
    });
  });

  it.each<[string, Reply, string, string, number]>([
    ["network failure", new TypeError("Failed to fetch"), "offline", "Can't reach Lirra. Check your internet connection.", 0],
    ["error and message in the reply", json(429, { error: "quota", message: "You used all your minutes." }), "quota", "You used all your minutes.", 429],
    ["502 with a body that is not JSON", new Response("<html>Bad gateway</html>", { status: 502 }), "http", "Request failed (502).", 502],
    ["failure whose reply is not an object", json(500, ["x"]), "http", "Request failed (500).", 500],
    ["only a message in the reply", json(400, { message: "Topic is too long." }), "http", "Topic is too long.", 400],
  ])("%s", async (_name, reply, code, message, status) => {
    const { client } = await load({ mode: "connected", reply: () => reply });
    const error = await client.call_backend("me").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(client.ServiceError);
    expect(error).toMatchObject({ code, message, status });
  });

  it("returns the empty object for a 200 reply that does not parse", async () => {
    const { client } = await load({ mode: "connected", reply: () => new Response("not json", { status: 200 }) });
    await expect(client.call_backend("me")).resolves.toEqual({});
  });

  it("fails with unauthenticated before any request when nobody is signed in", async () => {
    const { client, sent } = await load({ mode: "connected", signed_in: false });
    await expect(client.fetch_account()).rejects.toMatchObject({ code: "unauthenticated", message: "Sign in to continue.", status: 401 });
    expect(sent).toEqual([]);
  });

  it("fails with not_configured in a build without a key", async () => {
    const { client, sent, createClient } = await load({ mode: "local" });
    const metrics = {} as never;
    await expect(client.coach_rehearsal("Topic", "words", metrics)).rejects.toMatchObject({
      code: "not_configured",
      message: "This build is not connected to the Lirra service.",
    });
    expect(createClient).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
  });
});

const summary = { started_at: 1, duration_secs: 12.75, talk_secs: 5, words: 9, fillers: 1, fillers_per_min: 0.5, avg_wpm: 140, pitch_spread: null };

describe("begin_session and end_session", () => {
  it("in local mode start and stop the native session only", async () => {
    const { client, sent, native } = await load({
      mode: "local",
      native: (cmd) => (cmd === "start_session" ? { device: "Mic", transcribing: false } : { id: "1", summary }),
    });
    await expect(client.begin_session("practice")).resolves.toEqual({ device: "Mic", transcribing: false });
    await client.end_session();
    await client.begin_session("live");
    await flush();
    expect(native).toEqual([
      ["start_session", { source: "practice" }],
      ["stop_session", {}],
      ["start_session", { source: null }],
    ]);
    expect(sent).toEqual([]);
  });

  it("connected: session-start gives the credential, session-end carries the session-clock seconds", async () => {
    const { client, sent, native } = await load({
      mode: "connected",
      native: (cmd) =>
        cmd === "device_id" ? "d".repeat(64) : cmd === "start_session" ? { device: "Mic", transcribing: true } : { id: "7", summary },
      reply: (s) => (s.url.endsWith("session-start") ? json(200, { session_id: "s-1", deepgram_token: "dg-1" }) : json(200, {})),
    });
    await client.begin_session("live");
    await expect(client.end_session()).resolves.toEqual({ id: "7", summary });
    await flush();
    await client.begin_session("practice");
    expect(native.filter(([cmd]) => cmd === "device_id")).toHaveLength(1);
    expect(native.filter(([cmd]) => cmd === "start_session").map(([, a]) => a)).toEqual([
      { source: null, deepgramToken: "dg-1" },
      { source: "practice", deepgramToken: "dg-1" },
    ]);
    expect(sent.map((s) => [s.url.split("/").pop(), s.body])).toEqual([
      ["session-start", `{"kind":"live","device":"${"d".repeat(64)}"}`],
      ["session-end", '{"session_id":"s-1","seconds":12.75}'],
      ["session-start", `{"kind":"practice","device":"${"d".repeat(64)}"}`],
    ]);
  });

  it("a failed native start closes the backend session with 0 seconds and passes the native text on", async () => {
    const { client, sent } = await load({
      mode: "connected",
      native: (cmd) => (cmd === "start_session" ? Promise.reject("Already listening.") : cmd === "stop_session" ? { id: "1", summary } : null),
      reply: (s) => (s.url.endsWith("session-start") ? json(200, { session_id: "s-2", deepgram_token: "dg" }) : json(500, {})),
    });
    await expect(client.begin_session("live")).rejects.toBe("Already listening.");
    await flush();
    await client.end_session();
    await flush();
    expect(sent.map((s) => [s.url.split("/").pop(), s.body])).toEqual([
      ["session-start", '{"kind":"live","device":null}'],
      ["session-end", '{"session_id":"s-2","seconds":0}'],
    ]);
  });

  it("a failed native start after a session-start without an id still sends session-end, without the id", async () => {
    const { client, sent } = await load({
      mode: "connected",
      native: (cmd) => (cmd === "start_session" ? Promise.reject("Microphone did not start in time.") : null),
      reply: (s) => (s.url.endsWith("session-start") ? json(200, { deepgram_token: "dg" }) : json(200, {})),
    });
    await expect(client.begin_session("live")).rejects.toBe("Microphone did not start in time.");
    await flush();
    expect(sent.map((s) => [s.url.split("/").pop(), s.body])).toEqual([
      ["session-start", '{"kind":"live","device":null}'],
      ["session-end", '{"seconds":0}'],
    ]);
  });

  it("a failed stop sends nothing and keeps the open session for the next stop", async () => {
    let stops = 0;
    const { client, sent } = await load({
      mode: "connected",
      native: (cmd) =>
        cmd === "stop_session" ? (++stops === 1 ? Promise.reject("Not listening.") : { id: "1", summary }) : cmd === "start_session" ? { device: "Mic", transcribing: true } : null,
      reply: (s) => (s.url.endsWith("session-start") ? json(200, { session_id: "s-3", deepgram_token: "dg" }) : json(200, {})),
    });
    await client.begin_session("live");
    await expect(client.end_session()).rejects.toBe("Not listening.");
    await flush();
    expect(sent).toHaveLength(1);
    await client.end_session();
    await flush();
    expect(sent.map((s) => s.body)).toContain('{"session_id":"s-3","seconds":12.75}');
  });

  it("an unparsable session-start reply starts without a credential and ends without session-end", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { client, sent, native } = await load({
      mode: "connected",
      native: (cmd) => (cmd === "start_session" ? { device: "Mic", transcribing: false } : cmd === "stop_session" ? { id: "1", summary } : null),
      reply: () => new Response("<html>", { status: 200 }),
    });
    await expect(client.begin_session("practice")).resolves.toEqual({ device: "Mic", transcribing: false });
    await client.end_session();
    await flush();
    expect(native.find(([cmd]) => cmd === "start_session")).toEqual(["start_session", { source: "practice" }]);
    expect(sent.map((s) => s.url)).toEqual(["https://backend.test/functions/v1/session-start"]);
    expect(warn).not.toHaveBeenCalled();
  });
});

describe("bounded waits", () => {
  // A network that never answers and pays no heed to aborts: the deadline alone must end the wait.
  const silent = () => new Promise<Response>(() => {});

  type Client = typeof import("./client");
  it.each([
    ["me", 20_000, (c: Client) => c.fetch_account()],
    ["session-start", 20_000, (c: Client) => c.begin_session("live")],
    ["coach", 90_000, (c: Client) => c.coach_rehearsal("Topic", "", {} as never)],
  ])("%s gives up after %i ms", async (_name, ms, call) => {
    const { client } = await load({ mode: "connected", reply: silent as never });
    vi.useFakeTimers();
    const outcome = call(client).then(
      () => "answered",
      (e: unknown) => e,
    );
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(await Promise.race([outcome, Promise.resolve("waiting")])).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toMatchObject({ code: "timeout", message: "Lirra took too long to answer. Please try again.", status: 0 });
  });

  it("a session-start reply that comes after the time-out starts nothing", async () => {
    let answer: (r: Response) => void = () => {};
    const { client, native, sent } = await load({
      mode: "connected",
      native: (cmd) => (cmd === "start_session" ? { device: "Mic", transcribing: true } : null),
      reply: () => new Promise<Response>((resolve) => (answer = resolve)) as never,
    });
    vi.useFakeTimers();
    const started = client.begin_session("live").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await started).toMatchObject({ code: "timeout" });
    answer(json(200, { session_id: "late", deepgram_token: "dg" }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.map(([cmd]) => cmd)).not.toContain("start_session");
    expect(sent).toHaveLength(1);
  });

  it("the sign-in library's requests are aborted after 20 s", async () => {
    const { createClient } = await load({ mode: "connected" });
    const options = (createClient.mock.calls[0] as unknown[])[2] as { global: { fetch: typeof fetch } };
    let signal: AbortSignal | undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn((_url: string, init: RequestInit) => ((signal = init.signal ?? undefined), silent())),
    );
    vi.useFakeTimers();
    const request = options.global.fetch("https://backend.test/auth/v1/otp", { method: "POST" }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(19_999);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(signal?.aborted).toBe(true);
    expect(await request).toMatchObject({ name: "RequestTimeout" });
  });
});

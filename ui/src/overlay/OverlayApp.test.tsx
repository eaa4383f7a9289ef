import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Profiler, StrictMode } from "react";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clear_mocks, emit, mock_ipc, mock_window } from "../shell";
import { mock_backend } from "../backend/client";
import { demo_backend } from "../demo/backend";
import { events, type EventName } from "../lib/events";
import type { LiveMetrics, StopReply, Summary, Word } from "../lib/types";
import { limit_notice, no_transcription_notice } from "./overlay_state";
import { OverlayApp } from "./OverlayApp";
import { step_now } from "./steps";

// The sign-in state is the watcher's own business; here it is whatever the test sets.
const auth = vi.hoisted(() => ({ status: "signed_in" as string, refresh: null as null | (() => Promise<void>) }));
vi.mock("../auth/sign_in", () => ({
  useAuthWatcher: () => ({ status: auth.status, account: null, refresh: auth.refresh }),
}));

type Answer = (args: Record<string, unknown>) => unknown;
let calls: [string, Record<string, unknown>][];
let answers: Record<string, Answer>;

const summary = (patch: Partial<Summary> = {}): Summary => ({
  started_at: 1_700_000_000,
  duration_secs: 754,
  talk_secs: 300,
  words: 800,
  fillers: 7,
  fillers_per_min: 2.46,
  avg_wpm: 151,
  pitch_spread: 3.1,
  ...patch,
});

const metrics = (patch: Partial<LiveMetrics> = {}): LiveMetrics => ({
  t: 10,
  wpm: 150,
  fillers: 3,
  talk_secs: 65,
  level: 0.5,
  speaking: true,
  pitch_track: new Array(60).fill(null),
  pitch_spread: null,
  monotone: null,
  ...patch,
});

const word = (text: string, filler = false): Word => ({ word: text, text, start: 0, end: 0.3, filler });
const words = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => word(`${prefix}${i}`));

const sent = (cmd: string) => calls.filter(([c]) => c === cmd).map(([, args]) => args);
// An event, and the step that draws it.
// Payloads as the test writes them, whole or not.
const send = (event: EventName, payload: unknown = null) =>
  act(async () => {
    await emit(event, payload as never);
    step_now();
  });
const button = (name: string) => screen.getByRole("button", { name });
const query_button = (name: string) => screen.queryByRole("button", { name });

beforeEach(() => {
  clear_mocks();
  mock_window("overlay");
  // The preview's backend: begin_session asks its canned "session-start", then the native start below.
  mock_backend(demo_backend);
  auth.status = "signed_in";
  auth.refresh = vi.fn(async () => {});
  calls = [];
  answers = {
    start_session: () => ({ device: "Mic", transcribing: true }),
    stop_session: () => ({ id: "1700000000", summary: summary() }) satisfies StopReply,
  };
  mock_ipc(
    (cmd, args) => {
      calls.push([cmd, args]);
      return answers[cmd]?.(args) ?? null;
    },
    { serve_events: true },
  );
});
afterEach(() => {
  clear_mocks();
  mock_backend(null);
  delete window.__LIRRA__;
});

async function live_overlay() {
  const user = userEvent.setup();
  render(<OverlayApp />);
  await user.click(button("Start listening"));
  await screen.findByRole("button", { name: "End session" });
  return user;
}

describe("starting and stopping", () => {
  it("shows the starting state, then the live bar; start_session gets the speech credential", async () => {
    let release!: () => void;
    answers.start_session = () => new Promise((resolve) => (release = () => resolve({ device: "Mic", transcribing: true })));
    const user = userEvent.setup();
    render(<OverlayApp />);
    await user.click(button("Start listening"));
    expect(screen.getByText("Starting microphone…")).toBeTruthy();
    expect((button("Start listening") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => release());
    expect(button("End session")).toBeTruthy();
    expect(sent("start_session")).toEqual([{ source: null, deepgramToken: "demo-speech-token" }]);
    expect(screen.queryByText(no_transcription_notice)).toBeNull();
  });

  it.each([
    ["a plain message text", "Already listening.", "Already listening."],
    ["an error object", new Error("Microphone did not start in time."), "Microphone did not start in time."],
  ])("a start that fails with %s shows it and returns to idle", async (_, failure, shown) => {
    answers.start_session = () => Promise.reject(failure);
    const user = userEvent.setup();
    render(<OverlayApp />);
    await user.click(button("Start listening"));
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(screen.getByText("Ready when your call starts")).toBeTruthy();
    expect((button("Start listening") as HTMLButtonElement).disabled).toBe(false);
    await user.click(button("Dismiss"));
    expect(screen.queryByText(shown)).toBeNull();
  });

  it("in local mode starts without the backend and says that transcription is off", async () => {
    mock_backend(null);
    auth.status = "local";
    answers.start_session = () => ({ device: "Mic", transcribing: false });
    await live_overlay();
    expect(sent("start_session")).toEqual([{ source: null }]);
    expect(screen.getByText(no_transcription_notice)).toBeTruthy();
  });

  it("stop shows the saved figures, refreshes the sign-in and opens the report; New session starts afresh", async () => {
    const user = await live_overlay();
    await send(events.transcript, { words: [word("hello")], is_final: true });
    await user.click(button("Expand panel"));
    await user.click(button("End & review"));
    expect(await screen.findByText("Session saved")).toBeTruthy();
    expect(screen.getByText("12:34 recorded")).toBeTruthy();
    const saved_bar = screen.getByText("Session saved").closest(".bar") as HTMLElement;
    expect(saved_bar.textContent).toContain("Avg pace151wpm");
    expect(saved_bar.textContent).toContain("Fillers72.5/min");
    expect(saved_bar.textContent).toContain("Talk time05:00");
    expect(auth.refresh).toHaveBeenCalledTimes(1);
    await user.click(button("Review"));
    expect(sent("open_main")).toEqual([{ view: "report", id: "1700000000" }]);

    await user.click(button("New session"));
    // A successful stop collapsed the panel, so the new session opens on the bar.
    await screen.findByRole("button", { name: "End session" });
    expect(query_button("Collapse panel")).toBeNull();
    await user.click(button("Expand panel"));
    expect(screen.getByText("Words appear here as you speak.")).toBeTruthy();
  });

  it.each([
    [{ avg_wpm: null, fillers_per_min: 0 }, "Avg pace—wpm", "0.0/min"],
    [{ avg_wpm: 0, fillers_per_min: 1.25 }, "Avg pace—wpm", "1.3/min"],
  ])("a saved session with %o shows %s and %s", async (patch, pace, per_min) => {
    answers.stop_session = () => ({ id: "1", summary: summary(patch) });
    const user = await live_overlay();
    await user.click(button("End session"));
    const text = (await screen.findByText("Session saved")).closest(".bar")!.textContent;
    expect(text).toContain(pace);
    expect(text).toContain(per_min);
  });

  it("while stopping the stop buttons are disabled; a failed stop shows its text and returns to idle", async () => {
    let fail!: () => void;
    answers.stop_session = () => new Promise((_, reject) => (fail = () => reject("Not listening.")));
    const user = await live_overlay();
    await user.click(button("Expand panel"));
    await user.click(button("End & review"));
    expect((button("Saving…") as HTMLButtonElement).disabled).toBe(true);
    await user.click(button("Collapse panel"));
    expect((button("End session") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fail());
    expect(screen.getByText("Not listening.")).toBeTruthy();
    expect(button("Start listening")).toBeTruthy();
    expect(auth.refresh).not.toHaveBeenCalled();
  });

  it("pause changes only once set_paused succeeded; a failed one leaves it as it was", async () => {
    const user = await live_overlay();
    await user.click(button("Expand panel"));
    await user.click(button("Pause"));
    expect(button("Resume")).toBeTruthy();
    expect(screen.getByText("Paused", { selector: ".pill" })).toBeTruthy();
    answers.set_paused = () => Promise.reject("poisoned lock: another task failed inside");
    await user.click(button("Resume"));
    expect(button("Resume")).toBeTruthy();
    expect(screen.queryByText("poisoned lock: another task failed inside")).toBeNull();
    expect(sent("set_paused")).toEqual([{ paused: true }, { paused: false }]);
    await user.click(button("Collapse panel"));
    const bar = button("End session").closest(".bar")!;
    expect(bar.classList.contains("paused")).toBe(true);
    expect(within(bar as HTMLElement).getByText("Paused")).toBeTruthy();
    expect([...bar.querySelectorAll<HTMLElement>(".level")].map((b) => b.style.height)).toEqual(new Array(6).fill("4px"));
  });
});

describe("autostart", () => {
  it.each([
    ["the bar", { expanded: false }, "Expand panel"],
    ["the panel", { expanded: true }, "End & review"],
  ])("starts one session as the overlay mounts and shows %s", async (_name, autostart, shown) => {
    render(
      <StrictMode>
        <OverlayApp autostart={autostart} />
      </StrictMode>,
    );
    expect(await screen.findByRole("button", { name: shown })).toBeTruthy();
    expect(sent("start_session")).toHaveLength(1);
  });

  it("after a failed start opens no panel, not even with the next start", async () => {
    answers.start_session = () => Promise.reject("Already listening.");
    render(<OverlayApp autostart={{ expanded: true }} />);
    expect(await screen.findByText("Already listening.")).toBeTruthy();
    answers.start_session = () => ({ device: "Mic", transcribing: true });
    await userEvent.setup().click(button("Start listening"));
    expect(await screen.findByRole("button", { name: "Expand panel" })).toBeTruthy();
  });
});

describe("the idle bar and the sign-in status", () => {
  it.each([
    ["signed_out", "Sign in to start coaching"],
    ["loading", "Ready when your call starts"],
    ["local", "Ready when your call starts"],
  ])("%s reads %s", (status, line) => {
    auth.status = status;
    render(<OverlayApp />);
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.getByText("Lirra")).toBeTruthy();
  });

  it("signed out offers Sign in, which opens the main window's report page; loading disables Start", async () => {
    auth.status = "signed_out";
    const user = userEvent.setup();
    const { unmount } = render(<OverlayApp />);
    expect(query_button("Start listening")).toBeNull();
    await user.click(button("Sign in"));
    await user.click(button("History and settings"));
    await user.click(button("Quit Lirra"));
    expect(calls.filter(([c]) => c === "open_main" || c === "quit")).toEqual([
      ["open_main", { view: "report", id: null }],
      ["open_main", { view: "history", id: null }],
      ["quit", {}],
    ]);
    unmount();
    auth.status = "loading";
    render(<OverlayApp />);
    expect((button("Start listening") as HTMLButtonElement).disabled).toBe(true);
  });

  it("a failing open_main or quit changes nothing on the page", async () => {
    answers.open_main = () => Promise.reject("no window");
    answers.quit = () => Promise.reject("refused");
    const user = userEvent.setup();
    render(<OverlayApp />);
    await user.click(button("History and settings"));
    await user.click(button("Quit Lirra"));
    expect(screen.queryByText("no window")).toBeNull();
    expect(screen.queryByText("refused")).toBeNull();
  });
});

describe("live events", () => {
  it("metrics fill the bar and shift the level meter", async () => {
    await live_overlay();
    await send(events.metrics, metrics({ level: 0.5 }));
    await send(events.metrics, metrics({ level: 1, wpm: 176, fillers: 4, talk_secs: 3725 }));
    const bar = button("End session").closest(".bar") as HTMLElement;
    // The bars ease to their heights over 220 ms.
    await waitFor(() =>
      expect([...bar.querySelectorAll<HTMLElement>(".level")].map((b) => b.style.height)).toEqual([
        "6px", "6px", "6px", "6px", "17px", "28px",
      ]),
    );
    expect(bar.textContent).toContain("Pace176wpm");
    expect(bar.textContent).toContain("Fillers4this call");
    expect(bar.textContent).toContain("Talk time1:02:05");
    expect(bar.querySelector(".meter svg")).not.toBeNull();
  });

  it("keeps the last 28 final words; interim words are replaced and cleared by the next final result", async () => {
    const user = await live_overlay();
    await user.click(button("Expand panel"));
    const shown = () => screen.getByText("Live transcript").parentElement!.querySelector(".transcript")!.textContent;
    await send(events.transcript, { words: words("a", 20), is_final: true });
    await send(events.transcript, { words: [word("um", true), ...words("b", 9)], is_final: true });
    expect(shown()).toBe(`${[...words("a", 20).slice(2), word("um"), ...words("b", 9)].map((w) => w.text + " ").join("")}`);
    expect(screen.getByText("um").className).toBe("filler");
    await send(events.transcript, { words: [word("so"), word("the")], is_final: false });
    await send(events.transcript, { words: [word("so"), word("then")], is_final: false });
    expect(shown()!.endsWith("b8 so then ")).toBe(true);
    expect(screen.getByText("then").className).toBe("interim");
    await send(events.transcript, { words: [], is_final: true });
    expect(shown()!.endsWith("b8 ")).toBe(true);
  });

  it("the pitch note and line follow monotone", async () => {
    const user = await live_overlay();
    await user.click(button("Expand panel"));
    expect(screen.getByText("Keep talking to measure range")).toBeTruthy();
    await send(events.metrics, metrics({ monotone: true, pitch_track: [1, 2, 3] }));
    expect(screen.getByText("Flat — try lifting key words").className).toBe("note amber");
    expect(document.querySelector(".sparkline path")!.getAttribute("stroke")).toBe("#E8A33D");
    await send(events.metrics, metrics({ monotone: false, pitch_track: [1, 2, 3] }));
    expect(screen.getByText("Good range — not monotone")).toBeTruthy();
    expect(document.querySelector(".sparkline path")!.getAttribute("stroke")).toBe("#5FD0BC");
  });

  it("an error or the limit only sets the notice; the bar stays live", async () => {
    await live_overlay();
    await send(events.error, "speech service closed the stream");
    expect(screen.getByText("speech service closed the stream")).toBeTruthy();
    await send(events.limit);
    expect(screen.getByText(limit_notice)).toBeTruthy();
    expect(screen.queryByText("speech service closed the stream")).toBeNull();
    expect(button("End session")).toBeTruthy();
  });

  it("events arriving while idle update the state and the notice, though no nudge card shows", async () => {
    render(<OverlayApp />);
    await send(events.nudge, { kind: "pace", title: "Slow down", body: "You are at 196 wpm — take a breath." });
    await send(events.error, "speech service failed");
    expect(screen.getByText("speech service failed")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("renders", () => {
  it("events that change nothing on screen render nothing; one that changes a figure renders", async () => {
    let renders = 0;
    const user = userEvent.setup();
    render(
      <Profiler id="overlay" onRender={() => renders++}>
        <OverlayApp />
      </Profiler>,
    );
    await user.click(button("Start listening"));
    await screen.findByRole("button", { name: "End session" });
    // Silence (the levels stay as they are), and a new copy of the same track each time.
    const track = [100, null, 120];
    const quiet = (patch: Partial<LiveMetrics> = {}) => metrics({ level: 0, pitch_track: [...track], ...patch });
    await send(events.metrics, quiet());
    const counted = () => {
      const n = renders;
      renders = 0;
      return n;
    };
    counted();
    const unseen: [EventName, unknown][] = [
      // The bar shows no words. (A final result adds to the count of words, which has the hit
      // rectangles measured again.)
      [events.transcript, { words: [word("so")], is_final: false }],
      [events.transcript, { words: [word("so"), word("today")], is_final: false }],
      // The same figures again, and changes of what the bar does not show.
      [events.metrics, quiet()],
      [events.metrics, quiet({ t: 10.25, speaking: false, pitch_spread: 2.5, pitch_track: [...track, 130] })],
    ];
    for (const [event, payload] of unseen) {
      await send(event, payload);
      expect(counted(), `${event} ${JSON.stringify(payload)}`).toBe(0);
    }
    await send(events.metrics, quiet({ fillers: 4 }));
    expect(counted()).toBeGreaterThan(0);
    expect(button("End session").closest(".bar")!.textContent).toContain("Fillers4this call");

    // In the panel: the same interim words again, and a track that has not moved.
    await user.click(button("Expand panel"));
    await send(events.transcript, { words: [word("and")], is_final: false });
    await send(events.metrics, quiet({ fillers: 4 }));
    counted();
    await send(events.transcript, { words: [word("and")], is_final: false });
    await send(events.metrics, quiet({ t: 10.5, fillers: 4 }));
    expect(counted()).toBe(0);
    await send(events.transcript, { words: [word("and"), word("then")], is_final: false });
    expect(counted()).toBeGreaterThan(0);
    expect(screen.getByText("then")).toBeTruthy();
  });
});

describe("nudges", () => {
  const nudge = (title: string) => ({ kind: "pace", title, body: `${title} body` });

  it("a nudge stays 8000 ms; a second one replaces it and gets its own full 8000 ms", async () => {
    await live_overlay();
    vi.useFakeTimers();
    await send(events.nudge, nudge("First"));
    expect(screen.getByRole("status").textContent).toContain("First body");
    const bar = button("End session").closest(".bar")!;
    expect(bar.classList.contains("warn")).toBe(true);
    expect(bar.querySelector(".meter svg")).toBeNull();
    await act(() => vi.advanceTimersByTime(5000));
    await send(events.nudge, nudge("Second"));
    await act(() => vi.advanceTimersByTime(7999));
    expect(screen.getByRole("status").textContent).toContain("Second");
    await act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
    expect(bar.classList.contains("warn")).toBe(false);
  });

  it("a dismissed nudge stays hidden until the next one", async () => {
    await live_overlay();
    vi.useFakeTimers();
    await send(events.nudge, nudge("First"));
    fireEvent.click(button("Dismiss nudge"));
    expect(screen.queryByRole("status")).toBeNull();
    await act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByRole("status")).toBeNull();
    await send(events.nudge, nudge("Second"));
    // The first nudge's timer was replaced, so 5 s on the second one is still up.
    await act(() => vi.advanceTimersByTime(5000));
    expect(screen.getByRole("status").textContent).toContain("Second");
  });

  it("the card hides while the panel is open and returns when it closes; stop clears it", async () => {
    await live_overlay();
    await send(events.nudge, nudge("First"));
    fireEvent.click(button("Expand panel"));
    expect(screen.queryByRole("status")).toBeNull();
    fireEvent.click(button("Collapse panel"));
    expect(screen.getByRole("status")).toBeTruthy();
    fireEvent.click(button("End session"));
    expect(screen.queryByRole("status")).toBeNull();
    await screen.findByText("Session saved");
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("live regions", () => {
  const live = () => screen.getByRole("status").getAttribute("aria-live");

  it("a nudge is read once: back after the panel closes it is silent, and the next one is read", async () => {
    await live_overlay();
    await send(events.nudge, { kind: "pace", title: "Slow down", body: "b" });
    expect(live()).toBe("polite");
    // Metrics re-render the page four times a second; the card's text does not change with them.
    const text = screen.getByRole("status").innerHTML;
    await send(events.metrics, metrics());
    expect(screen.getByRole("status").innerHTML).toBe(text);
    fireEvent.click(button("Expand panel"));
    fireEvent.click(button("Collapse panel"));
    expect(live()).toBe("off");
    await send(events.nudge, { kind: "fillers", title: "Watch the fillers", body: "b" });
    expect(live()).toBe("polite");
  });

  it("the notice card is a polite live region", async () => {
    await live_overlay();
    await send(events.error, "speech service failed");
    expect(screen.getByText("speech service failed").closest(".notice")!.getAttribute("aria-live")).toBe("polite");
  });
});

describe("hit rectangles", () => {
  // Layout boxes by class, as a browser would lay the stage out.
  let boxes: Record<string, [number, number, number, number]>;
  beforeEach(() => {
    boxes = {
      bar: [20, 306, 720, 74],
      panel: [20, 130, 720, 250],
      nudge: [20, 234, 320, 60],
      notice: [20, 190, 400, 46],
    };
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const key = Object.keys(boxes).find((k) => this.classList.contains(k));
      const [x, y, width, height] = key ? boxes[key] : [0, 0, 0, 0];
      return { x, y, left: x, top: y, width, height, right: x + width, bottom: y + height, toJSON: () => ({}) } as DOMRect;
    });
  });
  const grown = (key: string) => {
    const [x, y, w, h] = boxes[key];
    return { x: x - 4, y: y - 4, w: w + 8, h: h + 8 };
  };
  const reports = () => sent("set_hit_rects").map((a) => a.rects);

  it("reports the interactive parts in document order as they appear and disappear, and nothing when nothing moves", async () => {
    const user = await live_overlay();
    // Idle and live bars report the same box, so the start itself sent nothing new.
    expect(reports()).toEqual([[grown("bar")]]);
    await send(events.metrics, metrics());
    await send(events.transcript, { words: [word("hi")], is_final: false });
    expect(reports()).toHaveLength(1);
    await send(events.error, "speech service failed");
    await send(events.nudge, { kind: "pace", title: "Slow down", body: "b" });
    expect(reports().slice(1)).toEqual([
      [grown("notice"), grown("bar")],
      [grown("notice"), grown("nudge"), grown("bar")],
    ]);
    await user.click(button("Expand panel"));
    expect(reports().at(-1)).toEqual([grown("notice"), grown("panel")]);
    await user.click(button("Dismiss"));
    expect(reports().at(-1)).toEqual([grown("panel")]);
  });

  it("the nudge card is measured again where its rise into place ends", async () => {
    await live_overlay();
    // First frame of the rise: 6 px below where the card settles.
    boxes.nudge = [20, 240, 320, 60];
    await send(events.nudge, { kind: "pace", title: "Slow down", body: "b" });
    expect(reports().at(-1)).toEqual([grown("nudge"), grown("bar")]);
    boxes.nudge = [20, 234, 320, 60];
    act(() => void screen.getByRole("status").dispatchEvent(new Event("animationend", { bubbles: true })));
    expect(reports().at(-1)).toEqual([{ x: 16, y: 230, w: 328, h: 68 }, grown("bar")]);
  });

  it("reports beside them what each part draws: its shadows, at least its controls' focus rings, and a card's rise", async () => {
    // The stylesheet's shadow of the bar, and the nudge card on the first frame of its rise.
    const style = document.createElement("style");
    style.textContent =
      ".bar { box-shadow: 0 10px 30px rgba(0, 0, 0, 0.45); } .nudge { transform: matrix(1, 0, 0, 1, 0, 6); }";
    document.head.append(style);
    try {
      await live_overlay();
      boxes.nudge = [20, 240, 320, 60];
      await send(events.nudge, { kind: "pace", title: "Slow down", body: "b" });
      const last = sent("set_hit_rects").at(-1)!;
      expect(last.rects).toEqual([grown("nudge"), grown("bar")]);
      expect(last.drawn).toEqual([
        { x: 16, y: 230, w: 328, h: 74 },
        { x: -25, y: 271, w: 810, h: 164 },
      ]);
    } finally {
      style.remove();
    }
  });

  it("a resized element is reported again; an unchanged one is not", async () => {
    const observers: { callback: () => void; targets: Element[]; live: boolean }[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        entry: { callback: () => void; targets: Element[]; live: boolean };
        constructor(callback: () => void) {
          this.entry = { callback, targets: [], live: true };
          observers.push(this.entry);
        }
        observe(el: Element) {
          this.entry.targets.push(el);
        }
        disconnect() {
          this.entry.live = false;
        }
      },
    );
    render(<OverlayApp />);
    const current = observers.filter((o) => o.live);
    expect(current).toHaveLength(1);
    expect(current[0].targets.map((t) => t.className)).toEqual(["bar"]);
    act(() => current[0].callback());
    expect(reports()).toEqual([[{ x: 16, y: 302, w: 728, h: 82 }]]);
    boxes.bar = [20, 300, 720, 80];
    act(() => current[0].callback());
    expect(reports()).toEqual([[{ x: 16, y: 302, w: 728, h: 82 }], [{ x: 16, y: 296, w: 728, h: 88 }]]);
  });
});

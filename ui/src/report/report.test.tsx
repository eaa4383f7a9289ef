import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clear_mocks, mock_ipc, mock_media } from "../shell";
import { FakeAudioContext, numbered_sample, numbered_wav } from "../test/fake_audio";
import type { SessionDetail, Tip, Word } from "../lib/types";
import { ReportView, practice_topic } from "./ReportView";
import { overall_note } from "./StatCards";
import { count_phrase } from "./TipsCard";
import { bar_height, loudness_slots, marker_order, strip_markers } from "./LoudnessStrip";
import { TranscriptView, active_word, paragraph_starts } from "./TranscriptView";

const word = (text: string, start: number, filler = false): Word => ({ word: text, text, start, end: start + 0.4, filler });

function detail(over: { duration?: number; has_audio?: boolean; transcribed?: boolean; words?: Word[]; tips?: Tip[]; timeline?: [number, number][]; title?: string | null } = {}): SessionDetail {
  const transcribed = over.transcribed ?? true;
  return {
    record: {
      version: 1,
      id: "1700000000",
      title: over.title === undefined ? "Weekly sync" : over.title,
      transcribed,
      has_audio: over.has_audio ?? false,
      summary: {
        started_at: 1700000000,
        duration_secs: over.duration ?? 100,
        talk_secs: 60,
        words: 3,
        fillers: transcribed ? 1 : 0,
        fillers_per_min: transcribed ? 1.25 : 0,
        avg_wpm: transcribed ? 140 : null,
        pitch_spread: null,
      },
      words: over.words ?? (transcribed ? [word("so", 10), word("um", 20, true), word("right", 30)] : []),
      timeline: (over.timeline ?? []).map(([t, db]) => ({ t, db, speech: true, pitch: null })),
    },
    insights: {
      score: transcribed ? 72 : null,
      tips: over.tips ?? [{ title: "Land your closing", detail: "Flat ending.", at: 50 }],
      strengths: [],
    },
    previous_score: 80,
  };
}

describe("report texts", () => {
  it.each([
    [null, 80, "Needs a transcript to score"],
    [70, null, "Your first scored session"],
    [80, 80, "Same as last session"],
    [72, 80, "Down 8 from last session"],
    [85, 80, "Up 5 from last session"],
  ])("score %s after %s: %s", (score, previous, note) => expect(overall_note(score, previous)).toBe(note));

  it.each([
    [0, "zero"],
    [1, "this one"],
    [2, "these two"],
    [3, "these three"],
    [4, "4"],
  ])("count_phrase(%s) = %s", (n, text) => expect(count_phrase(n)).toBe(text));

  it.each([
    ["Practice: Pitch deck", "Pitch deck"],
    ["Answer: Why now?", "Why now?"],
    ["Practice: Practice: twice", "Practice: twice"],
    ["Weekly sync", "Weekly sync"],
    ["A Practice: inside", "A Practice: inside"],
    [null, ""],
  ])("practice topic of %s is %s", (title, topic) => expect(practice_topic(title)).toBe(topic));
});

describe("strip markers", () => {
  it("are named with their moment, drawn tips first, and walked by the keyboard in time order, a tip before a filler at its moment", () => {
    const markers = strip_markers(
      detail({
        words: [word("so", 10), word("um", 20, true), word("uh", 35, true)],
        tips: [
          { title: "Land your closing", detail: "", at: 50 },
          { title: "No moment", detail: "", at: null },
          { title: 'Cut "um"', detail: "", at: 20 },
        ],
      }),
    );
    expect(markers.map((m) => [m.kind, m.label, m.tooltip])).toEqual([
      ["tip", "Tip: Land your closing, at 00:50", "Land your closing"],
      ["tip", 'Tip: Cut "um", at 00:20', 'Cut "um"'],
      ["filler", 'Filler "um" at 00:20', '"um" at 00:20'],
      ["filler", 'Filler "uh" at 00:35', '"uh" at 00:35'],
    ]);
    expect(marker_order(markers)).toEqual([1, 2, 3, 0]);
  });
});

describe("loudness slots", () => {
  it("keeps the loudest level of each slot; a short session still spreads over its own length", () => {
    // 0.4 s: D is 1, so points at 0 to 0.39 s fall into slots 0 to 54.
    const short = loudness_slots(detail({ duration: 0.4, timeline: [[0, -40], [0.1, -30], [0.103, -20], [0.39, -35]] }));
    expect(short[0]).toBe(-40);
    expect(short[14]).toBe(-20);
    expect(short[54]).toBe(-35);
    expect(short.filter((v) => v !== -70)).toHaveLength(3);

    const edge = loudness_slots(detail({ duration: 100, timeline: [[100, -25], [99.99, -30]] }));
    expect(edge[139]).toBe(-25);
    expect(edge).toHaveLength(140);
  });

  it.each([
    [-70, 2],
    [-65, 2],
    [-15, 70],
    [-40, 35],
  ])("bar height of %s dB is %s", (db, h) => expect(bar_height(db)).toBeCloseTo(h));
});

describe("active_word", () => {
  const words = [word("a", 1), word("b", 2), word("c", 4)];
  it.each([
    [0.5, -1],
    [1, 0],
    [1.99, 0],
    [2, 1],
    [4.89, 2],
    [4.9, -1],
  ])("at %s s the word %s", (time, index) => expect(active_word(words, time)).toBe(index));
});

describe("transcript paragraphs", () => {
  // Words 0..n-1; those whose index is listed end a sentence.
  const spoken = (n: number, sentence_ends: number[] = []) =>
    Array.from({ length: n }, (_, i) => word(sentence_ends.includes(i) ? `w${i}.` : `w${i}`, i * 0.4));
  it.each<[string, Word[], number[]]>([
    ["no words, no paragraph", [], []],
    ["a short transcript is one paragraph", spoken(59, [10, 58]), [0]],
    ["a sentence end closes a paragraph once it holds 60 words", spoken(130, [30, 59, 100, 125]), [0, 60, 126]],
    ["closing marks may follow the full stop", [...spoken(59), word('said."', 24), ...spoken(5)], [0, 60]],
    ["without sentence ends a paragraph closes at 200 words", spoken(450), [0, 200, 400]],
  ])("%s", (_name, words, starts) => expect(paragraph_starts(words)).toEqual(starts));

  it("a long transcript is set in paragraph blocks with every word and blank in order, one word lit", () => {
    const words = spoken(1000, [70, 300, 640]).map((w, i) => (i % 97 === 5 ? { ...w, filler: true } : w));
    const { container, rerender } = render(<TranscriptView words={words} time={0} seek={vi.fn()} transcribed />);
    const parts = [...container.querySelectorAll(".transcript > p.transcript-part")];
    expect(parts.map((p) => p.querySelectorAll(".word").length)).toEqual([71, 200, 200, 170, 200, 159]);
    expect(container.querySelector(".transcript")!.childElementCount).toBe(parts.length);
    // Fillers carry no blank after them, other words one.
    const expected = words.map((w) => (w.filler ? w.text : `${w.text} `)).join("");
    expect(parts.map((p) => p.textContent).join("")).toBe(expected);
    rerender(<TranscriptView words={words} time={300.1} seek={vi.fn()} transcribed />);
    expect([...container.querySelectorAll(".word.active")].map((w) => w.textContent)).toEqual(["w750"]);
    expect(parts[4].contains(container.querySelector(".word.active"))).toBe(true);
  });
});

describe("TranscriptView with a long transcript", () => {
  // A stand-in observer: the test says which paragraphs come near the view.
  let seen: ((parts: number[]) => void) | null = null;
  beforeEach(() => {
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        targets: Element[] = [];
        constructor(callback: (entries: { isIntersecting: boolean; target: Element }[]) => void) {
          seen = (parts) =>
            act(() => callback(this.targets.filter((t) => parts.includes(Number((t as HTMLElement).dataset.part))).map((target) => ({ isIntersecting: true, target }))));
        }
        observe(el: Element) {
          this.targets.push(el);
        }
        disconnect() {}
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it("makes the words of a paragraph only near the view, for the lit word, and all of them to print", () => {
    const words = Array.from({ length: 1000 }, (_, i) => word(`w${i}`, i * 0.4));
    const { container, rerender } = render(<TranscriptView words={words} time={0} seek={vi.fn()} transcribed />);
    const counts = () => [...container.querySelectorAll(".transcript-part")].map((p) => p.querySelectorAll(".word").length);
    expect(counts()).toEqual([200, 0, 0, 0, 0]);
    seen!([2]);
    expect(counts()).toEqual([200, 0, 200, 0, 0]);
    // The word being played is made wherever it is.
    rerender(<TranscriptView words={words} time={399.7} seek={vi.fn()} transcribed />);
    expect(counts()).toEqual([200, 0, 200, 0, 200]);
    expect(container.querySelector(".word.active")?.textContent).toBe("w999");
    act(() => window.dispatchEvent(new Event("beforeprint")));
    expect(counts()).toEqual([200, 200, 200, 200, 200]);
  });
});

let calls: [string, Record<string, unknown>][];
let answer: (cmd: string, args: Record<string, unknown>) => unknown;

function open(d: SessionDetail | (() => unknown), props: { on_deleted?: () => void; on_practice?: (t: string) => void } = {}) {
  answer = (cmd) => {
    if (cmd === "get_session") return typeof d === "function" ? d() : d;
    if (cmd === "read_recording") return new ArrayBuffer(8);
    return null;
  };
  return render(<ReportView id="1700000000" on_deleted={props.on_deleted ?? vi.fn()} on_practice={props.on_practice ?? vi.fn()} />);
}

const stat = (label: string) => screen.getByText(label).closest(".stat") as HTMLElement;
const clock = () => screen.getByText(/ \/ 01:40$/).textContent;
const active_text = () => document.querySelector(".word.active")?.textContent ?? null;

beforeEach(() => {
  calls = [];
  mock_ipc(async (cmd, args) => {
    calls.push([cmd, args]);
    return answer(cmd, args);
  });
});
afterEach(() => clear_mocks());

describe("ReportView", () => {
  it("shows Loading… and then the get_session error text in place of the report", async () => {
    open(() => Promise.reject("Session not found."));
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(await screen.findByText("Session not found.")).toBeTruthy();
    expect(screen.queryByRole("heading")).toBeNull();
  });

  it("without audio: play disabled, no Hear-it links, but markers, words and the strip still move the playhead", async () => {
    open(detail({ has_audio: false }));
    await screen.findByRole("heading", { name: "Fix this one" });
    expect(screen.getByText("No recording kept for this session")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Play recording" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: /^Hear it at / })).toBeNull();
    expect(calls.map(([cmd]) => cmd)).not.toContain("read_recording");
    // The strip's bars need only the loudest point of each of their parts.
    expect(calls.filter(([cmd]) => cmd === "get_session")).toEqual([["get_session", { id: "1700000000", timeline_slots: 140 }]]);

    // A tip marker seeks with play: one second early.
    fireEvent.click(document.querySelector(".strip-marker.tip")!);
    expect(clock()).toBe("00:49 / 01:40");
    // A filler marker: its word lights up once the playhead passes the second before it.
    fireEvent.click(document.querySelector(".strip-marker.filler")!);
    expect(clock()).toBe("00:19 / 01:40");
    expect(active_text()).toBe("so");
    // A word seeks to its own start.
    fireEvent.click(screen.getByText("right"));
    expect(clock()).toBe("00:30 / 01:40");
    expect(active_text()).toBe("right");

    // A click on the strip itself seeks without play to the clicked fraction of the session.
    const strip = screen.getByRole("group", { name: "Recording loudness with filler words and tips marked" });
    vi.spyOn(strip, "getBoundingClientRect").mockReturnValue({ left: 100, width: 700, top: 0, height: 90 } as DOMRect);
    fireEvent.click(strip, { clientX: 100 + 175 });
    expect(clock()).toBe("00:25 / 01:40");
    // The bars up to the playhead are drawn as played.
    const played = [...strip.querySelectorAll("rect")].slice(0, 140).filter((r) => r.getAttribute("fill") === "#6E8B86");
    expect(played).toHaveLength(36);
  });

  it("shows an untranscribed session without score, fillers or transcript", async () => {
    open(detail({ transcribed: false, tips: [] }));
    await screen.findByRole("heading", { name: "Nothing major to fix" });
    expect(within(stat("Overall")).getByText("—")).toBeTruthy();
    expect(within(stat("Overall")).getByText("Needs a transcript to score")).toBeTruthy();
    expect(within(stat("Filler words")).getByText("—")).toBeTruthy();
    expect(within(stat("Filler words")).getByText("No transcript")).toBeTruthy();
    expect(within(stat("Avg pace")).getByText("—")).toBeTruthy();
    expect(screen.getByText("This session ran without a Deepgram key, so there is no transcript.")).toBeTruthy();
  });

  it("marks fillers amber above one per minute and passes the topic to practice", async () => {
    const on_practice = vi.fn();
    open(detail({ title: "Practice: Pitch deck" }), { on_practice });
    await screen.findByRole("heading", { name: "Fix this one" });
    expect(stat("Filler words").querySelector(".big")!.className).toBe("big amber");
    expect(stat("Avg pace").querySelector(".big")!.className).toBe("big");
    expect(screen.getByText("1.3 per minute").className).toBe("note amber");
    expect(screen.getByText("Down 8 from last session").className).toBe("note teal");
    await userEvent.click(screen.getByRole("button", { name: "Practice this again" }));
    expect(on_practice).toHaveBeenCalledWith("Pitch deck");
  });

  it("renames only when the trimmed text changed, sending the text as typed", async () => {
    const user = userEvent.setup();
    open(detail());
    const title = (await screen.findByRole("textbox", { name: "Session name" })) as HTMLInputElement;
    expect(title.value).toBe("Weekly sync");
    const renames = () => calls.filter(([cmd]) => cmd === "rename_session").map(([, args]) => args);

    await user.click(title);
    await user.type(title, "  ");
    await user.tab();
    expect(renames()).toEqual([]);

    await user.clear(title);
    await user.type(title, " Design review {Enter}");
    expect(document.activeElement).not.toBe(title);
    expect(renames()).toEqual([{ id: "1700000000", title: " Design review " }]);
    // Leaving the field again without a change sends nothing more.
    await user.click(title);
    await user.tab();
    expect(renames()).toHaveLength(1);
  });

  it("deletes on the second click within four seconds", async () => {
    vi.useFakeTimers();
    const on_deleted = vi.fn();
    open(detail(), { on_deleted });
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Delete session" }));
    expect(screen.getByRole("button", { name: "Delete this session?" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(4000));
    expect(screen.getByRole("button", { name: "Delete session" })).toBeTruthy();
    expect(calls.map(([cmd]) => cmd)).not.toContain("delete_session");

    fireEvent.click(screen.getByRole("button", { name: "Delete session" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete this session?" }));
    await act(async () => {});
    expect(calls.filter(([cmd]) => cmd === "delete_session")).toEqual([["delete_session", { id: "1700000000" }]]);
    expect(on_deleted).toHaveBeenCalledTimes(1);
  });

  it("streams the recording by its id, starts a tip at 0.5 s from 0, and lets the audio go on close", async () => {
    const names: string[] = [];
    mock_media((name) => {
      names.push(name);
      return numbered_wav(8000, 100);
    });
    vi.stubGlobal("AudioContext", FakeAudioContext);
    FakeAudioContext.made = [];

    const view = open(detail({ has_audio: true, tips: [{ title: "Cut um", detail: "Early filler.", at: 0.5 }] }));
    await screen.findByRole("heading", { name: "Fix this one" });
    await vi.waitFor(() => expect(names).toEqual(["recording/1700000000"]));
    expect(calls.map(([cmd]) => cmd)).not.toContain("read_recording");

    await userEvent.click(screen.getByRole("button", { name: "Hear it at 00:00, tip 1" }));
    const [context] = FakeAudioContext.made;
    await vi.waitFor(() => expect(context.live().length).toBeGreaterThan(0));
    expect(context.live()[0].buffer!.channels[0][0]).toBe(numbered_sample(0));
    expect(screen.getByRole("button", { name: "Pause recording" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Pause recording" }));
    expect(screen.getByRole("button", { name: "Play recording" })).toBeTruthy();
    expect(context.live()).toEqual([]);

    view.unmount();
    expect(context.closed).toBe(true);
    vi.unstubAllGlobals();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { events, type EventName } from "../lib/events";
import type { AnswerReview, RehearsalReview, SessionDetail, StopReply, Summary, Word } from "../lib/types";
import { clear_mocks, emit, mock_ipc, mock_window } from "../shell";

// The backend client has its own tests; here its session and coach calls are the test's to answer.
const backend = vi.hoisted(() => ({
  begin_session: vi.fn(),
  end_session: vi.fn(),
  coach_rehearsal: vi.fn(),
  coach_answer: vi.fn(),
}));
vi.mock("../backend/client", () => backend);

import { PracticeView } from "./PracticeView";
import { answer_stats } from "./ReviewGrid";
import { transcript_text } from "./transcript";

const summary = (patch: Partial<Summary> = {}): Summary => ({
  started_at: 1700000000,
  duration_secs: 70,
  talk_secs: 65,
  words: 3,
  fillers: 1,
  fillers_per_min: 0.9,
  avg_wpm: 140,
  pitch_spread: null,
  ...patch,
});
const word = (text: string, filler = false): Word => ({ word: text.toLowerCase(), text, start: 0, end: 0.3, filler });

const rehearsal: RehearsalReview = {
  summary: "Clear opening, rushed middle.",
  strengths: ["Good structure."],
  questions: [
    { question: "Why now?", why: "Timing matters." },
    { question: "Who owns it?", why: "No owner was named." },
  ],
};
const answer: AnswerReview = { verdict: "needs_work", feedback: "Lead with the owner.", stronger_answer: ["Name Sam.", "Give the date."] };

type Native = [string, Record<string, unknown>];
let native: Native[];
let words: Word[];
let stop_reply: StopReply;

function answer_natively() {
  mock_ipc(
    (cmd, args) => {
      native.push([cmd, args]);
      if (cmd === "get_session") return { record: { words } } as unknown as SessionDetail;
      if (cmd === "rename_session") return Promise.reject("Session not found.");
      return null;
    },
    { serve_events: true },
  );
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

beforeEach(() => {
  clear_mocks();
  mock_window("main");
  native = [];
  words = [word("Hello"), word("um", true), word("world.")];
  stop_reply = { id: "1700000000", summary: summary() };
  answer_natively();
  backend.begin_session.mockResolvedValue({ device: "Mic", transcribing: true });
  backend.end_session.mockImplementation(async () => stop_reply);
  backend.coach_rehearsal.mockResolvedValue(rehearsal);
  backend.coach_answer.mockResolvedValue(answer);
});
afterEach(() => {
  // Unmount while the mocks still answer: leaving mid-recording stops the session.
  cleanup();
  clear_mocks();
  delete window.__LIRRA__;
  for (const fn of Object.values(backend)) fn.mockReset();
});

function open(initial_topic = "") {
  const refresh = vi.fn();
  const view = render(<PracticeView initial_topic={initial_topic} on_account_refresh={refresh} />);
  return { ...view, refresh, user: userEvent.setup() };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const alert_text = () => screen.queryByRole("alert")?.textContent ?? null;
const renames = () => native.filter(([cmd]) => cmd === "rename_session").map(([, args]) => args);

async function rehearse(user: ReturnType<typeof userEvent.setup>) {
  await user.click(button("Start rehearsal"));
  await user.click(await screen.findByRole("button", { name: "Done — get feedback" }));
  await screen.findByRole("heading", { name: "How it landed" });
}

describe("PracticeView setup", () => {
  it("keeps Start rehearsal disabled for a blank topic and shows the placeholder", async () => {
    const { user } = open();
    const topic = screen.getByLabelText("What are you practicing?");
    expect(topic.getAttribute("placeholder")).toBe(
      'e.g. "Pitching my speech-coach app to a recruiter" or "Answering: tell me about yourself"',
    );
    expect((button("Start rehearsal") as HTMLButtonElement).disabled).toBe(true);
    await user.type(topic, "   ");
    expect((button("Start rehearsal") as HTMLButtonElement).disabled).toBe(true);
    await user.type(topic, "x");
    expect((button("Start rehearsal") as HTMLButtonElement).disabled).toBe(false);
  });

  it("takes a new initial topic only while the topic is empty", async () => {
    const { rerender, user } = open("Pitch deck");
    const topic = () => (screen.getByLabelText("What are you practicing?") as HTMLTextAreaElement).value;
    expect(topic()).toBe("Pitch deck");
    rerender(<PracticeView initial_topic="Board update" on_account_refresh={() => {}} />);
    expect(topic()).toBe("Pitch deck");
    await user.clear(screen.getByLabelText("What are you practicing?"));
    rerender(<PracticeView initial_topic="Standup" on_account_refresh={() => {}} />);
    expect(topic()).toBe("Standup");
  });
});

describe("PracticeView flow", () => {
  it("records a rehearsal, then shows the coach's review and renames the session", async () => {
    const stop = deferred<StopReply>();
    backend.end_session.mockReturnValueOnce(stop.promise);
    const coach = deferred<RehearsalReview>();
    backend.coach_rehearsal.mockReturnValueOnce(coach.promise);
    const { user, refresh } = open("Quarterly plan");

    await user.click(button("Start rehearsal"));
    expect(backend.begin_session).toHaveBeenCalledWith("practice");
    const card = await screen.findByRole("heading", { name: "Quarterly plan" });
    expect(card.closest(".recorder")?.querySelector(".eyebrow")?.textContent).toBe("Rehearsing");
    expect(screen.queryByLabelText("What are you practicing?")).toBeNull();

    await user.click(button("Done — get feedback"));
    expect(screen.getByText("Saving your recording…")).toBeTruthy();
    await act(async () => stop.resolve(stop_reply));
    expect(screen.getByText("Your coach is listening back and writing questions…")).toBeTruthy();
    expect(native[0]).toEqual(["get_session", { id: "1700000000" }]);
    expect(backend.coach_rehearsal).toHaveBeenCalledWith("Quarterly plan", "Hello um world.", stop_reply.summary);
    expect(renames()).toEqual([]);
    await act(async () => coach.resolve(rehearsal));

    expect(screen.getByText("Clear opening, rushed middle.")).toBeTruthy();
    expect(screen.getByText("Good structure.")).toBeTruthy();
    const questions = within(screen.getByRole("heading", { name: "Questions you should be ready for" }).parentElement!);
    expect(questions.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "1Why now?Timing matters.Answer out loud",
      "2Who owns it?No owner was named.Answer out loud",
    ]);
    // A failed rename is not the page's concern.
    expect(renames()).toEqual([{ id: "1700000000", title: "Practice: Quarterly plan" }]);
    expect(alert_text()).toBeNull();
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it("answers a question out loud, shows the verdict and answers it again", async () => {
    stop_reply = { id: "1700000100", summary: summary() };
    const { user } = open("Quarterly plan");
    await rehearse(user);

    stop_reply = { id: "1700000200", summary: summary({ talk_secs: 65, avg_wpm: null, fillers: 1 }) };
    words = [];
    await user.click(screen.getByRole("button", { name: "Answer out loud, question 2" }));
    const label = await screen.findByRole("heading", { name: "Who owns it?" });
    expect(label.closest(".recorder")?.querySelector(".eyebrow")?.textContent).toBe("Answering");
    await user.click(button("Done — get feedback"));

    const card = within(await screen.findByRole("region", { name: "Your answer" }));
    expect(backend.coach_answer).toHaveBeenCalledWith("Quarterly plan", "Who owns it?", "", stop_reply.summary);
    expect(card.getByRole("heading").textContent).toBe("Who owns it?");
    expect(card.getByText("Needs work").className).toBe("pill verdict needs_work");
    expect(card.getByText("Lead with the owner.")).toBeTruthy();
    expect(card.getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Name Sam.", "Give the date."]);
    expect(card.getByText("01:05 spoken · — wpm · 1 filler")).toBeTruthy();
    // The rehearsal's review stays beside the answer.
    expect(screen.getByText("Clear opening, rushed middle.")).toBeTruthy();
    expect(renames().at(-1)).toEqual({ id: "1700000200", title: "Answer: Who owns it?" });

    await user.click(card.getByRole("button", { name: "Answer again" }));
    expect(await screen.findByRole("heading", { name: "Who owns it?" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Your answer" })).toBeNull();
    expect(backend.begin_session).toHaveBeenCalledTimes(3);
  });

  it("New rehearsal keeps the topic and the review; a later failed finish falls back to that review", async () => {
    const { user } = open("Quarterly plan");
    await rehearse(user);
    await user.click(button("New rehearsal"));
    expect((screen.getByLabelText("What are you practicing?") as HTMLTextAreaElement).value).toBe("Quarterly plan");

    backend.coach_rehearsal.mockRejectedValueOnce(new Error("Can't reach Lirra. Check your internet connection."));
    await user.click(button("Start rehearsal"));
    await user.click(await screen.findByRole("button", { name: "Done — get feedback" }));
    expect(await screen.findByRole("alert")).toBeTruthy();
    expect(alert_text()).toBe("Can't reach Lirra. Check your internet connection.");
    expect(screen.getByText("Clear opening, rushed middle.")).toBeTruthy();
    // The failed rehearsal's session keeps its old title.
    expect(renames()).toHaveLength(1);

    // The error stays until the next start, which clears it.
    await user.click(screen.getByRole("button", { name: "Answer out loud, question 1" }));
    await screen.findByRole("button", { name: "Done — get feedback" });
    expect(alert_text()).toBeNull();
  });

  it("shows each failure by its message and returns to where it was", async () => {
    interface Case {
      name: string;
      arrange: () => void;
      alert: string;
    }
    const cases: Case[] = [
      { name: "stop", arrange: () => backend.end_session.mockRejectedValueOnce("Not listening."), alert: "Not listening." },
      {
        name: "transcript",
        arrange: () => mock_ipc(() => Promise.reject("Session not found."), { serve_events: true }),
        alert: "Session not found.",
      },
      {
        name: "coach",
        arrange: () =>
          backend.coach_rehearsal.mockRejectedValueOnce(new Error("This build is not connected to the Lirra service.")),
        alert: "This build is not connected to the Lirra service.",
      },
    ];
    for (const c of cases) {
      answer_natively();
      c.arrange();
      const { user, unmount, refresh } = open("Topic");
      await user.click(button("Start rehearsal"));
      await user.click(await screen.findByRole("button", { name: "Done — get feedback" }));
      await screen.findByRole("alert");
      expect([c.name, alert_text()]).toEqual([c.name, c.alert]);
      // No review yet: back to the topic card.
      expect(screen.getByLabelText("What are you practicing?")).toBeTruthy();
      expect(refresh).toHaveBeenCalledTimes(1);
      unmount();
    }
    expect(renames()).toEqual([]);
  });

  it("keeps the step on a failed start and ignores a second press while a start is under way", async () => {
    backend.begin_session.mockRejectedValueOnce("Already listening.");
    const { user } = open("Topic");
    await user.click(button("Start rehearsal"));
    expect(await screen.findByRole("alert")).toBeTruthy();
    expect(alert_text()).toBe("Already listening.");
    expect(screen.getByLabelText("What are you practicing?")).toBeTruthy();

    const start = deferred<unknown>();
    backend.begin_session.mockReturnValueOnce(start.promise);
    await user.dblClick(button("Start rehearsal"));
    expect(alert_text()).toBeNull();
    await act(async () => start.resolve({ device: "Mic", transcribing: false }));
    expect(backend.begin_session).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("button", { name: "Done — get feedback" })).toBeTruthy();
  });

  it("stops a running recording when the page is left", async () => {
    const { user, unmount } = open("Topic");
    await user.click(button("Start rehearsal"));
    await screen.findByRole("button", { name: "Done — get feedback" });
    unmount();
    expect(backend.end_session).toHaveBeenCalledTimes(1);

    const again = open("Topic");
    again.unmount();
    expect(backend.end_session).toHaveBeenCalledTimes(1);
  });

  it("asked to, shows the coach's review of the initial topic at once, again for a new topic", async () => {
    const { rerender } = render(<PracticeView initial_topic="Weekly sync update" review_at_once on_account_refresh={() => {}} />);
    expect(await screen.findByText("Clear opening, rushed middle.")).toBeTruthy();
    expect(backend.coach_rehearsal).toHaveBeenCalledWith("Weekly sync update", "", {});
    rerender(<PracticeView initial_topic="Other" review_at_once on_account_refresh={() => {}} />);
    await vi.waitFor(() => expect(backend.coach_rehearsal).toHaveBeenLastCalledWith("Other", "", {}));
    expect(backend.begin_session).not.toHaveBeenCalled();
  });
});

describe("answer card pieces", () => {
  it("writes the answer's line with the filler count's number and a dash for no pace", () => {
    const cases: [Partial<Summary>, string][] = [
      [{ talk_secs: 65, avg_wpm: null, fillers: 1 }, "01:05 spoken · — wpm · 1 filler"],
      [{ talk_secs: 3725, avg_wpm: 151, fillers: 0 }, "1:02:05 spoken · 151 wpm · 0 fillers"],
      [{ talk_secs: 9.9, avg_wpm: 0, fillers: 2 }, "00:09 spoken · 0 wpm · 2 fillers"],
    ];
    for (const [patch, text] of cases) expect(answer_stats(summary(patch))).toBe(text);
  });

  it("labels each verdict, an unknown one with an empty pill, and tolerates missing lists", async () => {
    const cases: [string, string][] = [
      ["strong", "Strong answer"],
      ["okay", "Solid, with room to sharpen"],
      ["needs_work", "Needs work"],
      ["brilliant", ""],
    ];
    for (const [verdict, label] of cases) {
      backend.coach_answer.mockResolvedValueOnce({ verdict, feedback: "F" } as unknown as AnswerReview);
      backend.coach_rehearsal.mockResolvedValueOnce({ summary: "S" } as unknown as RehearsalReview);
      const { user, unmount } = open("Topic");
      await user.click(button("Start rehearsal"));
      await user.click(await screen.findByRole("button", { name: "Done — get feedback" }));
      await screen.findByRole("heading", { name: "How it landed" });
      // No questions came back: nothing to answer, but the grid still shows.
      expect(screen.queryByRole("button", { name: /^Answer out loud, question \d$/ })).toBeNull();
      unmount();

      backend.coach_rehearsal.mockResolvedValueOnce(rehearsal);
      const second = open("Topic");
      await rehearse(second.user);
      await second.user.click(screen.getByRole("button", { name: "Answer out loud, question 1" }));
      await second.user.click(await screen.findByRole("button", { name: "Done — get feedback" }));
      const card = within(await screen.findByRole("region", { name: "Your answer" }));
      const pill = card.getByRole("heading").parentElement!.querySelector(".pill")!;
      expect([verdict, pill.textContent]).toEqual([verdict, label]);
      second.unmount();
    }
  });
});

describe("transcript_text", () => {
  it("joins the words' display text with single spaces, empty without words", async () => {
    await expect(transcript_text("1")).resolves.toBe("Hello um world.");
    words = [];
    await expect(transcript_text("1")).resolves.toBe("");
    expect(native.map(([, args]) => args)).toEqual([{ id: "1" }, { id: "1" }]);
  });
});

describe("PracticeRecorder", () => {
  it("shows the live metrics, the last 60 final words, interim words and the latest nudge", async () => {
    const { user } = open("Topic");
    await user.click(button("Start rehearsal"));
    await screen.findByRole("button", { name: "Done — get feedback" });
    const live = screen.getByTestId("live-text");
    const level = screen.getByRole("meter", { name: "Microphone level" });
    const stats = () => [...document.querySelectorAll(".recorder-stats .big")].map((e) => e.textContent);
    expect(stats()).toEqual(["00:00", "—", "0"]);
    expect(level.firstElementChild!.getAttribute("style")).toBe("width: 0%;");
    expect(live.textContent).toBe("Start talking. Your words show up here.");

    const send = (event: EventName, payload: unknown) => act(() => emit(event, payload as never));
    await send(events.metrics, { t: 75.6, wpm: 151, fillers: 3, level: 0.456, speaking: true });
    expect(stats()).toEqual(["01:15", "151", "3"]);
    expect(level.firstElementChild!.getAttribute("style")).toBe("width: 46%;");

    const many = Array.from({ length: 59 }, (_, i) => word(`w${i}`));
    await send(events.transcript, { words: many, is_final: true });
    await send(events.transcript, { words: [word("so"), word("uh", true)], is_final: false });
    expect(live.textContent).toBe(many.map((w) => w.text + " ").join("") + "so uh ");
    const uh = [...live.querySelectorAll("span")].find((s) => s.textContent === "uh")!;
    expect(uh.className).toBe("filler interim");
    await send(events.transcript, { words: [word("maybe")], is_final: false });
    await send(events.transcript, { words: [word("end"), word("um", true)], is_final: true });
    // 61 finals: the first one drops, and the interim words are gone.
    expect(live.textContent).toBe(many.slice(1).map((w) => w.text + " ").join("") + "end um ");
    expect([...live.querySelectorAll(".interim")]).toEqual([]);

    await send(events.nudge, { kind: "pace", title: "Slow down", body: "" });
    await send(events.nudge, { kind: "fillers", title: "Fewer fillers", body: "" });
    expect(document.querySelector(".pill.warn")?.textContent).toBe("Fewer fillers");
  });
});

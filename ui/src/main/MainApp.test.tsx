import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { events, type EventName, type EventPayload } from "../lib/events";
import type { SessionListItem } from "../lib/types";
import type { MainAppProps } from "./MainApp";

// The sections are their own views; here they only show what the frame hands them.
vi.mock("../report/ReportView", () => ({
  ReportView: (p: { id: string; on_deleted: () => void; on_practice: (t: string) => void }) => (
    <div data-testid="report" data-id={p.id}>
      <button onClick={p.on_deleted}>delete session</button>
      <button onClick={() => p.on_practice("Pitch deck")}>practice again</button>
    </div>
  ),
}));
vi.mock("../history/HistoryView", () => ({
  HistoryView: (p: { sessions: SessionListItem[] | null; on_open: (id: string) => void }) => (
    <div data-testid="history" data-count={p.sessions?.length ?? "none"}>
      <button onClick={() => p.on_open("100")}>open oldest</button>
    </div>
  ),
}));
vi.mock("../practice/PracticeView", () => ({
  PracticeView: (p: { initial_topic: string; review_at_once: boolean }) => (
    <div data-testid="practice" data-topic={p.initial_topic} data-review={String(p.review_at_once)} />
  ),
}));
vi.mock("../settings/SettingsView", () => ({ SettingsView: () => <div data-testid="settings" /> }));

const item = (id: string): SessionListItem => ({
  id,
  title: null,
  started_at: Number(id),
  duration_secs: 60,
  talk_secs: 30,
  avg_wpm: 140,
  fillers: 1,
  fillers_per_min: 2,
  score: 70,
  has_audio: false,
});

let list: SessionListItem[];
let hold_list: Promise<void> | null;
let list_failure: string | null;
let commands: string[];

async function open_main(props: MainAppProps = {}) {
  vi.resetModules();
  vi.stubEnv("LIRRA_BACKEND_ANON_KEY", "");
  const shell = await import("../shell");
  shell.mock_window("main");
  shell.mock_ipc(
    async (cmd) => {
      commands.push(cmd);
      if (cmd !== "list_sessions") return null;
      if (hold_list) await hold_list;
      if (list_failure !== null) throw list_failure;
      return [...list];
    },
    { serve_events: true },
  );
  const { MainApp } = await import("./MainApp");
  render(<MainApp {...props} />);
  await screen.findByRole("navigation", { name: "Sections" });
  const emit = <E extends EventName>(event: E, payload: EventPayload<E>) => act(() => shell.emit(event, payload));
  return { emit, user: userEvent.setup() };
}

const tab = (name: string) => within(screen.getByRole("navigation", { name: "Sections" })).getByRole("button", { name });
const active_tabs = () => screen.queryAllByRole("button").filter((b) => b.getAttribute("aria-current") === "page").map((b) => b.textContent);
const report_id = async () => (await screen.findByTestId("report")).getAttribute("data-id");

beforeEach(() => {
  list = [item("300"), item("200"), item("100")];
  hold_list = null;
  list_failure = null;
  commands = [];
});
afterEach(() => delete window.__LIRRA__);

describe("MainApp", () => {
  it("shows Loading… until the first list arrives, then the empty state", async () => {
    list = [];
    let release!: () => void;
    hold_list = new Promise((resolve) => (release = resolve));
    await open_main();
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(active_tabs()).toEqual(["Report"]);
    await act(async () => release());
    expect(await screen.findByRole("heading", { name: "No sessions yet" })).toBeTruthy();
    expect(screen.getByText("Start listening").tagName).toBe("STRONG");
  });

  it("shows a failed list's text in the report and the history, with a way to try again", async () => {
    list_failure = "Not a directory (os error 20)";
    const { user } = await open_main();
    const shown = await screen.findByRole("alert");
    expect(within(shown).getByText("Not a directory (os error 20)")).toBeTruthy();
    expect(screen.queryByText("Loading…")).toBeNull();
    await user.click(tab("History"));
    expect(within(screen.getByRole("alert")).getByRole("heading").textContent).toBe("Your sessions could not be listed");
    expect(screen.queryByTestId("history")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("alert")).toBeTruthy();
    list_failure = null;
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect((await screen.findByTestId("history")).getAttribute("data-count")).toBe("3");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("follows the newest session while none is chosen", async () => {
    const { emit } = await open_main();
    expect(await report_id()).toBe("300");
    list = [item("400"), ...list];
    await emit(events.sessions_changed, null);
    await vi.waitFor(async () => expect(await report_id()).toBe("400"));
  });

  it("keeps a session chosen through navigate for the Report tab; the other tabs clear it", async () => {
    const { emit, user } = await open_main();
    await emit(events.navigate, { view: "report", id: "200" });
    expect(await report_id()).toBe("200");
    await user.click(tab("Practice"));
    await user.click(tab("Report"));
    expect(await report_id()).toBe("300");

    await emit(events.navigate, { view: "history", id: "100" });
    expect(screen.getByTestId("history").getAttribute("data-count")).toBe("3");
    expect(active_tabs()).toEqual(["History"]);
    await user.click(tab("Report"));
    expect(await report_id()).toBe("100");
    list = [item("400"), ...list];
    await emit(events.sessions_changed, null);
    expect(await report_id()).toBe("100");
  });

  it("shows no section and no active tab for an unknown view until a tab is clicked", async () => {
    const { emit, user } = await open_main();
    await emit(events.navigate, { view: "nowhere", id: null });
    expect(active_tabs()).toEqual([]);
    expect(screen.getByRole("main").childElementCount).toBe(0);
    await user.click(tab("Settings"));
    expect(screen.getByTestId("settings")).toBeTruthy();
  });

  it("opens the section the page's entry asks for, and looks for updates unless told not to", async () => {
    await open_main({ initial_nav: { view: "practice", id: null, topic: "Weekly sync update" }, check_updates: false, review_at_once: true });
    expect(active_tabs()).toEqual(["Practice"]);
    const practice = screen.getByTestId("practice");
    expect([practice.getAttribute("data-topic"), practice.getAttribute("data-review")]).toEqual(["Weekly sync update", "true"]);
    expect(commands).not.toContain("plugin:updater|check");
    cleanup();

    const { user } = await open_main();
    expect(active_tabs()).toEqual(["Report"]);
    expect(commands).toContain("plugin:updater|check");
    await user.click(tab("Practice"));
    expect(screen.getByTestId("practice").getAttribute("data-review")).toBe("false");
  });

  it("goes to the history after a deletion and to practice with the report's topic", async () => {
    const { user } = await open_main();
    await screen.findByTestId("report");
    await user.click(screen.getByRole("button", { name: "delete session" }));
    expect(active_tabs()).toEqual(["History"]);
    await user.click(screen.getByRole("button", { name: "open oldest" }));
    expect(await report_id()).toBe("100");
    await user.click(screen.getByRole("button", { name: "practice again" }));
    expect(screen.getByTestId("practice").getAttribute("data-topic")).toBe("Pitch deck");
    await user.click(tab("Report"));
    await user.click(tab("Practice"));
    expect(screen.getByTestId("practice").getAttribute("data-topic")).toBe("");
  });
});

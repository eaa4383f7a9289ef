import { describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { SessionListItem } from "../lib/types";
import { HistoryView } from "./HistoryView";
import { trend_change, trend_scale } from "./TrendCard";

const item = (i: number, over: Partial<SessionListItem> = {}): SessionListItem => ({
  id: String(1_700_000_000 - i * 3600),
  title: `Session ${i}`,
  started_at: 1_700_000_000 - i * 3600,
  duration_secs: 600,
  talk_secs: 60,
  avg_wpm: 140,
  fillers: 2,
  fillers_per_min: 2,
  score: 70,
  has_audio: false,
  ...over,
});

const card = (label: string) => screen.getByText(label).closest(".trend") as HTMLElement;
const value = (label: string) => card(label).querySelector(".trend-value")!.textContent;
const dots = (label: string) => [...card(label).querySelectorAll("circle")].map((c) => [Number(c.getAttribute("cx")), Number(c.getAttribute("cy"))]);

describe("trend_change", () => {
  const whole = (v: number) => String(Math.round(v));
  const tenth = (v: number) => v.toFixed(1);
  it.each([
    [[70, 65], whole, "up" as const, { text: "−5 since 2 sessions ago", good: false }],
    [[2.0, 1.5], tenth, "down" as const, { text: "−0.5 since 2 sessions ago", good: true }],
    [[60, 70, 65], whole, "up" as const, { text: "+5 since 3 sessions ago", good: true }],
    [[1.5, 2.0], tenth, "down" as const, { text: "+0.5 since 2 sessions ago", good: false }],
    [[80, 80], whole, "down" as const, { text: "+0 since 2 sessions ago", good: true }],
    [[80], whole, "up" as const, null],
    [[150, 170], whole, undefined, null],
  ])("%j", (values, format, better, change) => expect(trend_change(values, format, better)).toEqual(change));
});

describe("trend_scale", () => {
  it("puts equal values on one line at y 35 and a single value at x 130", () => {
    const { x, y } = trend_scale([80, 80, 80]);
    expect(y(80)).toBe(35);
    expect([x(0), x(1), x(2)]).toEqual([4, 130, 256]);
    expect(trend_scale([80]).x(0)).toBe(130);
  });

  it("widens the range to the band: 150 and 170 scale from 130 to 170 with a pad of 6", () => {
    const { y } = trend_scale([150, 170], [130, 160]);
    expect(y(124)).toBeCloseTo(64);
    expect(y(176)).toBeCloseTo(6);
    expect(y(130)).toBeCloseTo(64 - (6 / 52) * 58);
  });
});

describe("HistoryView", () => {
  it("counts every session but trends only the newest 20, oldest first", () => {
    // Newest first: scores 95, 94, … ; the 21st and older must not reach the trends.
    const sessions = Array.from({ length: 25 }, (_, i) => item(i, { score: 95 - i, talk_secs: 60 }));
    render(<HistoryView sessions={sessions} on_open={vi.fn()} />);
    expect(screen.getByText("25 sessions · 25:00 of talk time")).toBeTruthy();
    expect(value("Overall score")).toBe("95");
    expect(within(card("Overall score")).getByText("+19 since 20 sessions ago")).toBeTruthy();
    expect(dots("Overall score")).toHaveLength(20);
    expect(screen.getAllByRole("row")).toHaveLength(26);
  });

  it("feeds the score and filler trends only from scored sessions; pace from every session that has one", () => {
    const sessions = [
      item(0, { score: 65, fillers_per_min: 1.5, avg_wpm: null }),
      item(1, { score: null, fillers_per_min: 9, avg_wpm: 170 }),
      item(2, { score: 70, fillers_per_min: 2.0, avg_wpm: 150 }),
    ];
    render(<HistoryView sessions={sessions} on_open={vi.fn()} />);
    const score_change = within(card("Overall score")).getByText("−5 since 2 sessions ago");
    expect(score_change.className).toBe("note amber");
    const filler_change = within(card("Fillers per minute")).getByText("−0.5 since 2 sessions ago");
    expect(filler_change.className).toBe("note teal");
    expect(value("Average pace")).toBe("170 wpm");
    expect(within(card("Average pace")).getByText("Shaded band is the 130–160 wpm sweet spot")).toBeTruthy();
    expect(within(card("Average pace")).queryByText(/since/)).toBeNull();
    // Scaled from 130 − 6 to 170 + 6.
    const [first, last] = dots("Average pace");
    expect(first).toEqual([4, 35]);
    expect(last[0]).toBe(256);
    expect(last[1]).toBeCloseTo(64 - (46 / 52) * 58);
    const row = screen.getAllByRole("row")[2];
    expect(within(row).getAllByRole("cell").map((c) => c.textContent)).toEqual(["Session 1", expect.any(String), "10:00", "01:00", "170", "—", "—"]);
  });

  it("without any transcript shows the notes in place of the charts, and the table still lists every session", () => {
    const sessions = [item(0, { score: null, title: null }), item(1, { score: null, avg_wpm: null })];
    render(<HistoryView sessions={sessions} on_open={vi.fn()} />);
    expect(screen.getAllByText("Needs sessions with a transcript.")).toHaveLength(2);
    expect(value("Overall score")).toBe("—");
    expect(within(card("Fillers per minute")).queryByRole("img")).toBeNull();
    expect(screen.getAllByRole("row")).toHaveLength(3);
    expect(screen.getAllByRole("row")[1].textContent).toMatch(/^Call at /);
    expect(screen.getByText("2 sessions · 02:00 of talk time")).toBeTruthy();
  });

  it("one session: a single dot at x 130 and no change text; the count is singular", () => {
    render(<HistoryView sessions={[item(0, { score: 81 })]} on_open={vi.fn()} />);
    expect(screen.getByText("1 session · 01:00 of talk time")).toBeTruthy();
    expect(dots("Overall score")).toEqual([[130, 35]]);
    expect(card("Overall score").querySelector("circle")!.getAttribute("r")).toBe("4");
    expect(within(card("Overall score")).queryByText(/since/)).toBeNull();
  });

  it("opens a session by a click anywhere in its row, or by Enter or Space on the row's button", async () => {
    const on_open = vi.fn();
    const user = userEvent.setup();
    render(<HistoryView sessions={[item(0), item(1, { score: null })]} on_open={on_open} />);
    // The heading takes focus as the view appears; the rows are the next stops.
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /^Session 0, .+, score 70$/ }));
    await user.keyboard("{Enter}");
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /^Session 1, .+, no score$/ }));
    await user.keyboard(" ");
    await user.click(screen.getAllByRole("row")[1].querySelector("td.num")!);
    expect(on_open.mock.calls).toEqual([[item(0).id], [item(1).id], [item(0).id]]);
  });

  it("shows the frame's empty state while loading and without sessions", () => {
    const { rerender } = render(<HistoryView sessions={null} on_open={vi.fn()} />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    rerender(<HistoryView sessions={[]} on_open={vi.fn()} />);
    expect(screen.getByRole("heading", { name: "No sessions yet" })).toBeTruthy();
  });
});

describe("HistoryView with many sessions", () => {
  it("formats every row's times with formatters built once, giving the same texts", () => {
    const to_time = vi.spyOn(Date.prototype, "toLocaleTimeString");
    const to_date = vi.spyOn(Date.prototype, "toLocaleDateString");
    const built = vi.spyOn(Intl, "DateTimeFormat");
    const sessions = Array.from({ length: 60 }, (_, i) => item(i, { title: i % 2 ? null : `Session ${i}`, started_at: 1_700_000_000 - i * 50_000 }));
    render(<HistoryView sessions={sessions} on_open={vi.fn()} />);
    expect(to_time).not.toHaveBeenCalled();
    expect(to_date).not.toHaveBeenCalled();
    expect(built.mock.calls.length).toBeLessThanOrEqual(2);
    vi.restoreAllMocks();
    const rows = screen.getAllByRole("row").slice(1);
    const time = (s: number) => new Date(s * 1000).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
    const date = (s: number) => new Date(s * 1000).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" });
    for (const i of [0, 1, 59]) {
      const s = sessions[i];
      const cells = within(rows[i]).getAllByRole("cell").map((c) => c.textContent);
      expect(cells.slice(0, 2)).toEqual([s.title ?? `Call at ${time(s.started_at)}`, `${date(s.started_at)}, ${time(s.started_at)}`]);
    }
  });
});

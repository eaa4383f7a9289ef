import { afterEach, describe, expect, it, vi } from "vitest";
import { format_clock, format_minutes, format_when, session_title } from "./format";

describe("format_clock", () => {
  it.each([
    [0, "00:00"],
    [59.9, "00:59"],
    [754, "12:34"],
    [3599.99, "59:59"],
    [3600, "1:00:00"],
    [36000, "10:00:00"],
  ])("%s s -> %s", (seconds, text) => expect(format_clock(seconds)).toBe(text));
});

describe("format_minutes", () => {
  it.each([
    [0, "under a minute"],
    [29, "under a minute"],
    [30, "1 min"],
    [90, "2 min"],
    [1440, "24 min"],
  ])("%s s -> %s", (seconds, text) => expect(format_minutes(seconds)).toBe(text));
});

// The test zone is Europe/Berlin (see the test environment): clocks went forward on 2025-03-30 (a 23-hour
// day) and back on 2025-10-26 (a 25-hour day).
describe("format_when", () => {
  afterEach(() => vi.useRealTimers());
  const at = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;
  const time = (s: number) => new Date(s * 1000).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  const short_date = (s: number) =>
    new Date(s * 1000).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" });

  it.each([
    ["earlier today", at(2025, 3, 31, 9), at(2025, 3, 31, 0, 5), "Today"],
    ["yesterday evening, after the 23-hour day", at(2025, 3, 31, 0, 30), at(2025, 3, 30, 23, 50), "Yesterday"],
    ["yesterday, early in the 23-hour day", at(2025, 3, 31, 23, 30), at(2025, 3, 30, 0, 10), "Yesterday"],
    ["yesterday evening, after the 25-hour day", at(2025, 10, 27, 0, 30), at(2025, 10, 26, 21), "Yesterday"],
    ["yesterday, early in the 25-hour day", at(2025, 10, 27, 23, 30), at(2025, 10, 26, 0, 10), "Yesterday"],
    ["two days ago across the change", at(2025, 3, 31, 9), at(2025, 3, 29, 23, 30), "date"],
    ["three days ago", at(2025, 6, 12, 9), at(2025, 6, 9, 9), "date"],
    ["tomorrow", at(2025, 6, 12, 9), at(2025, 6, 13, 8), "date"],
  ])("%s", (_name, now, when, form) => {
    vi.useFakeTimers({ now: now * 1000, toFake: ["Date"] });
    const expected = form === "date" ? `${short_date(when)}, ${time(when)}` : `${form}, ${time(when)}`;
    expect(format_when(when)).toBe(expected);
  });
});

describe("session_title", () => {
  const start = new Date(2025, 5, 12, 14, 5).getTime() / 1000;
  const time = new Date(start * 1000).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  it.each([
    ["Weekly sync", "Weekly sync"],
    ["", `Call at ${time}`],
    [null, `Call at ${time}`],
  ])("%j", (title, text) => expect(session_title(title, start)).toBe(text));
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { LevelMeter } from "./LevelMeter";
import { PaceGauge } from "./PaceGauge";
import { cubic_bezier, ease, ease_out } from "./tween";

describe("cubic_bezier", () => {
  // The curve's own points (x(s), y(s)) for s along [0, 1]: the solver must land on them, which a
  // polynomial fit or a lookup table does not to this precision.
  it.each([
    ["ease-out", [0, 0, 0.58, 1]],
    ["ease", [0.25, 0.1, 0.25, 1]],
    ["a steep start", [0.9, 0, 0.1, 1]],
  ] as const)("%s passes through its control curve", (_, [x1, y1, x2, y2]) => {
    const curve = cubic_bezier(x1, y1, x2, y2);
    const b = (p0: number, p1: number, s: number) => 3 * p0 * s * (1 - s) ** 2 + 3 * p1 * s * s * (1 - s) + s ** 3;
    for (let s = 0; s <= 1; s += 1 / 64) expect(curve(b(x1, x2, s))).toBeCloseTo(b(y1, y2, s), 6);
  });

  it("the ends are exact and the input is held to [0, 1]", () => {
    expect([ease_out(0), ease_out(1), ease_out(-0.5), ease_out(2)]).toEqual([0, 1, 0, 1]);
    expect(cubic_bezier(0, 0, 1, 1)(0.3)).toBeCloseTo(0.3, 9);
  });
});

const heights = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>(".level")].map((b) => parseFloat(b.style.height));
const levels = (last: number) => [0, 0, 0, 0, 0, last];
// A bar's height at `ms` into a move from `from` to `to` px, as the 0.22 s ease-out transition has it.
const bar_at = (from: number, to: number, ms: number) => from + (to - from) * ease_out(Math.min(1, ms / 220));

describe("the level bars and the pace marker move from script", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => document.documentElement.classList.remove("snap"));

  it("a bar eases out over 220 ms in steps of 100 ms, holds between them, settles within half a pixel of its end, then no timer runs", () => {
    const { container, rerender } = render(<LevelMeter levels={levels(0)} warn={false} paused={false} />);
    expect(heights(container)[5]).toBe(6);
    rerender(<LevelMeter levels={levels(1)} warn={false} paused={false} />);
    // The render that set the new target still shows the old height, as a transition's first frame does.
    expect(heights(container)[5]).toBe(6);
    const seen = [6];
    for (let ms = 10; ms <= 400; ms += 10) {
      act(() => vi.advanceTimersByTime(10));
      const h = heights(container)[5];
      if (h !== seen.at(-1)) seen.push(h);
      // At 200 ms it is 0.3 px from the end: settled.
      if (ms >= 200) expect(h).toBe(28);
      else expect(h).toBeCloseTo(bar_at(6, 28, Math.floor(ms / 100) * 100), 9);
    }
    expect(seen).toHaveLength(3);
    expect(heights(container).slice(0, 5)).toEqual([6, 6, 6, 6, 6]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("steps of less than half a pixel are left out", () => {
    const { container, rerender } = render(<LevelMeter levels={levels(0)} warn={false} paused={false} />);
    rerender(<LevelMeter levels={levels(0.05)} warn={false} paused={false} />);
    const seen = [6];
    for (let ms = 10; ms <= 300; ms += 10) {
      act(() => vi.advanceTimersByTime(10));
      const h = heights(container)[5];
      if (h !== seen.at(-1)) seen.push(h);
      // Never more than half a pixel from the curve.
      expect(Math.abs(h - bar_at(6, 7.1, Math.floor(ms / 100) * 100))).toBeLessThan(0.5);
    }
    // At 100 ms it is 0.4 px from its end: settled.
    expect(seen).toEqual([6, 7.1]);
  });

  it("a new target restarts the full duration from where the curve is, on the same steps", () => {
    const { container, rerender } = render(<LevelMeter levels={levels(0)} warn={false} paused={false} />);
    rerender(<LevelMeter levels={levels(1)} warn={false} paused={false} />);
    act(() => vi.advanceTimersByTime(100));
    expect(heights(container)[5]).toBeCloseTo(bar_at(6, 28, 100), 9);
    // Paused 130 ms into the move: the bar heads for 4 px from its height on the curve then, and
    // the next step still comes at 200 ms.
    act(() => vi.advanceTimersByTime(30));
    rerender(<LevelMeter levels={levels(1)} warn={false} paused={true} />);
    const from = bar_at(6, 28, 130);
    act(() => vi.advanceTimersByTime(69));
    expect(heights(container)[5]).toBeCloseTo(bar_at(6, 28, 100), 9);
    act(() => vi.advanceTimersByTime(1));
    expect(heights(container)[5]).toBeCloseTo(from + (4 - from) * ease_out(70 / 220), 9);
    expect(heights(container)[0]).toBeCloseTo(6 + (4 - 6) * ease_out(70 / 220), 9);
    act(() => vi.advanceTimersByTime(200));
    expect(heights(container)).toEqual([4, 4, 4, 4, 4, 4]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("the pace marker follows the transition's ease curve over 300 ms", () => {
    const left = (wpm: number) => ((wpm - 80) / 140) * 96 - 11;
    const { container, rerender } = render(<PaceGauge wpm={150} />);
    const marker = () => parseFloat(container.querySelector<HTMLElement>(".pace-marker")!.style.left);
    expect(marker()).toBeCloseTo(left(150), 9);
    rerender(<PaceGauge wpm={196} />);
    for (const ms of [100, 200]) {
      act(() => vi.advanceTimersByTime(100));
      expect(marker()).toBeCloseTo(left(150) + (left(196) - left(150)) * ease(ms / 300), 9);
    }
    act(() => vi.advanceTimersByTime(100));
    expect(marker()).toBe(left(196));
    expect(vi.getTimerCount()).toBe(0);
  });

  it("bars and marker started by one update step together", () => {
    const { rerender } = render(
      <>
        <LevelMeter levels={levels(0)} warn={false} paused={false} />
        <PaceGauge wpm={150} />
      </>,
    );
    rerender(
      <>
        <LevelMeter levels={[1, 0.5, 0.2, 0.7, 0.1, 0.9]} warn={false} paused={false} />
        <PaceGauge wpm={196} />
      </>,
    );
    expect(vi.getTimerCount()).toBe(1);
  });

  it.each([
    ["the preview's snap", () => document.documentElement.classList.add("snap")],
    [
      "the reduced-motion preference",
      () => vi.stubGlobal("matchMedia", (q: string) => ({ matches: q === "(prefers-reduced-motion: reduce)" })),
    ],
  ])("%s puts every value at its target at once", (_, set_up) => {
    set_up();
    const { container, rerender } = render(
      <>
        <LevelMeter levels={levels(0)} warn={false} paused={false} />
        <PaceGauge wpm={150} />
      </>,
    );
    rerender(
      <>
        <LevelMeter levels={levels(1)} warn={false} paused={false} />
        <PaceGauge wpm={196} />
      </>,
    );
    expect(heights(container)[5]).toBe(28);
    expect(parseFloat(container.querySelector<HTMLElement>(".pace-marker")!.style.left)).toBeCloseTo(((196 - 80) / 140) * 96 - 11, 9);
    expect(vi.getTimerCount()).toBe(0);
  });
});

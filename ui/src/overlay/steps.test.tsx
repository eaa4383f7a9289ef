import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import type { LiveMetrics } from "../lib/types";
import { LiveBar } from "./bars";
import { OverlayStore, OverlayStoreContext } from "./overlay_store";
import { ease_out } from "./tween";

const metrics = (patch: Partial<LiveMetrics>): LiveMetrics => ({
  t: 10,
  wpm: 150,
  fillers: 3,
  talk_secs: 65,
  level: 0,
  speaking: true,
  pitch_track: [],
  pitch_spread: null,
  monotone: null,
  ...patch,
});

// The live bar on a store of its own, and every DOM change it makes, by the time it was made.
function live_bar() {
  const store = new OverlayStore();
  const { container } = render(
    <OverlayStoreContext.Provider value={store}>
      <LiveBar warn={false} paused={false} stopping={false} on_expand={() => {}} on_stop={() => {}} />
    </OverlayStoreContext.Provider>,
  );
  const observer = new MutationObserver(() => {});
  observer.observe(container, { subtree: true, childList: true, attributes: true, characterData: true });
  const t0 = performance.now();
  const batches: { at: number; texts: string[]; heights: string[] }[] = [];
  // Advances the clock 10 ms at a time, noting what changed in each slice.
  const run = (ms: number) => {
    for (let i = 0; i < ms; i += 10) {
      act(() => vi.advanceTimersByTime(10));
      const records = observer.takeRecords();
      if (records.length > 0)
        batches.push({
          at: Math.round(performance.now() - t0),
          texts: records.filter((r) => r.type !== "attributes").map((r) => r.target.textContent ?? ""),
          heights: records.filter((r) => r.type === "attributes").map((r) => (r.target as HTMLElement).style.height),
        });
    }
  };
  const event = (m: LiveMetrics) => act(() => store.dispatch_in_step({ type: "metrics", metrics: m }));
  const talk = () => container.querySelectorAll(".stat-value")[2].textContent;
  const bar = (i: number) => parseFloat(container.querySelectorAll<HTMLElement>(".level")[i].style.height);
  return { batches, run, event, talk, bar, observer };
}

describe("the step clock", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("draws an event's texts with the motions' next values, one batch of writes per step of 100 ms, and nothing once all has settled", () => {
    const b = live_bar();
    b.run(300); // nothing drawn for a while
    // The first event finds the clock idle and is drawn at once, with the first move of the bar it
    // starts: a motion a step begins is one step along in that step.
    b.event(metrics({ level: 1, talk_secs: 65 }));
    expect(b.talk()).toBe("01:05");
    expect(b.bar(5)).toBeCloseTo(6 + 22 * ease_out(100 / 220), 9);
    b.observer.takeRecords();
    b.run(50);
    // Half a step later the next one waits for the step, where the bars take their next values too.
    b.event(metrics({ level: 0.5, talk_secs: 66 }));
    expect(b.talk()).toBe("01:05");
    b.run(40);
    expect(b.talk()).toBe("01:05");
    b.run(10);
    expect(b.talk()).toBe("01:06");
    // On the curve at that step: the last bar turns to 17 px from where its move to 28 px is then,
    // and the one before it starts for 28 px, each one step along.
    const from = 6 + 22 * ease_out(200 / 220);
    expect(b.bar(5)).toBeCloseTo(from + (17 - from) * ease_out(100 / 220), 9);
    expect(b.bar(4)).toBeCloseTo(6 + 22 * ease_out(100 / 220), 9);
    b.run(600);
    expect(b.bar(4)).toBe(28);
    expect(b.bar(5)).toBe(17);
    expect(vi.getTimerCount()).toBe(0);

    // Text and heights of the second event in one batch, the moves' last step (within half a pixel
    // of the end) a step later, and no batch after it.
    expect(b.batches.map((x) => x.at)).toEqual([400, 500]);
    expect(b.batches[0].texts).toContain("01:06");
    expect(b.batches[0].heights.length).toBeGreaterThan(0);
  });

  it("while nothing moves, events are gathered into one step every 500 ms", () => {
    const b = live_bar();
    b.run(300);
    b.event(metrics({ talk_secs: 60 }));
    expect(b.talk()).toBe("01:00");
    b.observer.takeRecords();
    // Silence: no bar moves. Three events in the next half second, drawn together at its end.
    for (const secs of [61, 62, 63]) {
      b.run(100);
      b.event(metrics({ talk_secs: secs }));
    }
    b.run(190);
    expect(b.talk()).toBe("01:00");
    b.run(10);
    expect(b.talk()).toBe("01:03");
    b.run(600);
    expect(b.batches.map((x) => x.at)).toEqual([800]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("an event that changes nothing shown writes nothing", () => {
    const b = live_bar();
    b.run(200);
    b.event(metrics({}));
    b.run(200);
    b.observer.takeRecords();
    b.batches.length = 0;
    // Silence: the levels stay zero; only what the bar does not show changes.
    b.event(metrics({ t: 10.25, speaking: false, pitch_spread: 2 }));
    b.run(300);
    expect(b.batches).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

// Script-driven transitions for the overlay's moving parts. A CSS transition makes WebKit render at
// the display's rate while it runs (about 60 frames a second, each composited on the CPU without a
// GPU); these step at `tick_ms` instead, with the same curves and durations, write the element's
// style themselves (no page render per step), skip steps that would move less than half a pixel and
// stop once settled.
import { type RefObject, useLayoutEffect, useRef } from "react";

export type Curve = (progress: number) => number;

/** The timing function cubic-bezier(x1, y1, x2, y2): solves x(s) = progress for s, answers y(s). */
export function cubic_bezier(x1: number, y1: number, x2: number, y2: number): Curve {
  // Polynomial coefficients of the curve through (0, 0) and (1, 1).
  const cx = 3 * x1;
  const bx = 3 * (x2 - x1) - cx;
  const ax = 1 - cx - bx;
  const cy = 3 * y1;
  const by = 3 * (y2 - y1) - cy;
  const ay = 1 - cy - by;
  const x_at = (s: number) => ((ax * s + bx) * s + cx) * s;
  const y_at = (s: number) => ((ay * s + by) * s + cy) * s;
  const dx_at = (s: number) => (3 * ax * s + 2 * bx) * s + cx;
  const epsilon = 1e-7;

  const solve = (x: number) => {
    // Newton's method converges in a few steps almost everywhere; bisection covers flat slopes.
    let s = x;
    for (let i = 0; i < 8; i++) {
      const error = x_at(s) - x;
      if (Math.abs(error) < epsilon) return s;
      const slope = dx_at(s);
      if (Math.abs(slope) < 1e-6) break;
      s -= error / slope;
    }
    let lo = 0;
    let hi = 1;
    s = x;
    while (lo < hi) {
      const v = x_at(s);
      if (Math.abs(v - x) < epsilon) return s;
      if (x > v) lo = s;
      else hi = s;
      const next = (lo + hi) / 2;
      if (next === s) break;
      s = next;
    }
    return s;
  };

  return (progress) => {
    if (progress <= 0) return 0;
    if (progress >= 1) return 1;
    return y_at(solve(progress));
  };
}

/** CSS "ease-out". */
export const ease_out = cubic_bezier(0, 0, 0.58, 1);
/** CSS "ease", a transition's default timing function. */
export const ease = cubic_bezier(0.25, 0.1, 0.25, 1);

/** About 20 frames a second. */
const tick_ms = 50;

/** Steps smaller than this (in px) are left out; a motion this close to its end is settled. */
const min_step = 0.5;

type Motion = { from: number; to: number; start: number; duration: number; curve: Curve };

/** The value of a motion at `now`. */
function motion_value(m: Motion, now: number): number {
  const progress = m.duration > 0 ? (now - m.start) / m.duration : 1;
  return m.from + (m.to - m.from) * m.curve(Math.min(1, Math.max(0, progress)));
}

// One timer for every running motion, so the parts that move together are drawn in the same frame.
// A runner's step answers whether its motion has settled.
type Runner = { motion: Motion; step: (now: number) => boolean };
const running = new Set<Runner>();
let timer: ReturnType<typeof setTimeout> | null = null;
// Motions started by one update begin a few microseconds apart: they end on the same step.
const settle_ms = 1;
const end_of = (m: Motion) => m.start + m.duration;

// The next step comes `tick_ms` after `from`, or when a motion ends if that is sooner, so every
// motion settles by its exact duration.
function schedule(from: number) {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (running.size === 0) return;
  let due = from + tick_ms;
  for (const r of running) due = Math.min(due, end_of(r.motion));
  timer = setTimeout(tick, Math.max(0, due - performance.now()));
}

function tick() {
  timer = null;
  const now = performance.now();
  for (const r of [...running]) {
    const end = end_of(r.motion);
    if (r.step(now >= end - settle_ms ? end : now)) running.delete(r);
  }
  schedule(now);
}

// A new motion steps 50 ms after its start, and so do those already running.
function run(r: Runner) {
  running.add(r);
  schedule(r.motion.start);
}

function halt(r: Runner) {
  running.delete(r);
  if (running.size === 0) schedule(0);
}

/** False under the reduced-motion preference and in the preview's "snap" mode: values jump. */
function motion_allowed(): boolean {
  if (document.documentElement.classList.contains("snap")) return false;
  return typeof window.matchMedia !== "function" || !window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * Keeps the style `property` (in px) of the element in `ref` on `target`, approached over
 * `duration` ms along `curve` as a CSS transition would: the first value is taken as it is, and
 * each new target starts a new motion from wherever the value is then. The element's own style
 * attribute must leave `property` to this.
 */
export function useTween(
  ref: RefObject<HTMLElement | null>,
  property: "height" | "left",
  target: number,
  duration: number,
  curve: Curve = ease_out,
): void {
  const state = useRef<{ goal: number | null; shown: number; runner: Runner | null }>({ goal: null, shown: 0, runner: null });

  useLayoutEffect(() => {
    const el = ref.current;
    const s = state.current;
    if (!el || target === s.goal) return;
    const show = (v: number) => {
      s.shown = v;
      el.style[property] = `${v}px`;
    };
    const first = s.goal === null;
    s.goal = target;
    const now = performance.now();
    const current = s.runner;
    const from = current && running.has(current) ? motion_value(current.motion, now) : s.shown;
    if (current) halt(current);
    s.runner = null;
    if (first || !motion_allowed()) {
      show(target);
      return;
    }
    const motion = { from, to: target, start: now, duration, curve };
    const r: Runner = {
      motion,
      step: (at) => {
        const v = motion_value(motion, at);
        if (at >= end_of(motion) || Math.abs(motion.to - v) < min_step) {
          if (s.shown !== motion.to) show(motion.to);
          return true;
        }
        if (Math.abs(v - s.shown) >= min_step) show(v);
        return false;
      },
    };
    s.runner = r;
    run(r);
  });

  useLayoutEffect(
    () => () => {
      if (state.current.runner) halt(state.current.runner);
    },
    [],
  );
}

// Script-driven transitions for the overlay's moving parts. A CSS transition makes WebKit render at
// the display's rate while it runs (about 60 frames a second, each composited on the CPU without a
// GPU); these move on the overlay's step clock instead (steps.ts), on the same curves over the same
// durations: each step shows the curve's value at that step's time, the first step after the end
// shows the end, and a motion started by a step begins a step before it (motion_start). They write
// the element's style themselves (no page render per step), leave out steps that would move less
// than half a pixel and stop once settled.
import { type RefObject, useLayoutEffect, useRef } from "react";
import { every_step, motion_start, type Stepper, step_time, stop_stepping } from "./steps";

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

/** Steps smaller than this (in px) are left out; a motion this close to its end is settled. */
const min_step = 0.5;

type Motion = { from: number; to: number; start: number; duration: number; curve: Curve };

/** The value of a motion at `now`. */
function motion_value(m: Motion, now: number): number {
  const progress = m.duration > 0 ? (now - m.start) / m.duration : 1;
  return m.from + (m.to - m.from) * m.curve(Math.min(1, Math.max(0, progress)));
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
  const state = useRef<{ goal: number | null; shown: number; motion: Motion | null; stepper: Stepper | null }>({
    goal: null,
    shown: 0,
    motion: null,
    stepper: null,
  });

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
    const now = step_time();
    const from = s.motion ? motion_value(s.motion, now) : s.shown;
    if (s.stepper) stop_stepping(s.stepper);
    s.motion = null;
    s.stepper = null;
    if (first || !motion_allowed()) {
      show(target);
      return;
    }
    const motion: Motion = { from, to: target, start: motion_start(), duration, curve };
    const stepper: Stepper = (at) => {
      const end = motion.start + motion.duration;
      const v = motion_value(motion, at);
      if (at >= end || Math.abs(motion.to - v) < min_step) {
        if (s.shown !== motion.to) show(motion.to);
        s.motion = null;
        s.stepper = null;
        return true;
      }
      if (Math.abs(v - s.shown) >= min_step) show(v);
      return false;
    };
    s.motion = motion;
    s.stepper = stepper;
    every_step(stepper);
  });

  useLayoutEffect(
    () => () => {
      if (state.current.stepper) stop_stepping(state.current.stepper);
    },
    [],
  );
}

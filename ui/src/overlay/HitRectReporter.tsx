// Tells the native side where the overlay's interactive parts are, so clicks elsewhere pass through,
// and what the page draws, so that a window cut to its content shows all of it.
import { useLayoutEffect, useRef } from "react";
import type { HitRect } from "../lib/types";
import { send } from "./controls";

/** How far past a box something is painted, on each side, in px. */
export interface Reach {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The focus ring of a control at a part's edge: a 2 px outline, 2 px off the control.
const RING = 4;

/**
 * How far the outer shadows of a computed `box-shadow` value reach past the box. A blur of radius B
 * is a Gaussian of deviation B / 2, which still shows in 8-bit colour out to three deviations.
 */
export function shadow_reach(value: string): Reach {
  const reach = { left: 0, top: 0, right: 0, bottom: 0 };
  // The shadows are separated by the commas outside a colour's parentheses.
  for (const shadow of value.split(/,(?![^(]*\))/)) {
    if (/\binset\b/.test(shadow)) continue;
    const lengths = shadow
      .replace(/[a-z-]+\([^)]*\)/gi, " ")
      .trim()
      .split(/\s+/)
      .filter((t) => /^-?[\d.]+(px)?$/.test(t))
      .map(parseFloat);
    if (lengths.length < 2) continue;
    const [dx, dy, blur = 0, spread = 0] = lengths;
    const out = 1.5 * blur + spread;
    reach.left = Math.max(reach.left, out - dx);
    reach.right = Math.max(reach.right, out + dx);
    reach.top = Math.max(reach.top, out - dy);
    reach.bottom = Math.max(reach.bottom, out + dy);
  }
  return reach;
}

/** The translation of a computed `transform` value: where the element is drawn from its place. */
export function translation(value: string): [number, number] {
  const m = /^matrix(3d)?\(([^)]*)\)$/.exec(value.trim());
  if (!m) return [0, 0];
  const v = m[2].split(",").map(parseFloat);
  const [x, y] = m[1] ? [v[12], v[13]] : [v[4], v[5]];
  return [Number.isFinite(x) ? x : 0, Number.isFinite(y) ? y : 0];
}

/**
 * For every "data-hit" element in document order, in the page's full viewport (where the window
 * shows only part of it, scrolled there, the scroll is added back):
 * - `rects`: its box grown by 4 px on every side, where it takes clicks;
 * - `drawn`: what it paints, its shadows and its controls' focus rings included; an element moving
 *   into place (the nudge card's rise) is drawn from where it is to where it settles.
 */
export function hit_rects(): { elements: Element[]; rects: HitRect[]; drawn: HitRect[] } {
  const elements = [...document.querySelectorAll("[data-hit]")];
  const rects: HitRect[] = [];
  const drawn: HitRect[] = [];
  for (const el of elements) {
    const r = el.getBoundingClientRect();
    const x = r.left + window.scrollX;
    const y = r.top + window.scrollY;
    rects.push({ x: x - 4, y: y - 4, w: r.width + 8, h: r.height + 8 });
    const style = getComputedStyle(el);
    const shadow = shadow_reach(style.boxShadow ?? "");
    const [tx, ty] = translation(style.transform ?? "");
    const left = Math.min(x, x - tx) - Math.max(RING, shadow.left);
    const top = Math.min(y, y - ty) - Math.max(RING, shadow.top);
    const right = Math.max(x, x - tx) + r.width + Math.max(RING, shadow.right);
    const bottom = Math.max(y, y - ty) + r.height + Math.max(RING, shadow.bottom);
    drawn.push({ x: left, y: top, w: right - left, h: bottom - top });
  }
  return { elements, rects, drawn };
}

/**
 * Reports after every render in which one of `watch` changed, whenever a reported element resizes, and
 * when one ends an animation (the nudge card rises into place: its first frame is not where it settles).
 */
export function HitRectReporter({ watch }: { watch: unknown[] }) {
  // Empty at first, so the first pass always sends, even an empty list.
  const last_sent = useRef("");
  useLayoutEffect(() => {
    const report = () => {
      const { elements, rects, drawn } = hit_rects();
      const text = JSON.stringify([rects, drawn]);
      if (text !== last_sent.current) {
        last_sent.current = text;
        send("set_hit_rects", { rects, drawn });
      }
      return elements;
    };
    const elements = report();
    const settled = () => void report();
    for (const el of elements) el.addEventListener("animationend", settled);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(settled);
    for (const el of elements) observer?.observe(el);
    return () => {
      for (const el of elements) el.removeEventListener("animationend", settled);
      observer?.disconnect();
    };
    // The caller's list is the dependency list; its length is fixed.
  }, watch);
  return null;
}

// Tells the native side where the overlay's interactive parts are, so clicks elsewhere pass through.
import { useLayoutEffect, useRef } from "react";
import type { HitRect } from "../lib/types";
import { send } from "./controls";

/**
 * The rectangles of every "data-hit" element in document order, each grown by 4 px on every side, in
 * the page's full viewport: where the window shows only part of it (scrolled there), the scroll is
 * added back.
 */
export function hit_rects(): { elements: Element[]; rects: HitRect[] } {
  const elements = [...document.querySelectorAll("[data-hit]")];
  const rects = elements.map((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + window.scrollX - 4, y: r.top + window.scrollY - 4, w: r.width + 8, h: r.height + 8 };
  });
  return { elements, rects };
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
      const { elements, rects } = hit_rects();
      const text = JSON.stringify(rects);
      if (text !== last_sent.current) {
        last_sent.current = text;
        send("set_hit_rects", { rects });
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

// Tells the native side where the overlay's interactive parts are, so clicks elsewhere pass through.
import { useLayoutEffect, useRef } from "react";
import type { HitRect } from "../lib/types";
import { send } from "./controls";

/** The rectangles of every "data-hit" element in document order, each grown by 4 px on every side. */
export function hit_rects(): { elements: Element[]; rects: HitRect[] } {
  const elements = [...document.querySelectorAll("[data-hit]")];
  const rects = elements.map((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left - 4, y: r.top - 4, w: r.width + 8, h: r.height + 8 };
  });
  return { elements, rects };
}

/** Reports after every render in which one of `watch` changed, and whenever a reported element resizes. */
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
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => void report());
    for (const el of elements) observer.observe(el);
    return () => observer.disconnect();
    // The caller's list is the dependency list; its length is fixed.
  }, watch);
  return null;
}

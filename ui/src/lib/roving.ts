// Keys of a roving focus: one tab stop for a long list of small targets, the arrows move along it.

/** Where `key` moves the focus from item `i` of `count`, or null for a key that does not move it. */
export function roving_step(key: string, i: number, count: number): number | null {
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return Math.min(count - 1, i + 1);
    case "ArrowLeft":
    case "ArrowUp":
      return Math.max(0, i - 1);
    case "Home":
      return 0;
    case "End":
      return count - 1;
  }
  return null;
}

/** Whether `key` uses the focused item, as a click would. */
export function activates(key: string): boolean {
  return key === "Enter" || key === " ";
}

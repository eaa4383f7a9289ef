// Polite announcements for what a screen reader cannot learn from focus (a question that went away by
// itself, a nudge during a rehearsal): one hidden live region that the main window keeps on the page.
let region: HTMLElement | null = null;
let pending: ReturnType<typeof setTimeout> | null = null;

const hold = (el: HTMLElement | null) => {
  region = el;
};

export function Announcer() {
  // Not a "status" role: the views have their own status texts, and this one has no visible place.
  return <div className="sr-only" aria-live="polite" ref={hold} />;
}

/** Reads `text` out once. The same text twice in a row is read twice. */
export function announce(text: string): void {
  const el = region;
  if (el === null) return;
  el.textContent = "";
  if (pending !== null) clearTimeout(pending);
  // A change to a region already on the page is what gets read; emptying it first, apart from the
  // new text, makes a repeated text a change too.
  pending = setTimeout(() => {
    pending = null;
    el.textContent = text;
  }, 50);
}

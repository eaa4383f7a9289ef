// The cards stacked above the bar: the current nudge and the latest notice. Both are polite live
// regions: a screen reader reads a new nudge or notice once, and nothing that renders around them.
import { useEffect, useRef } from "react";
import { AlertIcon, CloseIcon } from "../components/icons";
import type { Nudge } from "../lib/types";

// Nudges whose card has been on the page: it comes back with the same nudge when the panel closes,
// and that is not read out a second time.
const shown = new WeakSet<Nudge>();

export function NudgeCard({ nudge, on_dismiss }: { nudge: Nudge; on_dismiss: () => void }) {
  const again = useRef(shown.has(nudge) ? nudge : null);
  useEffect(() => void shown.add(nudge), [nudge]);
  return (
    <div className="nudge" role="status" aria-live={nudge === again.current ? "off" : "polite"} data-hit>
      <AlertIcon />
      <div className="nudge-text">
        <span className="nudge-title">{nudge.title}</span>
        <span className="nudge-body">{nudge.body}</span>
      </div>
      <button type="button" className="btn icon ghost" aria-label="Dismiss nudge" onClick={on_dismiss}>
        <CloseIcon />
      </button>
    </div>
  );
}

export function NoticeCard({ text, on_dismiss }: { text: string; on_dismiss: () => void }) {
  return (
    <div className="notice" aria-live="polite" data-hit>
      <span className="notice-text">{text}</span>
      <button type="button" className="btn icon ghost" aria-label="Dismiss" onClick={on_dismiss}>
        <CloseIcon color="#9BA4A9" />
      </button>
    </div>
  );
}

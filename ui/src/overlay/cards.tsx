// The cards stacked above the bar: the current nudge and the latest notice.
import { AlertIcon, CloseIcon } from "../components/icons";
import type { Nudge } from "../lib/types";

export function NudgeCard({ nudge, on_dismiss }: { nudge: Nudge; on_dismiss: () => void }) {
  return (
    <div className="nudge" role="status" data-hit>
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
    <div className="notice" data-hit>
      <span className="notice-text">{text}</span>
      <button type="button" className="btn icon ghost" aria-label="Dismiss" onClick={on_dismiss}>
        <CloseIcon color="#9BA4A9" />
      </button>
    </div>
  );
}

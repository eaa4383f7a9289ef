// Stand-in until the history view is built; the props are the frame's contract with it.
import type { SessionListItem } from "../lib/types";

export interface HistoryViewProps {
  sessions: SessionListItem[] | null;
  on_open: (id: string) => void;
}

export function HistoryView(_props: HistoryViewProps) {
  return (
    <section className="placeholder" data-section="history">
      <h1 className="page-title">History</h1>
    </section>
  );
}

import { view_focus } from "../lib/view_focus";

export function EmptyState({ loading }: { loading: boolean }) {
  if (loading) return <p className="muted pad">Loading…</p>;
  return (
    <div className="empty">
      <h1 tabIndex={-1} ref={view_focus}>
        No sessions yet
      </h1>
      <p>
        Press <strong>Start listening</strong> on the overlay bar before your next call. When you hang up, your report
        shows up here.
      </p>
    </div>
  );
}

// The four figures at the top of the report.
import { memo } from "react";
import { format_clock, ideal_pace } from "../lib/format";
import type { SessionDetail } from "../lib/types";

type Tone = "teal" | "amber";

export function StatCard({ label, value, note, tone }: { label: string; value: string; note: string; tone?: Tone }) {
  return (
    <div className="card stat">
      <span className="eyebrow">{label}</span>
      <span className={tone ? `big ${tone}` : "big"}>{value}</span>
      <span className={tone ? `note ${tone}` : "note"}>{note}</span>
    </div>
  );
}

/** The note under the score: its change against the previous scored session. */
export function overall_note(score: number | null, previous: number | null): string {
  if (score === null) return "Needs a transcript to score";
  if (previous === null) return "Your first scored session";
  const change = score - previous;
  if (change === 0) return "Same as last session";
  return `${change > 0 ? "Up" : "Down"} ${Math.abs(change)} from last session`;
}

// Memoised: the playhead redraws the report on every animation frame, and these never change with it.
export const StatCards = memo(function StatCards({ detail }: { detail: SessionDetail }) {
  const { record, insights, previous_score } = detail;
  const s = record.summary;
  return (
    <div className="stat-grid">
      <StatCard label="Overall" value={insights.score === null ? "—" : String(insights.score)} note={overall_note(insights.score, previous_score)} tone="teal" />
      <StatCard label="Avg pace" value={s.avg_wpm === null ? "—" : String(s.avg_wpm)} note={`wpm · ideal ${ideal_pace.min}–${ideal_pace.max}`} />
      <StatCard
        label="Filler words"
        value={record.transcribed ? String(s.fillers) : "—"}
        note={record.transcribed ? `${s.fillers_per_min.toFixed(1)} per minute` : "No transcript"}
        tone={s.fillers_per_min > 1 ? "amber" : undefined}
      />
      <StatCard label="Talk time" value={format_clock(s.talk_secs)} note={`of ${format_clock(s.duration_secs)} recorded`} />
    </div>
  );
});

// Every saved session: counts, three trends over the newest 20 and a table whose rows open the report.
import { format_clock, format_when, ideal_pace, session_title } from "../lib/format";
import type { SessionListItem } from "../lib/types";
import { EmptyState } from "../main/EmptyState";
import { TrendCard } from "./TrendCard";
import { view_focus } from "../lib/view_focus";
import "./history.css";

export interface HistoryViewProps {
  sessions: SessionListItem[] | null;
  on_open: (id: string) => void;
}

const whole = (v: number) => String(Math.round(v));
const one_decimal = (v: number) => v.toFixed(1);
const pace = (v: number) => `${Math.round(v)} wpm`;

/** The newest 20 sessions, oldest first: what every trend is drawn from. */
export function recent_sessions(sessions: SessionListItem[]): SessionListItem[] {
  return sessions.slice(0, 20).reverse();
}

const dash = (v: number | null) => (v === null ? "—" : String(v));

/** What a screen reader says for a row: its title, when and its score. */
export function row_name(title: string, when: string, score: number | null): string {
  return `${title}, ${when}, ${score === null ? "no score" : `score ${score}`}`;
}

export function HistoryView({ sessions, on_open }: HistoryViewProps) {
  if (sessions === null || sessions.length === 0) return <EmptyState loading={sessions === null} />;

  const recent = recent_sessions(sessions);
  // Only sessions with a transcript have a score, and only they feed the score and filler trends.
  const scored = recent.flatMap((s) => (s.score === null ? [] : [{ score: s.score, fillers_per_min: s.fillers_per_min }]));
  const count = sessions.length;
  const talk = sessions.reduce((sum, s) => sum + s.talk_secs, 0);

  return (
    <section className="history" data-section="history">
      <div className="report-head">
        <div className="head-text">
          <h1 className="page-title" tabIndex={-1} ref={view_focus}>
            History
          </h1>
          <span className="muted">
            {count} session{count === 1 ? "" : "s"} · {format_clock(talk)} of talk time
          </span>
        </div>
      </div>

      <div className="trend-grid">
        <TrendCard label="Overall score" values={scored.map((s) => s.score)} format={whole} better="up" />
        <TrendCard label="Fillers per minute" values={scored.map((s) => s.fillers_per_min)} format={one_decimal} better="down" />
        <TrendCard
          label="Average pace"
          values={recent.flatMap((s) => (s.avg_wpm === null ? [] : [s.avg_wpm]))}
          format={pace}
          band={[ideal_pace.min, ideal_pace.max]}
        />
      </div>

      <div className="card history-table">
        <table>
          <thead>
            <tr>
              <th>Session</th>
              <th>When</th>
              <th className="num">Length</th>
              <th className="num">Talk time</th>
              <th className="num">Pace</th>
              <th className="num">Fillers</th>
              <th className="num">Score</th>
            </tr>
          </thead>
          <tbody>
            {sessions.map((s) => {
              const title = session_title(s.title, s.started_at);
              const when = format_when(s.started_at);
              return (
                // The row opens on a click anywhere in it; for the keyboard and screen readers it is the
                // button in its first cell, whose Enter and Space clicks reach the row.
                <tr key={s.id} onClick={() => on_open(s.id)}>
                  <td className="title">
                    <button type="button" className="row-open" aria-label={row_name(title, when, s.score)}>
                      {title}
                    </button>
                  </td>
                  <td className="muted">{when}</td>
                  <td className="num">{format_clock(s.duration_secs)}</td>
                  <td className="num">{format_clock(s.talk_secs)}</td>
                  <td className="num">{dash(s.avg_wpm)}</td>
                  <td className="num">{s.score === null ? "—" : String(s.fillers)}</td>
                  <td className="num score">{dash(s.score)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </section>
  );
}

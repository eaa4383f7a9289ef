// The report of one saved session: title, figures, playback with the loudness strip and the transcript,
// tips and strengths. The frame creates a fresh view for every id.
import { useEffect, useState } from "react";
import { invoke } from "../shell";
import { format_clock, format_minutes, format_when, session_title } from "../lib/format";
import { error_text } from "../lib/error_text";
import type { SessionDetail } from "../lib/types";
import { PauseIcon, PlayIcon } from "../components/icons";
import { usePlayback } from "./playback";
import { TitleEditor } from "./TitleEditor";
import { DeleteSessionButton } from "./DeleteSessionButton";
import { StatCards } from "./StatCards";
import { LoudnessStrip, strip_slots } from "./LoudnessStrip";
import { TranscriptView } from "./TranscriptView";
import { TipsCard } from "./TipsCard";
import "./report.css";

export interface ReportViewProps {
  id: string;
  on_deleted: () => void;
  on_practice: (topic: string) => void;
}

/** The practice topic of a session: its title without one leading "Practice: " or "Answer: ". */
export function practice_topic(title: string | null): string {
  if (!title) return "";
  return title.replace(/^(Practice|Answer): /, "");
}

export function ReportView({ id, on_deleted, on_practice }: ReportViewProps) {
  const [detail, set_detail] = useState<SessionDetail | null>(null);
  const [error, set_error] = useState<string | null>(null);
  const playback = usePlayback(id, detail?.record.has_audio ?? false);

  useEffect(() => {
    let current = true;
    // The timeline serves only the strip's bars: the shell sends the loudest point of each bar's
    // part of the session, not the tens of thousands of points of a long one.
    invoke<SessionDetail>("get_session", { id, timeline_slots: strip_slots }).then(
      (reply) => current && set_detail(reply),
      (err: unknown) => current && set_error(error_text(err)),
    );
    return () => {
      current = false;
    };
  }, [id]);

  if (error !== null) return <p className="muted pad" data-section="report">{error}</p>;
  if (detail === null) return <p className="muted pad" data-section="report">Loading…</p>;

  const { record, insights } = detail;
  const s = record.summary;
  const { time, playing, seek, toggle } = playback;
  return (
    <section className="report" data-section="report">
      <div className="report-head">
        <div className="head-text">
          <TitleEditor id={id} shown={session_title(record.title, s.started_at)} untitled={session_title(null, s.started_at)} />
          <span className="muted">
            {format_when(s.started_at)} · {format_minutes(s.duration_secs)} · {format_minutes(s.talk_secs)} of talk time
          </span>
        </div>
        <span className="grow" />
        <div className="head-actions">
          <DeleteSessionButton id={id} on_deleted={on_deleted} />
          <button type="button" className="btn" onClick={() => window.print()}>
            Export PDF
          </button>
          <button type="button" className="btn primary" onClick={() => on_practice(practice_topic(record.title))}>
            Practice this again
          </button>
        </div>
      </div>

      <StatCards detail={detail} />

      <div className="report-body">
        <div className="card playback">
          <div className="card-head">
            <h2>Playback</h2>
            <span className="muted">{record.has_audio ? "Click a marker or word to jump there" : "No recording kept for this session"}</span>
          </div>
          <LoudnessStrip detail={detail} time={time} seek={seek} />
          <div className="transport">
            <button type="button" className="play" aria-label={playing ? "Pause recording" : "Play recording"} disabled={!record.has_audio} onClick={toggle}>
              {playing ? <PauseIcon /> : <PlayIcon />}
            </button>
            <span className="tabular">
              {format_clock(time)} / {format_clock(s.duration_secs)}
            </span>
            <span className="grow" />
            <span className="legend">
              <i className="swatch filler" />
              Filler
            </span>
            <span className="legend">
              <i className="swatch tip" />
              Tip
            </span>
          </div>
          <div className="divider" />
          <span className="eyebrow">Transcript</span>
          <TranscriptView words={record.words} time={time} seek={seek} transcribed={record.transcribed} />
        </div>
        <TipsCard insights={insights} has_audio={record.has_audio} seek={seek} />
      </div>
    </section>
  );
}

// The Practice page: name a topic, rehearse it out loud, read the coach's review and answer its
// questions out loud. Every recording is an ordinary saved session with the source "practice".
import { useEffect, useRef, useState } from "react";
import { begin_session, coach_answer, coach_rehearsal, end_session } from "../backend/client";
import { invoke } from "../shell";
import type { AnswerReview, RehearsalReview, Summary } from "../lib/types";
import { PracticeRecorder } from "./PracticeRecorder";
import { ReviewGrid } from "./ReviewGrid";
import { failure_text, transcript_text } from "./transcript";
import { view_focus } from "../lib/view_focus";
import "./practice.css";

export interface PracticeViewProps {
  initial_topic: string;
  /** Ask the coach for a review of the initial topic as the page opens (the browser preview). */
  review_at_once?: boolean;
  on_account_refresh: () => void | Promise<void>;
}

export type Purpose = "rehearsal" | "answer";

export type PracticeStep =
  | { kind: "setup" }
  | { kind: "recording"; purpose: Purpose }
  | { kind: "thinking"; message: string }
  | { kind: "review" }
  | { kind: "answer"; review: AnswerReview; metrics: Summary };

const topic_placeholder = 'e.g. "Pitching my speech-coach app to a recruiter" or "Answering: tell me about yourself"';

function rename(id: string, title: string) {
  // Not awaited: the review is shown whether or not the title sticks.
  invoke("rename_session", { id, title }).catch(() => {});
}

export function PracticeView({ initial_topic, review_at_once = false, on_account_refresh }: PracticeViewProps) {
  const [topic, set_topic] = useState(initial_topic);
  const [step, set_step] = useState<PracticeStep>({ kind: "setup" });
  const [review, set_review] = useState<RehearsalReview | null>(null);
  const [question, set_question] = useState<string | null>(null);
  const [error, set_error] = useState<string | null>(null);
  // A start or finish under way: a second press would start or stop a session twice.
  const busy = useRef(false);
  const recording = useRef(false);
  recording.current = step.kind === "recording";

  useEffect(() => {
    set_topic((current) => (current === "" ? initial_topic : current));
  }, [initial_topic]);

  useEffect(() => {
    if (!review_at_once) return;
    let shown = true;
    coach_rehearsal(initial_topic, "", {} as Summary).then(
      (reply) => {
        if (!shown) return;
        set_review(reply);
        set_step({ kind: "review" });
      },
      (err) => shown && set_error(failure_text(err)),
    );
    return () => {
      shown = false;
    };
  }, [initial_topic, review_at_once]);

  useEffect(
    () => () => {
      // Leaving the page mid-recording stops it: the overlay is hidden while a practice session runs,
      // and nothing else would be left to stop it from.
      if (recording.current) end_session().catch((err) => console.warn("practice stop on leave failed", err));
    },
    [],
  );

  const start_recording = async (purpose: Purpose) => {
    if (busy.current) return;
    busy.current = true;
    set_error(null);
    try {
      await begin_session("practice");
      set_step({ kind: "recording", purpose });
    } catch (err) {
      set_error(failure_text(err));
    } finally {
      busy.current = false;
    }
  };

  const finish_recording = async (purpose: Purpose) => {
    if (busy.current) return;
    busy.current = true;
    set_step({ kind: "thinking", message: "Saving your recording…" });
    try {
      const { id, summary } = await end_session();
      const transcript = await transcript_text(id);
      if (purpose === "rehearsal") {
        set_step({ kind: "thinking", message: "Your coach is listening back and writing questions…" });
        const reply = await coach_rehearsal(topic, transcript, summary);
        rename(id, `Practice: ${topic}`);
        set_review(reply);
        set_step({ kind: "review" });
      } else {
        set_step({ kind: "thinking", message: "Your coach is reviewing your answer…" });
        const answer = await coach_answer(topic, question ?? "", transcript, summary);
        rename(id, `Answer: ${question ?? ""}`);
        set_step({ kind: "answer", review: answer, metrics: summary });
      }
    } catch (err) {
      set_error(failure_text(err));
      set_step(review ? { kind: "review" } : { kind: "setup" });
    } finally {
      busy.current = false;
    }
    Promise.resolve(on_account_refresh()).catch((err) => console.warn("account refresh failed", err));
  };

  const answer_out_loud = (q: string) => {
    set_question(q);
    void start_recording("answer");
  };

  return (
    <section className="practice" data-section="practice">
      <div className="report-head">
        <div className="head-text">
          <h1 className="page-title" tabIndex={-1} ref={view_focus}>
            Practice
          </h1>
          <p className="muted small">Rehearse out loud, then face the questions a sharp listener would ask.</p>
        </div>
      </div>

      {error !== null && (
        <div className="error-card" role="alert">
          <span>{error}</span>
        </div>
      )}

      {step.kind === "setup" && (
        <div className="card">
          <label className="field-label" htmlFor="topic">
            What are you practicing?
          </label>
          <textarea
            // After "New rehearsal" (on opening the page the heading above comes first and takes focus).
            ref={view_focus}
            id="topic"
            className="topic"
            rows={3}
            value={topic}
            placeholder={topic_placeholder}
            onChange={(e) => set_topic(e.target.value)}
          />
          <div className="row">
            <p className="small muted">Talk for at least 30 seconds, as if the audience were in front of you.</p>
            <span className="grow" />
            <button className="btn primary" disabled={topic.trim() === ""} onClick={() => void start_recording("rehearsal")}>
              Start rehearsal
            </button>
          </div>
        </div>
      )}

      {step.kind === "recording" && (
        <PracticeRecorder
          label={step.purpose === "rehearsal" ? topic : (question ?? "")}
          eyebrow={step.purpose === "rehearsal" ? "Rehearsing" : "Answering"}
          on_stop={() => void finish_recording(step.purpose)}
        />
      )}

      {step.kind === "thinking" && (
        <div className="card thinking" aria-live="polite" tabIndex={-1} ref={view_focus}>
          <span className="spinner" aria-hidden="true" />
          <span>{step.message}</span>
        </div>
      )}

      {(step.kind === "review" || step.kind === "answer") && review && (
        <ReviewGrid
          review={review}
          answer={step.kind === "answer" ? { question: question ?? "", review: step.review, metrics: step.metrics } : null}
          on_new_rehearsal={() => set_step({ kind: "setup" })}
          on_answer={answer_out_loud}
        />
      )}
    </section>
  );
}

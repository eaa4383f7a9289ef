// The coach's review of a rehearsal, with the questions to answer and, after an answer, its verdict.
import { format_clock } from "../lib/format";
import type { AnswerReview, RehearsalReview, Summary } from "../lib/types";
import { view_focus } from "../lib/view_focus";

export const verdict_labels: Record<AnswerReview["verdict"], string> = {
  strong: "Strong answer",
  okay: "Solid, with room to sharpen",
  needs_work: "Needs work",
};

// The coach's replies are not validated: a missing list shows as empty, a missing text as nothing.
const list = <T,>(value: T[] | undefined): T[] => (Array.isArray(value) ? value : []);

function verdict_of(verdict: unknown): AnswerReview["verdict"] | null {
  return typeof verdict === "string" && Object.hasOwn(verdict_labels, verdict)
    ? (verdict as AnswerReview["verdict"])
    : null;
}

export function answer_stats(metrics: Summary): string {
  const fillers = metrics.fillers;
  return `${format_clock(metrics.talk_secs)} spoken · ${metrics.avg_wpm ?? "—"} wpm · ${fillers} filler${fillers === 1 ? "" : "s"}`;
}

interface AnswerCardProps {
  question: string;
  answer: AnswerReview;
  metrics: Summary;
  on_again: () => void;
}

function AnswerCard({ question, answer, metrics, on_again }: AnswerCardProps) {
  const verdict = verdict_of(answer.verdict);
  return (
    <section className="card answer-card" aria-label="Your answer">
      <div className="card-head">
        <h2 tabIndex={-1} ref={view_focus}>
          {question}
        </h2>
        <span className="grow" />
        <span className={verdict ? `pill verdict ${verdict}` : "pill verdict"}>{verdict ? verdict_labels[verdict] : ""}</span>
      </div>
      <p className="review-body">{answer.feedback}</p>
      <span className="eyebrow">A stronger answer</span>
      <ul className="stronger">
        {list(answer.stronger_answer).map((point, i) => (
          <li key={i}>{point}</li>
        ))}
      </ul>
      <p className="small muted">{answer_stats(metrics)}</p>
      <div className="row">
        <button className="btn" onClick={on_again}>
          Answer again
        </button>
      </div>
    </section>
  );
}

export interface ReviewGridProps {
  review: RehearsalReview;
  answer: { question: string; review: AnswerReview; metrics: Summary } | null;
  on_new_rehearsal: () => void;
  on_answer: (question: string) => void;
}

export function ReviewGrid({ review, answer, on_new_rehearsal, on_answer }: ReviewGridProps) {
  const strengths = list(review.strengths);
  return (
    <div className="practice-grid">
      <section className="card">
        {/* The answer's heading takes focus when an answer is shown, this one otherwise. */}
        <h2 tabIndex={-1} ref={answer ? undefined : view_focus}>
          How it landed
        </h2>
        <p className="review-body">{review.summary}</p>
        {strengths.length > 0 && (
          <ul className="strengths">
            {strengths.map((s, i) => (
              <li key={i}>{s}</li>
            ))}
          </ul>
        )}
        <div className="row">
          <button className="btn" onClick={on_new_rehearsal}>
            New rehearsal
          </button>
        </div>
      </section>
      <section className="card">
        <h2>Questions you should be ready for</h2>
        <ol className="tips">
          {list(review.questions).map((q, i) => (
            <li key={i}>
              <span className="tip-num">{i + 1}</span>
              <div>
                <span className="tip-title">{q.question}</span>
                <span className="tip-detail">{q.why}</span>
                <button className="link" aria-label={`Answer out loud, question ${i + 1}`} onClick={() => on_answer(q.question)}>
                  Answer out loud
                </button>
              </div>
            </li>
          ))}
        </ol>
      </section>
      {answer && (
        <AnswerCard
          question={answer.question}
          answer={answer.review}
          metrics={answer.metrics}
          on_again={() => on_answer(answer.question)}
        />
      )}
    </div>
  );
}

// The report's tips, each with a jump to its moment when there is audio, and its strengths.
import { memo } from "react";
import { format_clock } from "../lib/format";
import type { Insights } from "../lib/types";

const phrases = ["zero", "this one", "these two", "these three"];

export function count_phrase(n: number): string {
  return phrases[n] ?? String(n);
}

interface TipsProps {
  insights: Insights;
  has_audio: boolean;
  seek: (t: number, play: boolean) => void;
}

// Memoised: nothing here follows the playhead.
export const TipsCard = memo(function TipsCard({ insights, has_audio, seek }: TipsProps) {
  const { tips, strengths } = insights;
  return (
    <div className="card">
      <h2>{tips.length === 0 ? "Nothing major to fix" : `Fix ${count_phrase(tips.length)}`}</h2>
      <ol className="tips">
        {tips.map(({ title, detail, at }, i) => (
          <li key={i}>
            <span className="tip-num">{i + 1}</span>
            <div>
              <span className="tip-title">{title}</span>
              <span className="tip-detail">{detail}</span>
              {at !== null && has_audio ? (
                <button type="button" className="link" aria-label={`Hear it at ${format_clock(at)}, tip ${i + 1}`} onClick={() => seek(at, true)}>
                  Hear it at {format_clock(at)}
                </button>
              ) : null}
            </div>
          </li>
        ))}
      </ol>
      {strengths.length > 0 ? (
        <ul className="strengths">
          {strengths.map((text, i) => (
            <li key={i}>{text}</li>
          ))}
        </ul>
      ) : null}
    </div>
  );
});

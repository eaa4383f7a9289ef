// The loudness strip: 140 bars of the loudest level in each slot of the session, with the tips' moments
// and the filler words marked; a click seeks.
import { memo, useMemo, type MouseEvent } from "react";
import { format_clock } from "../lib/format";
import type { SessionDetail } from "../lib/types";

/** How many bars the strip has. */
export const strip_slots = 140;
const slots = strip_slots;
const width = 700;
const height = 90;

/** The loudest `db` of each of the 140 slots of the session; an empty slot stays at −70. */
export function loudness_slots(detail: SessionDetail): number[] {
  const d = strip_length(detail);
  const values = new Array<number>(slots).fill(-70);
  for (const point of detail.record.timeline) {
    const slot = Math.min(slots - 1, Math.floor((point.t / d) * slots));
    if (point.db > values[slot]) values[slot] = point.db;
  }
  return values;
}

/** Bar height for a slot's level; never under 2 so silence still shows. */
export function bar_height(db: number): number {
  return Math.max(2, ((db + 65) / 50) * 70);
}

function strip_length(detail: SessionDetail): number {
  return Math.max(1, detail.record.summary.duration_secs);
}

interface StripProps {
  detail: SessionDetail;
  time: number;
  seek: (t: number, play: boolean) => void;
}

// The markers depend only on the detail, so they are not redrawn while the playhead moves.
const Markers = memo(function Markers({ detail, seek }: Omit<StripProps, "time">) {
  const d = strip_length(detail);
  const x = (t: number) => (t / d) * width;
  const jump = (t: number) => (e: MouseEvent) => {
    e.stopPropagation();
    seek(t, true);
  };
  return (
    <>
      {detail.insights.tips.map((tip, i) =>
        tip.at === null ? null : (
          <rect key={`tip-${i}`} className="strip-marker tip" x={x(tip.at) - 1.5} y={6} width={3} height={78} fill="#5FD0BC" onClick={jump(tip.at)}>
            <title>{tip.title}</title>
          </rect>
        ),
      )}
      {detail.record.words.map((word, i) =>
        word.filler ? (
          <rect key={`filler-${i}`} className="strip-marker filler" x={x(word.start) - 1.5} y={16} width={3} height={58} fill="#E8A33D" onClick={jump(word.start)}>
            <title>{`"${word.text}" at ${format_clock(word.start)}`}</title>
          </rect>
        ) : null,
      )}
    </>
  );
});

// The bars change colour only when the playhead enters the next slot, not on every frame it moves.
const Bars = memo(function Bars({ values, played }: { values: number[]; played: number }) {
  return (
    <>
      {values.map((v, i) => {
        const h = bar_height(v);
        return <rect key={i} x={i * 5 + 1} y={(height - h) / 2} width={3} height={h} rx={1} fill={i < played ? "#6E8B86" : "#4A5459"} />;
      })}
    </>
  );
});

export function LoudnessStrip({ detail, time, seek }: StripProps) {
  const values = useMemo(() => loudness_slots(detail), [detail]);
  const d = strip_length(detail);

  function seek_at_click(e: MouseEvent<SVGSVGElement>) {
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    seek(((e.clientX - box.left) / box.width) * d, false);
  }

  return (
    <svg
      className="strip"
      viewBox={`0 0 ${width} ${height}`}
      width="100%"
      height={height}
      preserveAspectRatio="none"
      role="img"
      aria-label="Recording loudness with filler words and tips marked"
      onClick={seek_at_click}
    >
      {/* Slot i is played once (i / slots) * d <= time. */}
      <Bars values={values} played={Math.floor((time / d) * slots) + 1} />
      <Markers detail={detail} seek={seek} />
      <rect className="playhead" x={(time / d) * width - 1} y={0} width={2} height={height} fill="#F2F1EC" opacity={0.8} />
    </svg>
  );
}

// The loudness strip: 140 bars of the loudest level in each slot of the session, with the tips' moments
// and the filler words marked; a click seeks.
import { memo, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { format_clock } from "../lib/format";
import { activates, roving_step } from "../lib/roving";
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

interface Marker {
  kind: "tip" | "filler";
  at: number;
  tooltip: string;
  label: string;
}

/** The strip's markers in drawing order: the tips with a moment, then the filler words. */
export function strip_markers(detail: SessionDetail): Marker[] {
  const tips = detail.insights.tips.flatMap((tip) =>
    tip.at === null ? [] : [{ kind: "tip" as const, at: tip.at, tooltip: tip.title, label: `Tip: ${tip.title}, at ${format_clock(tip.at)}` }],
  );
  const fillers = detail.record.words.flatMap((word) => {
    if (!word.filler) return [];
    const tooltip = `"${word.text}" at ${format_clock(word.start)}`;
    return [{ kind: "filler" as const, at: word.start, tooltip, label: `Filler ${tooltip}` }];
  });
  return [...tips, ...fillers];
}

/** The markers' indices in the order the keyboard walks them: by their moment, a tip before a filler at the same one. */
export function marker_order(markers: Marker[]): number[] {
  return markers.map((_, i) => i).sort((a, b) => markers[a].at - markers[b].at || a - b);
}

// The markers depend only on the detail, so they are not redrawn while the playhead moves. They are
// one tab stop, the earliest until another is moved to, and the arrows go from moment to moment.
const Markers = memo(function Markers({ detail, seek }: Omit<StripProps, "time">) {
  const d = strip_length(detail);
  const x = (t: number) => (t / d) * width;
  const markers = useMemo(() => strip_markers(detail), [detail]);
  const order = useMemo(() => marker_order(markers), [markers]);
  const [stop, set_stop] = useState<number>(() => order[0] ?? -1);
  const refs = useRef<(SVGRectElement | null)[]>([]);

  function key(e: KeyboardEvent, i: number) {
    if (activates(e.key)) {
      e.preventDefault();
      seek(markers[i].at, true);
      return;
    }
    const next = roving_step(e.key, order.indexOf(i), order.length);
    if (next === null) return;
    e.preventDefault();
    set_stop(order[next]);
    refs.current[order[next]]?.focus();
  }

  return (
    <>
      {markers.map((m, i) => (
        <rect
          key={`${m.kind}-${i}`}
          ref={(el) => void (refs.current[i] = el)}
          className={`strip-marker ${m.kind}`}
          x={x(m.at) - 1.5}
          y={m.kind === "tip" ? 6 : 16}
          width={3}
          height={m.kind === "tip" ? 78 : 58}
          fill={m.kind === "tip" ? "#5FD0BC" : "#E8A33D"}
          role="button"
          aria-label={m.label}
          tabIndex={i === stop ? 0 : -1}
          onFocus={() => set_stop(i)}
          onKeyDown={(e) => key(e, i)}
          onClick={(e) => {
            e.stopPropagation();
            seek(m.at, true);
          }}
        >
          <title>{m.tooltip}</title>
        </rect>
      ))}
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

  // The playhead as a slider, for the keyboard: a box over the strip that draws only its focus ring.
  function seek_by_key(e: KeyboardEvent) {
    const end = detail.record.summary.duration_secs;
    const to: Record<string, number> = {
      ArrowRight: Math.min(end, time + 5),
      ArrowUp: Math.min(end, time + 5),
      ArrowLeft: Math.max(0, time - 5),
      ArrowDown: Math.max(0, time - 5),
      Home: 0,
      End: end,
    };
    if (!Object.hasOwn(to, e.key)) return;
    e.preventDefault();
    seek(to[e.key], false);
  }

  return (
    <div className="strip-box">
      <div
        className="strip-seek"
        role="slider"
        tabIndex={0}
        aria-label="Playback position"
        aria-valuemin={0}
        aria-valuemax={Math.round(detail.record.summary.duration_secs)}
        aria-valuenow={Math.floor(time)}
        aria-valuetext={`${format_clock(time)} of ${format_clock(detail.record.summary.duration_secs)}`}
        onKeyDown={seek_by_key}
      />
      <svg
        className="strip"
        viewBox={`0 0 ${width} ${height}`}
        width="100%"
        height={height}
        preserveAspectRatio="none"
        role="group"
        aria-label="Recording loudness with filler words and tips marked"
        onClick={seek_at_click}
      >
        {/* Slot i is played once (i / slots) * d <= time. */}
        <Bars values={values} played={Math.floor((time / d) * slots) + 1} />
        <Markers detail={detail} seek={seek} />
        <rect className="playhead" x={(time / d) * width - 1} y={0} width={2} height={height} fill="#F2F1EC" opacity={0.8} />
      </svg>
    </div>
  );
}

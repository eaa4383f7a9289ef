// One trend over the recent sessions: the latest value, its change since the oldest, and a small chart.
import { ideal_pace } from "../lib/format";

export interface TrendCardProps {
  label: string;
  values: number[];
  format: (v: number) => string;
  better?: "up" | "down";
  band?: [number, number];
}

/** The change text ("+3 since 5 sessions ago") and whether it is good, or null when none is shown. */
export function trend_change(values: number[], format: (v: number) => string, better?: "up" | "down") {
  const n = values.length;
  if (n < 2 || better === undefined) return null;
  const diff = values[n - 1] - values[0];
  const text = `${diff >= 0 ? "+" : "−"}${format(Math.abs(diff))} since ${n} sessions ago`;
  return { text, good: better === "up" ? diff >= 0 : diff <= 0 };
}

/** The chart's coordinates in its 260 × 70 box; a band widens the vertical range. */
export function trend_scale(values: number[], band?: [number, number]) {
  const n = values.length;
  const all = band ? [...values, ...band] : values;
  const lo = Math.min(...all);
  const hi = Math.max(...all);
  const pad = 0.15 * (hi - lo) || 1;
  return {
    x: (i: number) => (n === 1 ? 130 : 4 + (i / (n - 1)) * 252),
    y: (v: number) => 64 - ((v - (lo - pad)) / (hi - lo + 2 * pad)) * 58,
  };
}

export function TrendCard({ label, values, format, better, band }: TrendCardProps) {
  const n = values.length;
  const change = trend_change(values, format, better);
  const { x, y } = trend_scale(values, band);
  const path = values.map((v, i) => `${i === 0 ? "M" : "L"}${x(i).toFixed(1)} ${y(v).toFixed(1)}`).join(" ");
  return (
    <div className="card trend">
      <span className="eyebrow">{label}</span>
      <span className="trend-value">{n === 0 ? "—" : format(values[n - 1])}</span>
      {n === 0 ? (
        <span className="note">Needs sessions with a transcript.</span>
      ) : (
        <svg className="trend-chart" viewBox="0 0 260 70" width="100%" height={70} role="img" aria-label={`${label} over recent sessions`}>
          {band ? <rect className="band" x={0} width={260} y={y(band[1])} height={y(band[0]) - y(band[1])} fill="#5FD0BC" opacity={0.08} /> : null}
          <path d={path} fill="none" stroke="#5FD0BC" strokeWidth={2} strokeLinejoin="round" strokeLinecap="round" />
          {values.map((v, i) => (
            <circle key={i} cx={x(i)} cy={y(v)} r={i === n - 1 ? 4 : 2.5} fill="#5FD0BC">
              <title>{format(v)}</title>
            </circle>
          ))}
        </svg>
      )}
      {change ? <span className={change.good ? "note teal" : "note amber"}>{change.text}</span> : null}
      {band ? <span className="note">{`Shaded band is the ${ideal_pace.min}–${ideal_pace.max} wpm sweet spot`}</span> : null}
    </div>
  );
}

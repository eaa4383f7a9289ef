// Words per minute with a track from 80 to 220 wpm that shades the ideal band.
import { useRef } from "react";
import { ideal_pace } from "../lib/format";
import { ease, useTween } from "./tween";

const track_width = 96;
const track_min = 80;
const track_span = 140;

/** "hot" above 175 wpm, "cool" below 110, else none. */
export function pace_class(wpm: number | null): "hot" | "cool" | undefined {
  if (wpm === null) return undefined;
  if (wpm > 175) return "hot";
  if (wpm < 110) return "cool";
  return undefined;
}

/** The marker's centre as a fraction of the track, held to the track's ends. */
export function pace_position(wpm: number): number {
  return Math.min(1, Math.max(0, (wpm - track_min) / track_span));
}

export function PaceGauge({ wpm }: { wpm: number | null }) {
  const hint = pace_class(wpm);
  const band_left = (ideal_pace.min - track_min) / track_span;
  const band_width = (ideal_pace.max - ideal_pace.min) / track_span;
  return (
    <div className="readout pace">
      <span className="stat-label">Pace</span>
      <span className="reading">
        <span className={hint ? `stat-value ${hint}` : "stat-value"}>{wpm ?? "—"}</span>
        <span className="stat-unit">wpm</span>
      </span>
      <div className="pace-track" title={`Ideal ${ideal_pace.min}–${ideal_pace.max} wpm`}>
        <div className="pace-band" style={{ left: band_left * track_width, width: band_width * track_width }} />
        {wpm !== null && <PaceMarker left={pace_position(wpm) * track_width - 11} hint={hint} />}
      </div>
    </div>
  );
}

// The marker moves over 0.3 s.
function PaceMarker({ left, hint }: { left: number; hint: "hot" | "cool" | undefined }) {
  const ref = useRef<HTMLDivElement>(null);
  useTween(ref, "left", left, 300, ease);
  return <div ref={ref} className={hint ? `pace-marker ${hint}` : "pace-marker"} />;
}

// The pitch line of the last 30 s around its median, with a dashed middle line.

const width = 280;
const middle = 32;

/** SVG path of the track: nulls break the line; values 8 semitones from the median reach near the edges. */
export function sparkline_path(track: (number | null)[]): string {
  const values = track.filter((v): v is number => v !== null).sort((a, b) => a - b);
  const m = values.length > 0 ? values[Math.floor(values.length / 2)] : 0;
  const step = track.length > 1 ? width / (track.length - 1) : width;
  const parts: string[] = [];
  let drawing = false;
  track.forEach((v, i) => {
    if (v === null) {
      drawing = false;
      return;
    }
    const y = Math.min(62, Math.max(2, middle - ((v - m) / 8) * 28));
    parts.push(`${drawing ? "L" : "M"}${(i * step).toFixed(1)} ${y.toFixed(1)}`);
    drawing = true;
  });
  return parts.join(" ");
}

export function PitchSparkline({ track, flat }: { track: (number | null)[]; flat: boolean }) {
  const d = sparkline_path(track);
  return (
    <svg
      className="sparkline"
      viewBox={`0 0 ${width} 64`}
      width="100%"
      height={64}
      preserveAspectRatio="none"
      role="img"
      aria-label="Pitch over the last 30 seconds"
    >
      <line x1={0} y1={middle} x2={width} y2={middle} stroke="#2B3236" strokeWidth={1} strokeDasharray="3 4" />
      {d !== "" && (
        <path
          d={d}
          fill="none"
          stroke={flat ? "#E8A33D" : "#5FD0BC"}
          strokeWidth={2}
          strokeLinecap="round"
          strokeLinejoin="round"
        />
      )}
    </svg>
  );
}

// The icon set: inline SVG, so nothing is fetched and the colour follows the caller.
import type { SVGProps } from "react";

interface IconProps {
  color?: string;
  size?: number;
}

export function icon_props(size: number, color: string, stroke_width = 2): SVGProps<SVGSVGElement> {
  return {
    width: size,
    height: size,
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: color,
    strokeWidth: stroke_width,
    strokeLinecap: "round",
    strokeLinejoin: "round",
    "aria-hidden": true,
  };
}

export function MicIcon({ color = "#5FD0BC", size = 20 }: IconProps) {
  return (
    <svg {...icon_props(size, color)}>
      <rect x="9" y="2" width="6" height="12" rx="3" />
      <path d="M5 11a7 7 0 0 0 14 0" />
      <path d="M12 18v4" />
    </svg>
  );
}

export function ChevronUpIcon({ color = "#DDE2E5", size = 18 }: IconProps) {
  return (
    <svg {...icon_props(size, color)}>
      <path d="M6 15l6-6 6 6" />
    </svg>
  );
}

export function ChevronDownIcon({ color = "#DDE2E5", size = 18 }: IconProps) {
  return (
    <svg {...icon_props(size, color)}>
      <path d="M6 9l6 6 6-6" />
    </svg>
  );
}

export function StopIcon({ color = "#141413", size = 16 }: IconProps) {
  return (
    <svg {...icon_props(size, color, 2.5)}>
      <rect x="5" y="5" width="14" height="14" rx="2" />
    </svg>
  );
}

export function AlertIcon({ color = "#E8A33D", size = 20 }: IconProps) {
  return (
    <svg {...icon_props(size, color)}>
      <path d="M12 8v5" />
      <path d="M12 17h.01" />
      <circle cx="12" cy="12" r="9" />
    </svg>
  );
}

export function CloseIcon({ color = "#D3B583", size = 16 }: IconProps) {
  return (
    <svg {...icon_props(size, color)}>
      <path d="M6 6l12 12" />
      <path d="M18 6L6 18" />
    </svg>
  );
}

export function GripIcon({ color = "#3C454A" }: { color?: string }) {
  const dots = [3, 9, 15].flatMap((cy) => [1.5, 6.5].map((cx) => ({ cx, cy })));
  return (
    <svg width={8} height={18} viewBox="0 0 8 18" fill={color} aria-hidden>
      {dots.map(({ cx, cy }) => (
        <circle key={`${cx}-${cy}`} cx={cx} cy={cy} r="1.5" />
      ))}
    </svg>
  );
}

export function HistoryIcon({ color = "#DDE2E5", size = 18 }: IconProps) {
  return (
    <svg {...icon_props(size, color)}>
      <path d="M3 12a9 9 0 1 0 3-6.7" />
      <path d="M3 4v4h4" />
      <path d="M12 7v5l3 2" />
    </svg>
  );
}

export function PlayIcon({ color = "#0E1113", size = 16 }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill={color} aria-hidden>
      <path d="M8 5l11 7-11 7z" />
    </svg>
  );
}

export function PauseIcon({ color = "#0E1113", size = 16 }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill={color} aria-hidden>
      <rect x="6" y="5" width="4" height="14" rx="1" />
      <rect x="14" y="5" width="4" height="14" rx="1" />
    </svg>
  );
}

export function TrashIcon({ color = "#9BA4A9", size = 16 }: IconProps) {
  return (
    <svg {...icon_props(size, color)}>
      <path d="M4 7h16" />
      <path d="M10 11v6M14 11v6" />
      <path d="M6 7l1 13h10l1-13" />
      <path d="M9 7V4h6v3" />
    </svg>
  );
}

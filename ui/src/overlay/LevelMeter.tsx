// The microphone level as six bars, oldest at the left.
import { memo, useRef } from "react";
import { MicIcon } from "../components/icons";
import { ease_out, useTween } from "./tween";

const paused_colour = "#3C454A";
const colours = { normal: ["#5FD0BC", "#3E7C72"], warn: ["#E8A33D", "#8A6526"] } as const;

export function LevelMeter({ levels, warn, paused }: { levels: number[]; warn: boolean; paused: boolean }) {
  const [bright, dim] = colours[warn ? "warn" : "normal"];
  return (
    <div className="meter">
      {!warn && <MicIcon color={paused ? paused_colour : "#5FD0BC"} />}
      <div className="levels">
        {levels.map((level, i) => (
          <LevelBar key={i} height={paused ? 4 : 6 + level * 22} colour={paused ? paused_colour : i < 4 ? bright : dim} />
        ))}
      </div>
    </div>
  );
}

// Height changes ease out over 0.22 s. A bar whose height and colour stay renders nothing.
const LevelBar = memo(function LevelBar({ height, colour }: { height: number; colour: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  useTween(ref, "height", height, 220, ease_out);
  return <span ref={ref} className="level" style={{ background: colour }} />;
});

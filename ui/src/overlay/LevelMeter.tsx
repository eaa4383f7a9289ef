// The microphone level as six bars, oldest at the left.
import { MicIcon } from "../components/icons";

const paused_colour = "#3C454A";
const colours = { normal: ["#5FD0BC", "#3E7C72"], warn: ["#E8A33D", "#8A6526"] } as const;

export function LevelMeter({ levels, warn, paused }: { levels: number[]; warn: boolean; paused: boolean }) {
  const [bright, dim] = colours[warn ? "warn" : "normal"];
  return (
    <div className="meter">
      {!warn && <MicIcon color={paused ? paused_colour : "#5FD0BC"} />}
      <div className="levels">
        {levels.map((level, i) => (
          <span
            key={i}
            className="level"
            style={{ height: paused ? 4 : 6 + level * 22, background: paused ? paused_colour : i < 4 ? bright : dim }}
          />
        ))}
      </div>
    </div>
  );
}

// The small controls every overlay surface shares: the drag grip, the quit button and the drag-region mark.
import { drag_region_attribute, invoke } from "../shell";
import { CloseIcon, GripIcon } from "../components/icons";

/** Spread on an element to make a press on it (not on its children) move the window. */
export const drag_region = { [drag_region_attribute]: "" };

/** Commands whose answers nobody waits for; their failures change nothing on the page. */
export function send(cmd: string, args?: Record<string, unknown>): void {
  invoke(cmd, args).catch(() => {});
}

export function DragGrip() {
  return (
    <div className="grip" title="Drag to move" {...drag_region}>
      <GripIcon />
    </div>
  );
}

export function QuitButton() {
  return (
    <button type="button" className="btn icon ghost" aria-label="Quit Lirra" onClick={() => send("quit")}>
      <CloseIcon color="#9BA4A9" />
    </button>
  );
}

// The overlay's state, held outside React so that each part of the page renders only when what it
// shows has changed: an event that changes nothing on screen renders nothing. Every change takes
// effect at once, in the order it arrives; the native side's events are drawn with the next step
// of the step clock (steps.ts), together with the motions due then, the page's own actions at once.
import { createContext, useContext, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import { in_step } from "./steps";
import { initial_state, overlay_reducer, type OverlayAction, type OverlayState } from "./overlay_state";

export class OverlayStore {
  private state: OverlayState = initial_state;
  private readonly listeners = new Set<() => void>();
  private drawing = false; // a step is due to draw what has changed

  readonly get = (): OverlayState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The page's own actions and command answers: drawn at once. */
  dispatch(action: OverlayAction): void {
    this.state = overlay_reducer(this.state, action);
    this.notify();
  }

  /** An event of the native side: drawn with the next step. */
  dispatch_in_step(action: OverlayAction): void {
    const next = overlay_reducer(this.state, action);
    if (next === this.state) return;
    this.state = next;
    if (this.drawing) return;
    this.drawing = true;
    in_step(() => {
      this.drawing = false;
      // Rendered within the step, so its writes and the motions' share one frame.
      flushSync(() => this.notify());
    });
  }

  private notify() {
    for (const listener of [...this.listeners]) listener();
  }
}

export const OverlayStoreContext = createContext<OverlayStore | null>(null);

/**
 * What `select` takes from the overlay's state; the caller renders again only when that changes
 * (by `Object.is`), so it must answer a part of the state or a primitive value, never a new object.
 */
export function useOverlay<T>(select: (state: OverlayState) => T): T {
  const store = useContext(OverlayStoreContext);
  if (!store) throw new Error("useOverlay outside OverlayApp");
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

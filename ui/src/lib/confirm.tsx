// A two-step confirmation (a delete) that a keyboard cannot pass by accident: arming moves focus off
// the button onto the question around it, so a repeated Enter or Space does nothing; the user moves
// to the button to confirm. Escape cancels. The question falls back on its own after `ms`, and going
// back to rest is read out.
import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { announce } from "./announce";
import { useExpiringFlag } from "./use_expiring_flag";

export interface Confirm {
  armed: boolean;
  arm: () => void;
  /** The confirmed action is done: back to rest without "cancelled". */
  done: () => void;
  /** For the element around the button: it takes focus while armed. */
  box: {
    ref: RefObject<HTMLSpanElement | null>;
    tabIndex?: number;
    role?: "group";
    "aria-label"?: string;
    onKeyDown: (e: KeyboardEvent) => void;
  };
}

export const cancelled_text = "Delete cancelled";

export function useConfirm(ms: number, question: string): Confirm {
  const [armed, set_armed] = useExpiringFlag(ms);
  const box = useRef<HTMLSpanElement | null>(null);
  const was_armed = useRef(false);
  const finished = useRef(false);

  useEffect(() => {
    const el = box.current;
    if (armed) {
      was_armed.current = true;
      el?.focus();
      return;
    }
    if (!was_armed.current) return;
    was_armed.current = false;
    if (finished.current) {
      finished.current = false;
      return;
    }
    // Back at rest: focus that was on the question (or lost with it) returns to the button.
    const active = document.activeElement;
    if (el && (active === null || active === document.body || el.contains(active))) el.querySelector("button")?.focus();
    announce(cancelled_text);
  }, [armed]);

  return {
    armed,
    arm: () => set_armed(true),
    done: () => {
      finished.current = true;
      set_armed(false);
    },
    box: {
      ref: box,
      ...(armed ? { tabIndex: -1, role: "group" as const, "aria-label": question } : {}),
      onKeyDown: (e) => {
        if (!armed || e.key !== "Escape") return;
        e.preventDefault();
        set_armed(false);
      },
    },
  };
}

export const confirm_hint = "To confirm, press Tab, then Enter. Escape cancels.";

/** The question around a confirming button: focus rests here while armed, with a hint on how to go on. */
export function ConfirmBox({ confirm, children }: { confirm: Confirm; children: ReactNode }) {
  const hint = useId();
  return (
    <span className="confirm" {...confirm.box} aria-describedby={confirm.armed ? hint : undefined}>
      {children}
      {confirm.armed ? (
        <span id={hint} className="sr-only">
          {confirm_hint}
        </span>
      ) : null}
    </span>
  );
}

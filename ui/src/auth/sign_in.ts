// Sign-in by e-mailed one-time code with the page's backend, and the per-window sign-in state
// `AuthWatcher`.
import { useEffect, useRef, useState } from "react";
import { ServiceError, backend, fetch_account } from "../backend/client";
import { sign_in_storage_key } from "../backend/hosted";
import type { AccountInfo } from "../lib/types";

export type AuthStatus = "loading" | "local" | "signed_out" | "signed_in";

export const send_sign_in_code = (email: string): Promise<void> => backend().send_sign_in_code(email);
export const verify_sign_in_code = (email: string, code: string): Promise<void> => backend().verify_sign_in_code(email, code);
export const sign_out = (): Promise<void> => backend().sign_out();

export interface AuthState {
  status: AuthStatus;
  account: AccountInfo | null;
}

/** The sign-in state of one window root; `refresh` re-evaluates it from the stored sign-in. */
export class AuthWatcher {
  state: AuthState = { status: "loading", account: null };
  private stops: (() => void)[] = [];

  constructor(private readonly on_change: (state: AuthState) => void) {}

  private set(patch: Partial<AuthState>) {
    this.state = { ...this.state, ...patch };
    this.on_change(this.state);
  }

  refresh = async (): Promise<void> => {
    if (!backend().connected) {
      this.set({ status: "local" });
      return;
    }
    if (!(await backend().current_sign_in())) {
      this.set({ status: "signed_out", account: null });
      return;
    }
    this.set({ status: "signed_in" });
    try {
      this.set({ account: await fetch_account() });
    } catch (err) {
      // The backend no longer accepts the stored sign-in: drop it. Other failures keep the last account.
      if (err instanceof ServiceError && err.status === 401) {
        await sign_out();
        this.set({ status: "signed_out" });
      }
    }
  };

  start(): void {
    void this.refresh();
    this.stops.push(backend().watch_sign_in(() => void this.refresh()));
    const on_focus = () => void this.refresh();
    window.addEventListener("focus", on_focus);
    this.stops.push(() => window.removeEventListener("focus", on_focus));
    // The library's notice from the other window can come before that window's write is readable here;
    // the storage event comes once it is, and also when the other window ends a sign-in by itself.
    const on_storage = (event: StorageEvent) => {
      if (event.key === null || event.key === sign_in_storage_key) void this.refresh();
    };
    window.addEventListener("storage", on_storage);
    this.stops.push(() => window.removeEventListener("storage", on_storage));
  }

  stop(): void {
    for (const stop of this.stops.splice(0)) stop();
  }
}

/** Runs an `AuthWatcher` for the life of the calling window root. */
export function useAuthWatcher(): AuthState & { refresh: () => Promise<void> } {
  const [state, set_state] = useState<AuthState>({ status: "loading", account: null });
  const watcher = useRef<AuthWatcher | null>(null);
  if (!watcher.current) watcher.current = new AuthWatcher(set_state);
  useEffect(() => {
    const w = watcher.current!;
    w.start();
    return () => w.stop();
  }, []);
  return { ...state, refresh: watcher.current.refresh };
}

// Sign-in by e-mailed one-time code over the backend's authentication client, and the per-window
// sign-in state `AuthWatcher`.
import { useEffect, useRef, useState } from "react";
import {
  ServiceError,
  backend_client,
  backend_configured,
  fetch_account,
  is_demo,
  sign_in_storage_key,
  type AccountInfo,
} from "../backend/client";
import { demo_sign_in } from "../demo/demo";

export type AuthStatus = "loading" | "local" | "signed_out" | "signed_in";

export interface SignIn {
  access_token: string;
  user: { email?: string };
}

function client_or_null() {
  try {
    return backend_client();
  } catch {
    return null;
  }
}

export async function current_sign_in(): Promise<SignIn | null> {
  if (is_demo()) return demo_sign_in;
  const client = client_or_null();
  if (!client) return null;
  const { data } = await client.auth.getSession();
  return (data.session as SignIn | null) ?? null;
}

export function watch_sign_in(callback: (signed_in: boolean) => void): () => void {
  const client = client_or_null();
  if (!client || is_demo()) return () => {};
  const { data } = client.auth.onAuthStateChange((_event, session) => callback(session != null));
  return () => data.subscription.unsubscribe();
}

export function friendly_auth_error(text: string): string {
  const lower = text.toLowerCase();
  if (lower.includes("expired") || lower.includes("invalid")) return "That code is wrong or has expired. Request a new one.";
  if (lower.includes("rate") || lower.includes("security purposes")) return "Too many attempts. Wait a minute and try again.";
  return text;
}

/** An error as the sign-in library reports it. */
export interface LibraryError {
  message?: string;
  name?: string;
  status?: number;
}

export type SignInAction = "send" | "check";

// A message someone wrote, as opposed to an empty text or a dump of a reply without one ("{}").
const written_message = (text: string) => text.trim() !== "" && !/^[[{]/.test(text.trim());

/**
 * The text shown for a failed code request or check: the library's own message when it has one
 * (through `friendly_auth_error`); otherwise what failed, with the HTTP status when there was a reply,
 * and that trying again may help.
 */
export function sign_in_error_text(action: SignInAction, error: LibraryError): string {
  const what = action === "send" ? "send your code" : "check your code";
  const status = typeof error.status === "number" && error.status > 0 ? error.status : 0;
  // The library's transport failures carry the browser's own words ("Failed to fetch") or a reply it
  // could not read; only its answers from the service carry a message meant for people.
  const transport = error.name === "AuthRetryableFetchError" || error.name === "AuthUnknownError";
  if (!transport && written_message(error.message ?? "")) return friendly_auth_error(error.message!);
  if (status > 0) return `Couldn't ${what} (error ${status}). Please try again in a moment.`;
  if (error.name === "AuthUnknownError") return `Couldn't ${what}: Lirra's answer could not be read. Please try again.`;
  return `Couldn't reach Lirra to ${what}. Check your internet connection and try again.`;
}

const auth_error = (action: SignInAction, error: LibraryError) => new ServiceError("auth", sign_in_error_text(action, error));

export async function send_sign_in_code(email: string): Promise<void> {
  if (is_demo()) return;
  const { error } = await backend_client().auth.signInWithOtp({ email, options: { shouldCreateUser: true } });
  if (error) throw auth_error("send", error);
}

export async function verify_sign_in_code(email: string, code: string): Promise<void> {
  if (is_demo()) return;
  const auth = backend_client().auth;
  const token = code.trim();
  const first = await auth.verifyOtp({ email, token, type: "email" });
  if (!first.error) return;
  // A brand-new account's first code is a sign-up code.
  const second = await auth.verifyOtp({ email, token, type: "signup" });
  if (!second.error) return;
  throw auth_error("check", first.error);
}

// What the library keeps under its storage key; removing it ends the sign-in on this computer.
const stored_sign_in_keys = [sign_in_storage_key, `${sign_in_storage_key}-code-verifier`, `${sign_in_storage_key}-user`];

/**
 * Ends the sign-in everywhere when the backend agrees, and on this computer in any case: the library
 * keeps the stored sign-in when its logout request fails (offline, a 5xx, no answer), so it is removed
 * here then. The other window sees the removal through its storage event.
 */
export async function sign_out(): Promise<void> {
  if (is_demo()) return;
  const client = client_or_null();
  if (!client) return;
  let ended = false;
  try {
    ended = !(await client.auth.signOut()).error;
  } catch {
    // Counts as a failed logout.
  }
  if (!ended) for (const key of stored_sign_in_keys) window.localStorage.removeItem(key);
}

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
    if (!backend_configured() && !is_demo()) {
      this.set({ status: "local" });
      return;
    }
    if (!(await current_sign_in())) {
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
    this.stops.push(watch_sign_in(() => void this.refresh()));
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

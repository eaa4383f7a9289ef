// What the page asks of its backend: the hosted service over the network (./hosted.ts with
// ./hosted_sign_in.ts), or the browser preview's stand-in, which the page's entry installs.
import type { SignIn } from "../lib/types";

export type Json = Record<string, unknown>;

export interface Backend {
  /** False for a build without the service (local mode): nobody signs in, sessions start natively only. */
  readonly connected: boolean;
  /** Calls the backend function `name` with `body`: its reply, or a `ServiceError`. */
  call(name: string, body: Json, timeout_ms: number): Promise<unknown>;
  /** The stored sign-in, or null when nobody is signed in. */
  current_sign_in(): Promise<SignIn | null>;
  /** Tells `callback` of every change of the sign-in (whether one is there); returns the unsubscribe. */
  watch_sign_in(callback: (signed_in: boolean) => void): () => void;
  send_sign_in_code(email: string): Promise<void>;
  verify_sign_in_code(email: string, code: string): Promise<void>;
  sign_out(): Promise<void>;
}

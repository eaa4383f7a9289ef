// Sign-in with the hosted backend by e-mailed one-time code, over its authentication client.
import { backend_client, sign_in_storage_key } from "./hosted";
import { ServiceError } from "./service_error";
import { sign_in_error_text, type LibraryError, type SignInAction } from "./sign_in_errors";
import type { Backend } from "./backend";
import type { SignIn } from "../lib/types";

function client_or_null() {
  try {
    return backend_client();
  } catch {
    return null;
  }
}

async function current_sign_in(): Promise<SignIn | null> {
  const client = client_or_null();
  if (!client) return null;
  const { data } = await client.auth.getSession();
  return (data.session as SignIn | null) ?? null;
}

function watch_sign_in(callback: (signed_in: boolean) => void): () => void {
  const client = client_or_null();
  if (!client) return () => {};
  const { data } = client.auth.onAuthStateChange((_event, session) => callback(session != null));
  return () => data.subscription.unsubscribe();
}

const auth_error = (action: SignInAction, error: LibraryError) => new ServiceError("auth", sign_in_error_text(action, error));

async function send_sign_in_code(email: string): Promise<void> {
  const { error } = await backend_client().auth.signInWithOtp({ email, options: { shouldCreateUser: true } });
  if (error) throw auth_error("send", error);
}

async function verify_sign_in_code(email: string, code: string): Promise<void> {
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
async function sign_out(): Promise<void> {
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

export const hosted_sign_in: Pick<Backend, "current_sign_in" | "watch_sign_in" | "send_sign_in_code" | "verify_sign_in_code" | "sign_out"> = {
  current_sign_in,
  watch_sign_in,
  send_sign_in_code,
  verify_sign_in_code,
  sign_out,
};

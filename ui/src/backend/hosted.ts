// The hosted backend (a Supabase project) as this build reaches it: the build-time address and key,
// the authentication client, and the function calls made with the sign-in's token.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { ServiceError } from "./service_error";
import { RequestTimeout, deadline, fetch_within, request_timeout_ms } from "./deadline";
import type { Json } from "./backend";

/** Where the sign-in library keeps the persisted sign-in (in the page's local storage). */
export const sign_in_storage_key = "lirra-auth";

export const backend_url: string = (import.meta.env.LIRRA_BACKEND_URL ?? "").replace(/\/+$/, "");
// Public by design: the backend's anonymous key ships inside every build.
export const backend_anon_key: string = import.meta.env.LIRRA_BACKEND_ANON_KEY ?? "";

/** A build with an anonymous key talks to the backend; one without runs in local mode. */
export function backend_configured(): boolean {
  return backend_anon_key !== "";
}

function make_client(): SupabaseClient | null {
  if (!backend_configured()) return null;
  try {
    return createClient(backend_url, backend_anon_key, {
      auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false, storageKey: sign_in_storage_key },
      global: { fetch: fetch_within(request_timeout_ms) },
    });
  } catch (err) {
    // A key without a usable address must not take the whole page down: calls then fail with not_configured.
    console.error("backend client could not be created", err);
    return null;
  }
}

const client = make_client();

export function backend_client(): SupabaseClient {
  if (!client) throw new ServiceError("not_configured", "This build is not connected to the Lirra service.");
  return client;
}

const as_object = (value: unknown): Json =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Json) : {};

const timeout_message = "Lirra took too long to answer. Please try again.";

/** POSTs `body` to the function `name` with the sign-in's token; its parsed reply, or a `ServiceError`. */
export async function call_function(name: string, body: Json, timeout_ms: number): Promise<unknown> {
  const auth = backend_client().auth;
  const { data } = await auth.getSession();
  const token = data.session?.access_token;
  if (!token) throw new ServiceError("unauthenticated", "Sign in to continue.", 401);

  let status: number;
  let text: string;
  const limit = deadline(timeout_ms);
  try {
    const reply = await limit.within(
      fetch(`${backend_url}/functions/v1/${name}`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, apikey: backend_anon_key, "Content-Type": "application/json" },
        body: JSON.stringify(body),
        signal: limit.signal,
      }),
    );
    status = reply.status;
    text = await limit.within(reply.text());
  } catch (err) {
    if (err instanceof RequestTimeout) throw new ServiceError("timeout", timeout_message);
    throw new ServiceError("offline", "Can't reach Lirra. Check your internet connection.");
  } finally {
    limit.clear();
  }

  let parsed: unknown = {};
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = {};
  }
  const fields = as_object(parsed);
  if (status < 200 || status > 299) {
    const code = fields.error ?? "http";
    const message = fields.message ?? `Request failed (${status}).`;
    throw new ServiceError(String(code), String(message), status);
  }
  // Callers read fields of the reply: a success that is not an object counts as the empty one.
  return parsed !== null && typeof parsed === "object" ? parsed : {};
}

// The page's only link to the hosted backend: build settings, modes, the authentication client,
// `ServiceError`, `call_backend` and the calls that bracket every coached session.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { invoke, shell_present } from "../shell";
import { demo_function } from "../demo/demo";
import { ServiceError } from "./service_error";
import { RequestTimeout, coach_timeout_ms, deadline, fetch_within, request_timeout_ms } from "./deadline";
import type { StartReply, StopReply, Summary } from "../lib/types";

export { ServiceError };

/** Where the sign-in library keeps the persisted sign-in (in the page's local storage). */
export const sign_in_storage_key = "lirra-auth";

export const backend_url: string = (import.meta.env.LIRRA_BACKEND_URL ?? "").replace(/\/+$/, "");
// Public by design: the backend's anonymous key ships inside every build.
export const backend_anon_key: string = import.meta.env.LIRRA_BACKEND_ANON_KEY ?? "";

/** A build with an anonymous key talks to the backend; one without runs in local mode. */
export function backend_configured(): boolean {
  return backend_anon_key !== "";
}

/** Outside the desktop shell, or flagged by the preview. Read afresh: the preview installs the mocks late. */
export function is_demo(): boolean {
  return !shell_present() || window.__LIRRA_DEMO__ === true;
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

type Json = Record<string, unknown>;

const as_object = (value: unknown): Json =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Json) : {};

const timeout_message = "Lirra took too long to answer. Please try again.";

export async function call_backend<T = Json>(name: string, body: Json = {}, timeout_ms = request_timeout_ms): Promise<T> {
  if (is_demo()) return (await demo_function(name, body)) as T;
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
  return (parsed !== null && typeof parsed === "object" ? parsed : {}) as T;
}

export interface AccountInfo {
  email: string;
  [key: string]: unknown;
}

export function fetch_account(): Promise<AccountInfo> {
  return call_backend<AccountInfo>("me", {});
}

let device_id: Promise<string | null> | null = null;

/** The device identifier, asked of the native side at most once per page. */
export function cached_device_id(): Promise<string | null> {
  if (!device_id) {
    device_id = is_demo()
      ? Promise.resolve(null)
      : invoke<string | null>("device_id").then(
          (id) => id ?? null,
          () => null,
        );
  }
  return device_id;
}

let open_session_id: unknown = null;

interface SessionStartReply {
  session_id?: unknown;
  deepgram_token?: unknown;
}

export async function begin_session(kind: "live" | "practice"): Promise<StartReply> {
  const source = kind === "practice" ? "practice" : null;
  if (!backend_configured() && !is_demo()) return invoke<StartReply>("start_session", { source });

  const reply = await call_backend<SessionStartReply>("session-start", { kind, device: await cached_device_id() });
  const args: Json = { source };
  if (reply.deepgram_token != null) args.deepgramToken = reply.deepgram_token;
  let started: StartReply;
  try {
    started = await invoke<StartReply>("start_session", args);
  } catch (err) {
    // Close the backend's session record (an absent id is left out of the body).
    call_backend("session-end", { session_id: reply.session_id, seconds: 0 }).catch(() => {});
    throw err;
  }
  open_session_id = reply.session_id ?? null;
  return started;
}

export async function end_session(): Promise<StopReply> {
  const stopped = await invoke<StopReply>("stop_session");
  if (open_session_id != null) {
    const session_id = open_session_id;
    open_session_id = null;
    call_backend("session-end", { session_id, seconds: stopped.summary.duration_secs }).catch((err) =>
      console.warn("session-end failed", err),
    );
  }
  return stopped;
}

export interface RehearsalReview {
  summary: string;
  strengths: string[];
  questions: { question: string; why: string }[];
}

export interface AnswerReview {
  verdict: "strong" | "okay" | "needs_work";
  feedback: string;
  stronger_answer: string[];
}

export function coach_rehearsal(topic: string, transcript: string, metrics: Summary): Promise<RehearsalReview> {
  return call_backend<RehearsalReview>("coach", { kind: "rehearsal", topic, transcript, metrics }, coach_timeout_ms);
}

export function coach_answer(topic: string, question: string, transcript: string, metrics: Summary): Promise<AnswerReview> {
  return call_backend<AnswerReview>("coach", { kind: "answer", topic, question, transcript, metrics }, coach_timeout_ms);
}

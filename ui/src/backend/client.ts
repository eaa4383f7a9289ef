// The page's backend: the hosted one unless the page's entry installs a stand-in (the browser
// preview does), `call_backend`, and the calls that bracket every coached session.
import { invoke } from "../shell";
import { ServiceError } from "./service_error";
import { coach_timeout_ms, request_timeout_ms } from "./deadline";
import { backend_configured, call_function } from "./hosted";
import { hosted_sign_in } from "./hosted_sign_in";
import type { Backend, Json } from "./backend";
import type { AccountInfo, AnswerReview, RehearsalReview, StartReply, StopReply, Summary } from "../lib/types";

export { ServiceError };

const hosted: Backend = { connected: backend_configured(), call: call_function, ...hosted_sign_in };
let installed: Backend = hosted;

/** Puts `stand_in` in the hosted backend's place for the rest of the page's life; null puts it back. */
export function mock_backend(stand_in: Backend | null): void {
  installed = stand_in ?? hosted;
}

/** The backend the page talks to. */
export function backend(): Backend {
  return installed;
}

export async function call_backend<T = Json>(name: string, body: Json = {}, timeout_ms = request_timeout_ms): Promise<T> {
  return (await installed.call(name, body, timeout_ms)) as T;
}

export function fetch_account(): Promise<AccountInfo> {
  return call_backend<AccountInfo>("me", {});
}

let device_id: Promise<string | null> | null = null;

/** The device identifier, asked of the native side at most once per page. */
export function cached_device_id(): Promise<string | null> {
  if (!device_id) {
    device_id = invoke<string | null>("device_id").then(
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
  if (!installed.connected) return invoke<StartReply>("start_session", { source });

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

export function coach_rehearsal(topic: string, transcript: string, metrics: Summary): Promise<RehearsalReview> {
  return call_backend<RehearsalReview>("coach", { kind: "rehearsal", topic, transcript, metrics }, coach_timeout_ms);
}

export function coach_answer(topic: string, question: string, transcript: string, metrics: Summary): Promise<AnswerReview> {
  return call_backend<AnswerReview>("coach", { kind: "answer", topic, question, transcript, metrics }, coach_timeout_ms);
}

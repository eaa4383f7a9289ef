// The transcript text of a saved session, as the coach reads it.
import { invoke } from "../shell";
import type { SessionDetail } from "../lib/types";

/** The display text of every word of the session, in order, joined by single spaces. */
export async function transcript_text(id: string): Promise<string> {
  const detail = await invoke<SessionDetail>("get_session", { id });
  return detail.record.words.map((w) => w.text).join(" ");
}

/** The text of a failure as the page shows it: native commands fail with plain message texts. */
export function failure_text(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

// The texts shown for a failed code request or check, from the sign-in library's errors.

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

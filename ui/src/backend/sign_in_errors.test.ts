import { describe, expect, it } from "vitest";
import { friendly_auth_error, sign_in_error_text, type LibraryError } from "./sign_in_errors";

describe("friendly_auth_error", () => {
  it.each([
    ["Token has expired or is invalid", "That code is wrong or has expired. Request a new one."],
    ["OTP EXPIRED", "That code is wrong or has expired. Request a new one."],
    ["Invalid rate", "That code is wrong or has expired. Request a new one."],
    ["Email rate limit exceeded", "Too many attempts. Wait a minute and try again."],
    ["over_email_send_rate_limit", "Too many attempts. Wait a minute and try again."],
    ["Accurate numbers only", "Too many attempts. Wait a minute and try again."],
    ["For security purposes, you can only request this after 42 seconds.", "Too many attempts. Wait a minute and try again."],
    ["Signups not allowed for otp", "Signups not allowed for otp"],
  ])("%s", (text, shown) => expect(friendly_auth_error(text)).toBe(shown));
});

describe("sign_in_error_text", () => {
  const api = (message: string, status: number): LibraryError => ({ name: "AuthApiError", message, status });
  it.each<[string, "send" | "check", LibraryError, string]>([
    ["a real message goes through the friendly rules", "check", api("Token has expired or is invalid", 403), "That code is wrong or has expired. Request a new one."],
    ["a real message without a rule is shown as it is", "send", api("Signups not allowed for otp", 422), "Signups not allowed for otp"],
    ["a 4xx without a message", "send", api("{}", 400), "Couldn't send your code (error 400). Please try again in a moment."],
    ["an empty message", "check", api(" ", 429), "Couldn't check your code (error 429). Please try again in a moment."],
    ["a 5xx, whatever its body said", "send", { name: "AuthRetryableFetchError", message: "{}", status: 503 }, "Couldn't send your code (error 503). Please try again in a moment."],
    ["no network", "send", { name: "AuthRetryableFetchError", message: "Failed to fetch", status: 0 }, "Couldn't reach Lirra to send your code. Check your internet connection and try again."],
    ["an unreadable reply", "check", { name: "AuthUnknownError", message: "Unexpected token '<'" }, "Couldn't check your code: Lirra's answer could not be read. Please try again."],
  ])("%s", (_name, action, error, shown) => expect(sign_in_error_text(action, error)).toBe(shown));
});

// The browser preview's backend: canned answers for the backend's functions, and a fixed sign-in
// that sending or checking a code, or signing out, leaves as it is.
import { ServiceError } from "../backend/service_error";
import type { Backend, Json } from "../backend/backend";
import type { AnswerReview, RehearsalReview, SignIn } from "../lib/types";

export const demo_account = { email: "alex@example.com" };
export const demo_sign_in: SignIn = { access_token: "demo-access-token", user: { email: demo_account.email } };

export const demo_rehearsal_review: RehearsalReview = {
  summary:
    "You explained the two-phase rollout clearly, but the dependency on QA came late and sounded unsure. Lead with the date risk, then the plan.",
  strengths: ["Clear split of the rollout into two phases.", "Honest about what is not scoped yet."],
  questions: [
    { question: "When will QA have scoped the second phase?", why: "The date depends on it, so it is the first thing people will ask." },
    { question: "What happens to the date if something slips?", why: "You said you can hit it if nothing slips; expect a follow-up on the fallback." },
    { question: "Who owns the migration?", why: "You called it the risky part without naming an owner." },
  ],
};

export const demo_answer_review: AnswerReview = {
  verdict: "okay",
  feedback: "You answered the question, but the timing came last. Open with when QA will be ready, then give the reason.",
  stronger_answer: [
    "QA scopes phase two by Thursday.",
    "Phase one ships on the date either way.",
    "If scoping slips, phase two moves by a week.",
    "I will confirm the new date in Friday's sync.",
  ],
};

// The coach takes a moment, as the real one does, so the page's waiting step shows.
const later = <T>(value: T) => new Promise<T>((resolve) => setTimeout(() => resolve(value), 1500));

export async function demo_function(name: string, body: Json): Promise<unknown> {
  switch (name) {
    case "me":
      return demo_account;
    case "session-start":
      return { session_id: "demo", deepgram_token: "demo-speech-token" };
    case "session-end":
      return {};
    case "coach":
      return later(body.kind === "rehearsal" ? demo_rehearsal_review : demo_answer_review);
    default:
      throw new ServiceError("demo", `No demo response for ${name}`);
  }
}

export const demo_backend: Backend = {
  connected: true,
  call: (name, body) => demo_function(name, body),
  current_sign_in: async () => demo_sign_in,
  watch_sign_in: () => () => {},
  send_sign_in_code: async () => {},
  verify_sign_in_code: async () => {},
  sign_out: async () => {},
};

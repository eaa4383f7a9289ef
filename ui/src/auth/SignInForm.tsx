import { useState, type FormEvent } from "react";
import { send_sign_in_code, verify_sign_in_code } from "./sign_in";

export type SignInStep = "email" | "code";

const error_text = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function SignInForm({ on_done }: { on_done?: () => void | Promise<void> }) {
  const [email, set_email] = useState("");
  const [code, set_code] = useState("");
  const [step, set_step] = useState<SignInStep>("email");
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    set_busy(true);
    set_error(null);
    try {
      if (step === "email") {
        await send_sign_in_code(email.trim());
        set_step("code");
      } else {
        await verify_sign_in_code(email.trim(), code);
        await on_done?.();
      }
    } catch (err) {
      set_error(error_text(err));
    } finally {
      set_busy(false);
    }
  }

  function different_email() {
    set_step("email");
    set_code("");
    set_error(null);
  }

  return (
    <form className="signin" onSubmit={submit}>
      <h1>{step === "email" ? "Sign in to Lirra" : "Check your email"}</h1>
      <p className="muted">
        {step === "email" ? "We'll email you a 6-digit code." : `We sent a code to ${email}. It expires in 10 minutes.`}
      </p>
      <div className="signin-row">
        {step === "email" ? (
          <input
            key="email"
            type="email"
            required
            autoFocus
            autoComplete="email"
            aria-label="Email address"
            placeholder="you@example.com"
            value={email}
            onChange={(e) => set_email(e.target.value)}
          />
        ) : (
          <input
            key="code"
            className="code-input"
            inputMode="numeric"
            autoComplete="one-time-code"
            aria-label="6-digit code"
            placeholder="123456"
            required
            autoFocus
            maxLength={8}
            pattern="[0-9]{6,8}"
            value={code}
            onChange={(e) => set_code(e.target.value.replace(/\D/g, "").slice(0, 8))}
          />
        )}
        <button type="submit" className="btn primary" disabled={busy}>
          {busy ? "One moment…" : step === "email" ? "Email me a code" : "Sign in"}
        </button>
      </div>
      {error !== null && (
        <p className="small err-text" role="alert">
          {error}
        </p>
      )}
      {step === "code" && (
        <div className="row">
          <button type="button" className="link" onClick={different_email}>
            Use a different email
          </button>
        </div>
      )}
    </form>
  );
}

import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";

// A fresh page of a connected build inside the shell, with a sign-in client whose session and
// sign-out are fakes, and a backend "me" answering with `me_status`.
async function connected_page(options: { signed_in: boolean; me: () => Response | Error }) {
  vi.resetModules();
  vi.stubEnv("LIRRA_BACKEND_URL", "https://backend.test");
  vi.stubEnv("LIRRA_BACKEND_ANON_KEY", "anon-key");
  let session: { access_token: string } | null = options.signed_in ? { access_token: "a-1" } : null;
  let sign_out_result: () => Promise<{ error: unknown }> = async () => ((session = null), { error: null });
  const listeners: ((event: string, s: unknown) => void)[] = [];
  const auth = {
    getSession: vi.fn(async () => ({ data: { session } })),
    onAuthStateChange: vi.fn((cb: (event: string, s: unknown) => void) => {
      listeners.push(cb);
      return { data: { subscription: { unsubscribe: vi.fn() } } };
    }),
    signOut: vi.fn(() => sign_out_result()),
    verifyOtp: vi.fn(),
    signInWithOtp: vi.fn(),
  };
  vi.doMock("@supabase/supabase-js", () => ({ createClient: () => ({ auth }) }));
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => {
      const r = options.me();
      if (r instanceof Error) throw r;
      return r;
    }),
  );
  const shell = await import("../shell");
  shell.mock_window("main");
  shell.mock_ipc(() => null);
  const sign_in = await import("./sign_in");
  const states: string[] = [];
  const watcher = new sign_in.AuthWatcher((s) => states.push(`${s.status}:${s.account?.email ?? "-"}`));
  return {
    sign_in,
    auth,
    watcher,
    states,
    sign_in_elsewhere: () => ((session = { access_token: "a-2" }), listeners.forEach((l) => l("SIGNED_IN", session))),
    // Written by the other window and readable here, without the library's notice.
    stored_elsewhere: () => (session = { access_token: "a-3" }),
    set_sign_out: (result: () => Promise<{ error: unknown }>) => (sign_out_result = result),
  };
}

afterEach(() => {
  window.localStorage.clear();
  vi.doUnmock("@supabase/supabase-js");
  delete window.__LIRRA__;
});

describe("AuthWatcher", () => {
  it("signs out when the backend refuses the stored sign-in", async () => {
    const page = await connected_page({ signed_in: true, me: () => new Response('{"message":"JWT expired"}', { status: 401 }) });
    await page.watcher.refresh();
    expect(page.auth.signOut).toHaveBeenCalledTimes(1);
    expect(page.watcher.state.status).toBe("signed_out");
  });

  it("stays signed in with the last account when the account call fails otherwise", async () => {
    let up = true;
    const page = await connected_page({
      signed_in: true,
      me: () => (up ? new Response('{"email":"sam@example.com"}') : new TypeError("Failed to fetch")),
    });
    await page.watcher.refresh();
    up = false;
    await page.watcher.refresh();
    expect(page.states).toEqual(["signed_in:-", "signed_in:sam@example.com", "signed_in:sam@example.com"]);
    expect(page.auth.signOut).not.toHaveBeenCalled();
  });

  it("re-evaluates on a sign-in made in the other window and on focus, until stopped", async () => {
    const page = await connected_page({ signed_in: false, me: () => new Response('{"email":"sam@example.com"}') });
    page.watcher.start();
    await waitFor(() => expect(page.watcher.state.status).toBe("signed_out"));
    page.sign_in_elsewhere();
    await waitFor(() => expect(page.watcher.state).toEqual({ status: "signed_in", account: { email: "sam@example.com" } }));
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    const before = page.states.length;
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => expect(page.states.length).toBe(before + 2));
    page.watcher.stop();
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(page.states.length).toBe(before + 2);
  });

  it("re-evaluates when the stored sign-in changes in the other window, and not for other keys", async () => {
    const page = await connected_page({ signed_in: false, me: () => new Response('{"email":"sam@example.com"}') });
    page.watcher.start();
    await waitFor(() => expect(page.watcher.state.status).toBe("signed_out"));
    page.stored_elsewhere();
    window.dispatchEvent(new StorageEvent("storage", { key: "theme" }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(page.watcher.state.status).toBe("signed_out");
    window.dispatchEvent(new StorageEvent("storage", { key: "lirra-auth" }));
    await waitFor(() => expect(page.watcher.state).toEqual({ status: "signed_in", account: { email: "sam@example.com" } }));
    page.watcher.stop();
  });

  const stored_keys = ["lirra-auth", "lirra-auth-code-verifier", "lirra-auth-user"];
  it.each<[string, () => Promise<{ error: unknown }>, boolean]>([
    ["the logout fails", async () => ({ error: { name: "AuthRetryableFetchError", message: "{}", status: 503 } }), true],
    ["the library throws", () => Promise.reject(new TypeError("Failed to fetch")), true],
    ["the logout succeeds (the library removes it itself)", async () => ({ error: null }), false],
  ])("sign-out ends the stored sign-in here when %s", async (_name, result, removed_here) => {
    const page = await connected_page({ signed_in: true, me: () => new Response("{}") });
    for (const key of [...stored_keys, "theme"]) window.localStorage.setItem(key, "x");
    page.set_sign_out(result);
    await page.sign_in.sign_out();
    expect(page.auth.signOut).toHaveBeenCalledTimes(1);
    const left = [...stored_keys, "theme"].filter((key) => window.localStorage.getItem(key) !== null);
    expect(left).toEqual(removed_here ? ["theme"] : [...stored_keys, "theme"]);
  });

  it("verifies a code as a sign-up code when it fails as an e-mail code, reporting the first error", async () => {
    const page = await connected_page({ signed_in: false, me: () => new Response("{}") });
    page.auth.verifyOtp
      .mockResolvedValueOnce({ error: { message: "Token has expired or is invalid" } })
      .mockResolvedValueOnce({ error: null });
    await page.sign_in.verify_sign_in_code("sam@example.com", " 123456\n");
    expect(page.auth.verifyOtp.mock.calls.map((c) => c[0])).toEqual([
      { email: "sam@example.com", token: "123456", type: "email" },
      { email: "sam@example.com", token: "123456", type: "signup" },
    ]);
    page.auth.verifyOtp
      .mockResolvedValueOnce({ error: { message: "Token has expired or is invalid" } })
      .mockResolvedValueOnce({ error: { message: "Email rate limit exceeded" } });
    await expect(page.sign_in.verify_sign_in_code("sam@example.com", "123456")).rejects.toMatchObject({
      code: "auth",
      message: "That code is wrong or has expired. Request a new one.",
    });
  });
});

describe("SignInForm in the preview", () => {
  it("keeps only digits, at most eight, and completes through both steps", async () => {
    vi.resetModules();
    const { install_demo } = await import("../demo/demo");
    install_demo("main", false);
    const { SignInForm } = await import("./SignInForm");
    const done = vi.fn();
    const user = userEvent.setup();
    render(<SignInForm on_done={done} />);
    await user.type(screen.getByLabelText("Email address"), "sam@example.com");
    await user.click(screen.getByRole("button", { name: "Email me a code" }));
    const code = await screen.findByLabelText("6-digit code");
    await user.type(code, "12 34-56 789");
    expect(code).toHaveProperty("value", "12345678");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(done).toHaveBeenCalledTimes(1));
  });
});

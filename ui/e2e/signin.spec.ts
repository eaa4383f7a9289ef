import { expect, test, type BrowserContext, type Page, type Route } from "@playwright/test";
import { fake_backend } from "../playwright.config";

const session = {
  access_token: "header.payload.signature",
  token_type: "bearer",
  expires_in: 3600,
  refresh_token: "refresh-token",
  user: { id: "user-1", aud: "authenticated", email: "sam@example.com" },
};

interface Seen {
  otp: Record<string, unknown>[];
  verify: Record<string, unknown>[];
  me: { authorization: string | undefined; apikey: string | undefined }[];
}

const json = (route: Route, status: number, body: unknown) =>
  route.fulfill({ status, contentType: "application/json", headers: cors, body: JSON.stringify(body) });

interface Overrides {
  otp?: (route: Route) => Promise<void>;
  logout?: (route: Route) => Promise<void>;
  verify_hangs?: boolean;
}

// The backend's auth and "me" paths, answered in the test (for one page or every page of a context).
// `verify` decides each /verify reply; `overrides` answer the code request and the logout instead.
async function fake_auth(
  target: Page | BrowserContext,
  verify: (body: Record<string, unknown>) => [number, unknown],
  overrides: Overrides = {},
): Promise<Seen> {
  const seen: Seen = { otp: [], verify: [], me: [] };
  await target.route(`${fake_backend}/**`, async (route) => {
    const request = route.request();
    const path = new URL(request.url()).pathname;
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    if (path === "/auth/v1/otp") {
      seen.otp.push(request.postDataJSON());
      return overrides.otp ? overrides.otp(route) : json(route, 200, {});
    }
    if (path === "/auth/v1/verify") {
      const body = request.postDataJSON();
      seen.verify.push(body);
      if (overrides.verify_hangs) return new Promise<void>(() => {});
      const [status, reply] = verify(body);
      return json(route, status, reply);
    }
    if (path === "/auth/v1/logout") return overrides.logout ? overrides.logout(route) : route.fulfill({ status: 204, headers: cors });
    if (path === "/functions/v1/me") {
      const headers = request.headers();
      seen.me.push({ authorization: headers["authorization"], apikey: headers["apikey"] });
      return json(route, 200, { email: "sam@example.com" });
    }
    return json(route, 404, { message: `unexpected ${path}` });
  });
  return seen;
}

const cors = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "*",
  "access-control-allow-methods": "POST, GET, OPTIONS",
};

const expired = { code: "otp_expired", msg: "Token has expired or is invalid" };

test.describe("sign-in against the hosted backend (cloud preview)", () => {
  test("a code that only passes as a sign-up code signs the user in", async ({ page }) => {
    const seen = await fake_auth(page, (body) => (body.type === "signup" ? [200, session] : [403, expired]));
    await page.goto("/?window=main&cloud&snap");

    await expect(page.getByRole("heading", { name: "Sign in to Lirra" })).toBeVisible();
    await expect(page.getByText("We'll email you a 6-digit code.")).toBeVisible();
    // Signed out: the logo only, no tabs.
    await expect(page.getByRole("navigation", { name: "Sections" })).toHaveCount(0);
    await expect(page.getByLabel("Email address")).toBeFocused();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "test-results/screens/signin-email.png" });

    await page.getByLabel("Email address").fill("  sam@example.com ");
    await page.getByRole("button", { name: "Email me a code" }).click();
    await expect(page.getByRole("heading", { name: "Check your email" })).toBeVisible();
    await expect(page.getByText("We sent a code to sam@example.com. It expires in 10 minutes.")).toBeVisible();
    expect(seen.otp).toHaveLength(1);
    expect(seen.otp[0]).toMatchObject({ email: "sam@example.com", create_user: true });

    const code = page.getByLabel("6-digit code");
    await expect(code).toBeFocused();
    await code.pressSequentially("12 34-56");
    await expect(code).toHaveValue("123456");
    await page.screenshot({ path: "test-results/screens/signin-code.png" });
    await page.getByRole("button", { name: "Sign in" }).click();

    await expect(page.getByRole("navigation", { name: "Sections" })).toBeVisible();
    expect(seen.verify.map((b) => [b.type, b.token, b.email])).toEqual([
      ["email", "123456", "sam@example.com"],
      ["signup", "123456", "sam@example.com"],
    ]);
    await expect.poll(() => seen.me.length).toBeGreaterThan(0);
    expect(seen.me[0]).toEqual({ authorization: `Bearer ${session.access_token}`, apikey: "test-anon-key" });

    await page.getByRole("button", { name: "Settings" }).click();
    await expect(page.getByText("sam@example.com")).toBeVisible();
  });

  test("a wrong code shows the friendly text and keeps the step; a different email keeps the address", async ({ page }) => {
    await fake_auth(page, () => [403, expired]);
    await page.goto("/?window=main&cloud&snap");
    await page.getByLabel("Email address").fill("sam@example.com");
    await page.getByRole("button", { name: "Email me a code" }).click();
    await page.getByLabel("6-digit code").fill("999999");
    await page.getByRole("button", { name: "Sign in" }).click();

    await expect(page.getByRole("alert")).toHaveText("That code is wrong or has expired. Request a new one.");
    await expect(page.getByLabel("6-digit code")).toHaveValue("999999");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "test-results/screens/signin-error.png" });

    await page.getByRole("button", { name: "Use a different email" }).click();
    await expect(page.getByLabel("Email address")).toHaveValue("sam@example.com");
    await expect(page.getByRole("alert")).toHaveCount(0);
    await page.getByRole("button", { name: "Email me a code" }).click();
    await expect(page.getByLabel("6-digit code")).toHaveValue("");
  });
});

// Both windows of one program: two pages of one browser context share the stored sign-in and the
// library's cross-window channel, as the shell's two web views do.
async function two_windows(context: BrowserContext) {
  const main = await context.newPage();
  await main.goto("/?window=main&cloud&snap");
  const overlay = await context.newPage();
  await overlay.goto("/?cloud&snap");
  return { main, overlay };
}

async function sign_in_with_code(main: Page) {
  await main.getByLabel("Email address").fill("sam@example.com");
  await main.getByRole("button", { name: "Email me a code" }).click();
  await main.getByLabel("6-digit code").fill("123456");
  await main.getByRole("button", { name: "Sign in" }).click();
  await expect(main.getByRole("navigation", { name: "Sections", exact: true })).toBeVisible();
}

// A sign-in in the main window and a sign-out from its Settings page, the overlay following each.
async function sign_in_and_out(main: Page, overlay: Page) {
  await sign_in_with_code(main);
  await expect(overlay.getByRole("button", { name: "Start listening" })).toBeVisible();
  await main.getByRole("button", { name: "Settings" }).click();
  await main.getByRole("button", { name: "Sign out" }).click();
  await expect(main.getByRole("heading", { name: "Sign in to Lirra" })).toBeVisible();
  await expect(overlay.getByRole("button", { name: "Sign in" })).toBeVisible();
}

const stored_sign_in = (page: Page) => page.evaluate(() => window.localStorage.getItem("lirra-auth"));

test.describe("both windows follow one sign-in", () => {
  test("the overlay switches to Start listening at every sign-in in the main window, without focus", async ({ context }) => {
    test.slow();  // six rounds of sign-in and sign-out
    await fake_auth(context, () => [200, session]);
    const { main, overlay } = await two_windows(context);
    const focused: string[] = [];
    await overlay.exposeFunction("note_focus", () => focused.push("focus"));
    await overlay.evaluate(() => window.addEventListener("focus", () => void (window as unknown as { note_focus: () => void }).note_focus()));
    await expect(overlay.getByRole("button", { name: "Sign in" })).toBeVisible();
    for (let round = 0; round < 6; round++) await sign_in_and_out(main, overlay);
    expect(focused).toEqual([]);
  });

  for (const [name, logout] of [
    ["answers 503", (route: Route) => json(route, 503, { message: "unavailable" })],
    ["cannot be reached", (route: Route) => route.abort("internetdisconnected")],
  ] as const) {
    test(`sign-out ends the sign-in in both windows when the logout request ${name}`, async ({ context }) => {
      await fake_auth(context, () => [200, session], { logout });
      const { main, overlay } = await two_windows(context);
      await sign_in_and_out(main, overlay);
      expect(await stored_sign_in(main)).toBeNull();
      // A reload finds nobody signed in either.
      await main.reload();
      await expect(main.getByRole("heading", { name: "Sign in to Lirra" })).toBeVisible();
    });
  }
});

test.describe("a failing or silent backend", () => {
  for (const [name, otp, shown] of [
    ["a 4xx without a message", (r: Route) => json(r, 400, {}), "Couldn't send your code (error 400). Please try again in a moment."],
    ["a 5xx whose body has a message", (r: Route) => json(r, 503, { message: "down" }), "Couldn't send your code (error 503). Please try again in a moment."],
    ["a 5xx that is not JSON", (r: Route) => r.fulfill({ status: 502, body: "<html>Bad gateway</html>", headers: cors }), "Couldn't send your code (error 502). Please try again in a moment."],
    ["a 4xx that is not JSON", (r: Route) => r.fulfill({ status: 404, body: "<html>Not found</html>", headers: cors }), "Couldn't send your code: Lirra's answer could not be read. Please try again."],
    ["no network", (r: Route) => r.abort("internetdisconnected"), "Couldn't reach Lirra to send your code. Check your internet connection and try again."],
    ["a real message", (r: Route) => json(r, 422, { msg: "Signups not allowed for otp" }), "Signups not allowed for otp"],
  ] as const) {
    test(`a code request that meets ${name} reads as a sentence`, async ({ page }) => {
      await fake_auth(page, () => [200, session], { otp });
      await page.goto("/?window=main&cloud&snap");
      await page.getByLabel("Email address").fill("sam@example.com");
      await page.getByRole("button", { name: "Email me a code" }).click();
      await expect(page.getByRole("alert")).toHaveText(shown);
      await expect(page.getByRole("button", { name: "Email me a code" })).toBeEnabled();
    });
  }

  test("a code request or check that never answers gives up after 20 s and leaves the form usable", async ({ page }) => {
    await page.clock.install();
    const hang = () => new Promise<void>(() => {});
    let silent = true;
    await fake_auth(page, () => [200, session], { otp: (r) => (silent ? hang() : json(r, 200, {})), verify_hangs: true });
    await page.goto("/?window=main&cloud&snap");
    await page.getByLabel("Email address").fill("sam@example.com");
    await page.getByRole("button", { name: "Email me a code" }).click();
    await expect(page.getByRole("button", { name: "One moment…" })).toBeDisabled();
    await page.clock.runFor(19_000);
    await expect(page.getByRole("button", { name: "One moment…" })).toBeDisabled();
    await page.clock.runFor(1_500);
    await expect(page.getByRole("alert")).toHaveText("Couldn't reach Lirra to send your code. Check your internet connection and try again.");
    await expect(page.getByLabel("Email address")).toHaveValue("sam@example.com");

    silent = false;
    await page.getByRole("button", { name: "Email me a code" }).click();
    await page.getByLabel("6-digit code").fill("123456");
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect(page.getByRole("button", { name: "One moment…" })).toBeDisabled();
    // The code is tried as an e-mail code, then as a sign-up code: each attempt gets its 20 s.
    await page.clock.runFor(40_500);
    await expect(page.getByRole("alert")).toHaveText("Couldn't reach Lirra to check your code. Check your internet connection and try again.");
    await expect(page.getByRole("button", { name: "Sign in" })).toBeEnabled();
    expect(await stored_sign_in(page)).toBeNull();
  });

  test("a session-start that never answers gives up after 20 s with a notice, and its late answer starts nothing", async ({ page }) => {
    await page.clock.install();
    const late: Route[] = [];
    await page.route(`${fake_backend}/**`, async (route) => {
      const path = new URL(route.request().url()).pathname;
      if (route.request().method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
      if (path === "/functions/v1/me") return json(route, 200, { email: "sam@example.com" });
      if (path === "/functions/v1/session-start") return void late.push(route);
      return json(route, 404, { message: `unexpected ${path}` });
    });
    // Signed in already: the stored sign-in as the library keeps it.
    await page.addInitScript((stored) => window.localStorage.setItem("lirra-auth", stored), JSON.stringify({ ...session, expires_at: 4_102_444_800 }));
    await page.goto("/?cloud&snap");
    await page.getByRole("button", { name: "Start listening" }).click();
    await expect(page.getByText("Starting microphone…")).toBeVisible();
    await expect.poll(() => late.length).toBe(1);
    await page.clock.runFor(20_500);
    await expect(page.locator(".notice")).toHaveText("Lirra took too long to answer. Please try again.");
    await expect(page.getByRole("button", { name: "Start listening" })).toBeEnabled();
    await expect(page.getByText("Ready when your call starts")).toBeVisible();
    await late[0].fulfill({ status: 200, contentType: "application/json", headers: cors, body: JSON.stringify({ session_id: "s-late", deepgram_token: "dg" }) }).catch(() => {});
    await page.clock.runFor(5_000);
    await expect(page.getByText("Ready when your call starts")).toBeVisible();
    await expect(page.getByRole("button", { name: "End session" })).toHaveCount(0);
  });
});

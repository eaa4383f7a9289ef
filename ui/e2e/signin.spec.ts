import { expect, test, type Page, type Route } from "@playwright/test";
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
  route.fulfill({ status, contentType: "application/json", body: JSON.stringify(body) });

// The backend's auth and "me" paths, answered in the test. `verify` decides each /verify reply.
async function fake_auth(page: Page, verify: (body: Record<string, unknown>) => [number, unknown]): Promise<Seen> {
  const seen: Seen = { otp: [], verify: [], me: [] };
  await page.route(`${fake_backend}/**`, async (route) => {
    const request = route.request();
    const path = new URL(request.url()).pathname;
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    if (path === "/auth/v1/otp") {
      seen.otp.push(request.postDataJSON());
      return json(route, 200, {});
    }
    if (path === "/auth/v1/verify") {
      const body = request.postDataJSON();
      seen.verify.push(body);
      const [status, reply] = verify(body);
      return json(route, status, reply);
    }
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

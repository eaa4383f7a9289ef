import { expect, test, type Page } from "@playwright/test";
import { fake_backend } from "../playwright.config";

// The page as the desktop shell runs it: the shell's page object is there before any script, and the
// command channel (ipc://) is answered in the page by a stand-in for the native side.
async function as_in_shell(page: Page, updater: { check: unknown; install: [number, string] }) {
  await page.addInitScript(
    ({ updater, storage_key }) => {
      const w = window as unknown as Record<string, unknown>;
      w.__LIRRA__ = { label: "main", version: "0.1.2" };
      const calls: [string, unknown][] = [];
      w.__ipc_calls = calls;
      localStorage.setItem(
        storage_key,
        JSON.stringify({
          access_token: "header.payload.signature",
          refresh_token: "refresh-token",
          token_type: "bearer",
          expires_in: 3600,
          expires_at: Math.floor(Date.now() / 1000) + 3600,
          user: { id: "user-1", aud: "authenticated", email: "sam@example.com" },
        }),
      );
      const real_fetch = window.fetch.bind(window);
      window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
        const url = String(input);
        if (!url.startsWith("ipc://localhost/")) return real_fetch(input, init);
        const cmd = decodeURIComponent(url.slice("ipc://localhost/".length));
        calls.push([cmd, JSON.parse(String(init?.body ?? "{}"))]);
        const json = (body: unknown) => new Response(JSON.stringify(body), { headers: { "Content-Type": "application/json" } });
        if (cmd === "plugin:updater|check") return json(updater.check);
        if (cmd === "plugin:updater|download_and_install") return new Response(updater.install[1], { status: updater.install[0] });
        if (cmd === "list_sessions") return json([]);
        return json(null);
      };
    },
    { updater, storage_key: "lirra-auth" },
  );
  await page.route(`${fake_backend}/**`, (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      headers: { "access-control-allow-origin": "*", "access-control-allow-headers": "*" },
      body: JSON.stringify({ email: "sam@example.com" }),
    }),
  );
}

const updater_calls = (page: Page) =>
  page.evaluate(() =>
    ((window as unknown as { __ipc_calls: [string, unknown][] }).__ipc_calls).filter(([cmd]) => cmd.startsWith("plugin:updater|")),
  );

test.describe("update banner", () => {
  test("shows a found update under the top bar; a failed install shows the failure text", async ({ page }) => {
    await as_in_shell(page, {
      check: { version: "0.2.0", current_version: "0.1.2", date: "2026-01-10T09:00:00Z", body: "Fixes" },
      install: [500, "signature verification failed"],
    });
    await page.goto("/");
    const banner = page.getByRole("status").filter({ hasText: "is ready" });
    await expect(banner).toHaveText(/Lirra 0\.2\.0 is ready\.\s*Restart to update/);
    await expect(banner).toHaveCSS("background-color", "rgb(27, 42, 38)");
    await expect(banner).toHaveCSS("color", "rgb(127, 217, 201)");
    await expect(banner).toHaveCSS("border-bottom", "1px solid rgb(46, 74, 68)");
    await expect(banner.getByRole("button")).toHaveCSS("height", "36px");
    // Between the top bar and the page content.
    const top = await page.locator(".topbar").boundingBox();
    const strip = await banner.boundingBox();
    const content = await page.locator("main.content").boundingBox();
    expect(strip!.y).toBe(top!.y + top!.height);
    expect(content!.y).toBe(strip!.y + strip!.height);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "test-results/screens/update-banner.png" });

    await banner.getByRole("button", { name: "Restart to update" }).click();
    const failed = page.getByRole("status").filter({ hasText: "couldn't be installed" });
    await expect(failed).toHaveText(/The update couldn't be installed\. Try again, or download it from the website\./);
    await expect(failed.getByRole("button", { name: "Restart to update" })).toBeEnabled();
    await page.screenshot({ path: "test-results/screens/update-banner-failed.png" });
    expect(await updater_calls(page)).toEqual([
      ["plugin:updater|check", {}],
      ["plugin:updater|download_and_install", { version: "0.2.0" }],
    ]);
  });

  test("no update: no banner", async ({ page }) => {
    await as_in_shell(page, { check: null, install: [200, "null"] });
    await page.goto("/");
    await expect(page.getByRole("navigation", { name: "Sections" })).toBeVisible();
    await expect.poll(() => updater_calls(page)).toEqual([["plugin:updater|check", {}]]);
    await expect(page.locator(".update-banner")).toHaveCount(0);
  });
});

import { AxeBuilder } from "@axe-core/playwright";
import { expect, test, type Page } from "@playwright/test";

// axe on every view of the preview: no critical or serious violation, and a level-1 heading on every
// view of the main window.
async function expect_no_serious(page: Page, view: string, fake_clock = false) {
  // axe runs on the page's timers: a paused fake clock would hold it for ever.
  if (fake_clock) await page.clock.resume();
  const { violations } = await new AxeBuilder({ page }).analyze();
  const serious = violations.filter((v) => v.impact === "critical" || v.impact === "serious");
  const lines = serious.map((v) => `${v.id} (${v.impact}): ${v.help}\n  ${v.nodes.map((n) => n.target.join(" ")).join("\n  ")}`);
  expect(lines, `axe on ${view}`).toEqual([]);
}

test.describe("axe in the main window", () => {
  for (const [name, query] of [
    ["history", "view=history"],
    ["report", "view=report"],
    ["practice setup", "view=practice"],
    ["practice review", "view=practice&demo-review"],
    ["settings", "view=settings"],
  ] as const) {
    test(name, async ({ page }) => {
      await page.goto(`/?window=main&snap&${query}`);
      await expect(page.locator("[data-section] h1, [data-section] h2").first()).toBeVisible();
      await expect(page.getByText("Loading…")).toHaveCount(0);
      await expect(page.getByRole("heading", { level: 1 })).toHaveCount(1);
      await expect_no_serious(page, name);
    });
  }

  test("sign-in", async ({ page }) => {
    await page.goto("/?window=main&cloud&snap");
    await expect(page.getByText("Sign in to Lirra")).toBeVisible();
    await expect_no_serious(page, "sign-in");
  });

  test("practice recording, then the answer", async ({ page }) => {
    await page.goto("/?window=main&snap&view=practice&demo-review");
    await page.getByRole("button", { name: "Answer out loud, question 1" }).click();
    await expect(page.locator(".recorder .live-text")).toContainText("so the rollout");
    await expect_no_serious(page, "practice recording");
    await page.getByRole("button", { name: "Done — get feedback" }).click();
    await expect(page.getByRole("region", { name: "Your answer" })).toBeVisible();
    await expect_no_serious(page, "practice answer");
  });
});

test.describe("axe in the overlay", () => {
  // The simulated session runs on the page's timers: a paused fake clock brings the nudge at once.
  test.beforeEach(async ({ page }) => {
    await page.clock.install({ time: new Date("2026-03-02T10:00:00") });
    await page.clock.pauseAt(new Date("2026-03-02T10:00:01"));
  });

  test("idle", async ({ page }) => {
    await page.goto("/?snap");
    await expect(page.getByRole("button", { name: "Start listening" })).toBeEnabled();
    await expect_no_serious(page, "overlay idle", true);
  });

  test("live, with a nudge, then the panel, then saved", async ({ page }) => {
    await page.goto("/?autostart&snap");
    await expect(page.getByRole("button", { name: "End session" })).toBeVisible();
    await page.clock.runFor(24_000);
    await expect(page.locator(".nudge")).toBeVisible();
    await expect_no_serious(page, "overlay live with a nudge", true);
    await page.getByRole("button", { name: "Expand panel" }).click();
    await expect(page.locator(".panel .transcript")).toContainText("rollout");
    await expect_no_serious(page, "overlay panel");
    await page.getByRole("button", { name: "End & review" }).click();
    await expect(page.getByRole("button", { name: "Review" })).toBeVisible();
    await expect_no_serious(page, "overlay saved");
  });
});

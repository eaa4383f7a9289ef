import { AxeBuilder } from "@axe-core/playwright";
import { expect, test, type Page } from "@playwright/test";

// axe on every view of the preview: no critical or serious violation, and one level-1 heading on every
// view of the main window. Views follow one another in a page where they can, to spare page loads.
async function expect_no_serious(page: Page, view: string) {
  // The page has no frames, so axe can run in it in one go (much faster than frame by frame).
  const { violations } = await new AxeBuilder({ page }).setLegacyMode(true).analyze();
  const serious = violations.filter((v) => v.impact === "critical" || v.impact === "serious");
  const lines = serious.map((v) => `${v.id} (${v.impact}): ${v.help}\n  ${v.nodes.map((n) => n.target.join(" ")).join("\n  ")}`);
  expect(lines, `axe on ${view}`).toEqual([]);
}

test("axe on the main window's sections", async ({ page }) => {
  // No section at first, so that every tab is a change of view.
  await page.goto("/?window=main&snap&view=nowhere");
  for (const [tab, heading] of [
    ["Report", "Weekly sync"],
    ["History", "History"],
    ["Practice", "Practice"],
    ["Settings", "Settings"],
  ] as const) {
    await page.getByRole("button", { name: tab, exact: true }).click();
    await expect(page.getByRole("heading", { name: heading, exact: true })).toBeFocused();
    await expect(page.getByRole("heading", { level: 1 })).toHaveCount(1);
    await expect_no_serious(page, tab);
  }
});

test("axe on the practice steps: review, recording, answer", async ({ page }) => {
  await page.goto("/?window=main&snap&view=practice&demo-review");
  await expect(page.getByRole("heading", { name: "How it landed" })).toBeVisible();
  await expect_no_serious(page, "practice review");
  await page.getByRole("button", { name: "Answer out loud, question 1" }).click();
  await expect(page.locator(".recorder .live-text")).toContainText("so the rollout");
  await expect_no_serious(page, "practice recording");
  await page.getByRole("button", { name: "Done — get feedback" }).click();
  await expect(page.getByRole("region", { name: "Your answer" })).toBeVisible();
  await expect(page.getByRole("heading", { level: 1 })).toHaveCount(1);
  await expect_no_serious(page, "practice answer");
});

test("axe on sign-in", async ({ page }) => {
  await page.goto("/?window=main&cloud&snap");
  await expect(page.getByText("Sign in to Lirra")).toBeVisible();
  await expect_no_serious(page, "sign-in");
});

test("axe on the overlay: idle, live with a nudge, the panel, saved", async ({ page }) => {
  // The simulated session runs on the page's timers: a fake clock brings the nudge at once. axe
  // runs on the timers too, so the clock runs again before it does.
  await page.clock.install({ time: new Date("2026-03-02T10:00:00") });
  await page.goto("/?snap");
  await expect(page.getByRole("button", { name: "Start listening" })).toBeEnabled();
  await expect_no_serious(page, "overlay idle");
  await page.clock.pauseAt(new Date("2026-03-02T10:01:00"));
  await page.getByRole("button", { name: "Start listening" }).click();
  await expect(page.getByRole("button", { name: "End session" })).toBeVisible();
  await page.clock.runFor(24_000);
  await expect(page.locator(".nudge")).toBeVisible();
  await page.clock.resume();
  await expect_no_serious(page, "overlay live with a nudge");
  await page.getByRole("button", { name: "Expand panel" }).click();
  await expect(page.locator(".panel .transcript")).toContainText("rollout");
  await expect_no_serious(page, "overlay panel");
  await page.getByRole("button", { name: "End & review" }).click();
  await expect(page.getByRole("button", { name: "Review" })).toBeVisible();
  await expect_no_serious(page, "overlay saved");
});

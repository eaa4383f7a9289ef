import { expect, test } from "@playwright/test";

test.describe("main window in the preview", () => {
  for (const [view, tab] of [
    ["report", "Report"],
    ["history", "History"],
    ["practice", "Practice"],
    ["settings", "Settings"],
  ] as const) {
    test(`view=${view} opens the ${tab} section`, async ({ page }) => {
      await page.goto(`/?window=main&snap&view=${view}`);
      await expect(page.locator("html")).toHaveClass(/\bmain\b/);
      await expect(page.locator("html")).toHaveClass(/\bdemo\b/);
      const tabs = page.getByRole("navigation", { name: "Sections", exact: true }).getByRole("button");
      await expect(tabs).toHaveText(["Report", "History", "Practice", "Settings"]);
      await expect(page.getByRole("button", { name: tab })).toHaveAttribute("aria-current", "page");
      await expect(page.locator("[aria-current=page]")).toHaveCount(1);
      await expect(page.locator(`[data-section=${view}]`)).toBeVisible();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: `test-results/screens/main-${view}.png` });
    });
  }
});

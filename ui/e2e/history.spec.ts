import { expect, test } from "@playwright/test";

test("the history lists every demo session with its trends, and a row opens its report", async ({ page }) => {
  // The newest demo session began 1.5 h before the page loaded: at midday that is still today.
  await page.clock.install({ time: new Date("2026-03-02T12:00:00") });
  await page.goto("/?window=main&view=history&snap");
  const history = page.locator("[data-section=history]");
  await expect(history.getByRole("heading", { name: "History" })).toBeVisible();
  // 666 + 540 + 410 + 1260 + 190 + 900 seconds of talk.
  await expect(history.getByText("6 sessions · 1:06:06 of talk time")).toBeVisible();
  await expect(history.locator(".trend-value")).toHaveText(["82", "1.3", "151 wpm"]);
  await expect(history.getByText("+18 since 6 sessions ago")).toBeVisible();
  const rows = history.locator("tbody tr");
  await expect(rows).toHaveCount(6);
  await expect(rows.nth(0).locator("td")).toHaveText([
    "Weekly sync",
    /^Today, /,
    "24:00",
    "11:06",
    "151",
    "14",
    "82",
  ]);
  await expect(rows.nth(2).locator("td").first()).toHaveText(/^Call at /);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "test-results/screens/history.png", fullPage: true });

  await page.getByRole("row", { name: /Design review/ }).click();
  await expect(page.getByRole("button", { name: "Report" })).toHaveAttribute("aria-current", "page");
  await expect(page.getByRole("textbox", { name: "Session name" })).toHaveValue("Design review");
  await expect(page.getByText("Up 2 from last session")).toBeVisible();
});

test("a history row opens with the keyboard", async ({ page }) => {
  await page.goto("/?window=main&view=history&snap");
  await page.getByRole("button", { name: /^Standup, / }).focus();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("textbox", { name: "Session name" })).toHaveValue("Standup");
});

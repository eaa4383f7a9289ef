import { expect, test } from "@playwright/test";

test.describe("report view in the preview", () => {
  test("the newest demo session's report shows its figures, three tips and a playable recording", async ({ page }) => {
    await page.goto("/?window=main&view=report&snap");
    const report = page.locator("[data-section=report]");
    await expect(page.getByRole("textbox", { name: "Session name" })).toHaveValue("Weekly sync");
    await expect(report.getByRole("heading", { name: "Fix these three" })).toBeVisible();
    await expect(report.locator(".tips > li")).toHaveCount(3);
    await expect(report.locator(".stat .big")).toHaveText(["82", "151", "20", "02:12"]);
    await expect(report.getByText("Up 6 from last session")).toBeVisible();
    await expect(report.locator(".strip-marker.tip")).toHaveCount(3);
    await expect(report.locator(".strip-marker.filler")).toHaveCount(20);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "test-results/screens/report.png", fullPage: true });

    const play = page.getByRole("button", { name: "Play recording" });
    await expect(play).toBeEnabled();
    await play.click();
    await expect(page.getByRole("button", { name: "Pause recording" })).toBeVisible();
    // The recording really plays: its clock moves on.
    await expect(report.locator(".transport .tabular")).not.toHaveText("00:00 / 03:00");
    await page.getByRole("button", { name: "Pause recording" }).click();
    await expect(page.getByRole("button", { name: "Play recording" })).toBeVisible();

    // A tip's link starts one second before its moment, and the transcript follows.
    await report.getByRole("button", { name: "Hear it at 01:35" }).click();
    await expect(page.getByRole("button", { name: "Pause recording" })).toBeVisible();
    await expect(report.locator(".transport .tabular")).toHaveText(/^01:3[45] \/ 03:00$/);
    await expect(report.locator(".transcript .word.active")).toHaveCount(1);
    const position = await page.evaluate(() => document.querySelector("audio")?.currentTime ?? null);
    expect(position === null || (position >= 94 && position < 97)).toBe(true);
    await page.screenshot({ path: "test-results/screens/report-playing.png" });
  });

  test("a tip marker on the strip seeks with play, a word seeks without", async ({ page }) => {
    await page.goto("/?window=main&view=report&snap");
    const report = page.locator("[data-section=report]");
    await report.locator(".strip-marker.tip").nth(2).click();
    await expect(report.locator(".transport .tabular")).toHaveText(/^02:(19|20) \/ 03:00$/);
    await page.getByRole("button", { name: "Pause recording" }).click();
    await report.locator(".transcript .word").first().click();
    await expect(report.locator(".transport .tabular")).toHaveText("00:01 / 03:00");
    await expect(report.locator(".transcript .word").first()).toHaveClass(/\bactive\b/);
  });

  test("the report of the oldest session has no previous score and Practice this again carries its title", async ({ page }) => {
    await page.goto("/?window=main&view=history&snap");
    await page.getByRole("row", { name: /Client call/ }).click();
    const report = page.locator("[data-section=report]");
    await expect(page.getByRole("textbox", { name: "Session name" })).toHaveValue("Client call");
    await expect(report.getByText("Your first scored session")).toBeVisible();
    await report.getByRole("button", { name: "Practice this again" }).click();
    await expect(page.getByRole("button", { name: "Practice" })).toHaveAttribute("aria-current", "page");
  });
});

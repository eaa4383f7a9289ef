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
    await report.getByRole("button", { name: /^Hear it at 01:35, tip \d$/ }).click();
    await expect(page.getByRole("button", { name: "Pause recording" })).toBeVisible();
    await expect(report.locator(".transport .tabular")).toHaveText(/^01:3[45] \/ 03:00$/);
    await expect(report.locator(".transcript .word.active")).toHaveCount(1);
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
    await expect(page.getByRole("button", { name: "Practice", exact: true })).toHaveAttribute("aria-current", "page");
  });
});

test("the transcript stands in contained paragraphs, and one out of view is skipped until it scrolls in", async ({ page }) => {
  await page.goto("/?window=main&view=report&snap");
  // The demo's 340 words have no sentence ends: they close a paragraph at 200 words.
  const parts = page.locator(".transcript > p.transcript-part");
  await expect(parts).toHaveCount(2);
  expect(await parts.nth(0).locator(".word").count()).toBe(200);
  await expect(parts.nth(0)).toHaveCSS("content-visibility", "auto");
  await expect(parts.nth(0)).toHaveCSS("margin-top", "0px");
  await expect(parts.nth(0)).toHaveCSS("font-size", "15px");
  await expect(parts.nth(0)).toHaveCSS("line-height", "27px");
  // The browser keeps what is near the view rendered: large type puts the second paragraph far below it.
  await page.addStyleTag({ content: ".transcript { font-size: 80px; }" });
  const shown = () => parts.evaluateAll((ps) => ps.map((p) => p.querySelector(".word")!.checkVisibility({ contentVisibilityAuto: true })));
  await expect.poll(shown).toEqual([true, false]);
  await page.locator(".transcript").evaluate((t) => t.scrollTo(0, t.scrollHeight));
  await expect.poll(shown).toEqual([false, true]);
});

test("at 1100 px and below the figures take two columns and the playback card the whole width", async ({ page }) => {
  await page.setViewportSize({ width: 1024, height: 900 });
  await page.goto("/?window=main&view=report&snap");
  const stats = page.locator(".stat");
  await expect(stats).toHaveCount(4);
  const [a, b, c] = await Promise.all([0, 1, 2].map((i) => stats.nth(i).boundingBox()));
  expect(a!.y).toBe(b!.y);
  expect(c!.y).toBeGreaterThan(a!.y);
  const playback = await page.locator(".card.playback").boundingBox();
  const tips = await page.locator(".report-body > .card").nth(1).boundingBox();
  expect(tips!.width).toBeCloseTo(playback!.width, 0);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "test-results/screens/report-narrow.png", fullPage: true });
});

test("printing hides the controls and prints the whole transcript on white cards", async ({ page }) => {
  await page.goto("/?window=main&view=report&snap");
  await expect(page.locator(".transcript")).toBeVisible();
  await page.emulateMedia({ media: "print" });
  await expect(page.locator(".topbar")).toBeHidden();
  await expect(page.locator(".transport")).toBeHidden();
  await expect(page.getByRole("button", { name: "Export PDF" })).toBeHidden();
  await expect(page.locator(".tips .link")).toHaveCount(3);
  await expect(page.locator(".tips .link").first()).toBeHidden();
  await expect(page.locator(".card.playback")).toHaveCSS("background-color", "rgb(255, 255, 255)");
  await expect(page.locator(".card.playback")).toHaveCSS("border-top-color", "rgb(204, 204, 204)");
  await expect(page.locator(".transcript")).toHaveCSS("max-height", "none");
  await expect(page.locator(".transcript-part").last()).toHaveCSS("content-visibility", "visible");
  await expect(page.locator(".transcript .word.filler").first()).toHaveCSS("background-color", "rgb(253, 233, 200)");
  await expect(page.getByRole("textbox", { name: "Session name" })).toHaveCSS("color", "rgb(17, 17, 17)");
  await page.screenshot({ path: "test-results/screens/report-print.png", fullPage: true });
});

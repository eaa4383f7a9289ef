import { expect, test } from "@playwright/test";

// The canned coach replies take 1.5 s in the preview; every expectation waits longer than that.
test.describe("practice in the preview", () => {
  test("demo-review shows the canned review at once; answering a question gives the canned verdict", async ({ page }) => {
    await page.goto("/?window=main&snap&view=practice&demo-review");
    await expect(page.getByRole("heading", { name: "How it landed" })).toBeVisible();
    await expect(page.getByRole("heading", { name: "Questions you should be ready for" })).toBeVisible();
    await expect(page.locator(".practice-grid .strengths li")).toHaveCount(2);
    // All read "Answer out loud", and each names its question.
    await expect(page.getByRole("button", { name: /^Answer out loud, question \d$/ })).toHaveText(Array(3).fill("Answer out loud"));
    // Two equal columns at this window width.
    const [left, right] = await page.locator(".practice-grid > .card").evaluateAll((cards) =>
      cards.map((c) => c.getBoundingClientRect().width),
    );
    expect(Math.abs(left - right)).toBeLessThan(1);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "test-results/screens/practice-review.png", fullPage: true });

    await page.getByRole("button", { name: "Answer out loud, question 1" }).click();
    const recorder = page.locator(".recorder");
    await expect(recorder.locator(".eyebrow").first()).toHaveText("Answering");
    await expect(recorder.getByRole("heading", { level: 2 })).toHaveText("When will QA have scoped the second phase?");
    await page.getByRole("button", { name: "Done — get feedback" }).click();

    const answer = page.getByRole("region", { name: "Your answer" });
    await expect(answer).toBeVisible();
    await expect(answer.locator(".pill")).toHaveText("Solid, with room to sharpen");
    await expect(answer.locator(".stronger li")).toHaveCount(4);
    // The demo stop reports 480 s of talk plus what the simulated session spoke, 151 wpm and 11+ fillers.
    await expect(answer.getByText(/^\d\d:\d\d spoken · 151 wpm · \d+ fillers$/)).toBeVisible();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "test-results/screens/practice-answer.png", fullPage: true });
  });

  test("a rehearsal goes through the recorder with live words to the review", async ({ page }) => {
    await page.goto("/?window=main&snap&view=practice");
    const topic = page.getByLabel("What are you practicing?");
    await expect(topic).toHaveValue("Weekly sync update");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: "test-results/screens/practice-setup.png" });

    await topic.fill("   ");
    await expect(page.getByRole("button", { name: "Start rehearsal" })).toBeDisabled();
    await topic.fill("Weekly sync update");
    await page.getByRole("button", { name: "Start rehearsal" }).click();

    const recorder = page.locator(".recorder");
    await expect(recorder.locator(".eyebrow").first()).toHaveText("Rehearsing");
    await expect(recorder.getByRole("heading", { level: 2 })).toHaveText("Weekly sync update");
    // The simulated session speaks the demo sentence, two words a second.
    await expect(recorder.getByTestId("live-text")).toContainText("so the rollout is basically um");
    await expect(recorder.locator(".live-text .filler")).toHaveText(["um"]);
    await expect(recorder.locator(".recorder-stats .big").nth(1)).toHaveText(/^\d+$/);
    const dot = recorder.locator(".rec-dot");
    await expect(dot).toHaveCSS("background-color", "rgb(232, 103, 79)");
    await expect(dot).toHaveCSS("width", "10px");
    await expect(recorder.locator(".level")).toHaveCSS("height", "8px");
    await page.screenshot({ path: "test-results/screens/practice-recorder.png" });

    await page.getByRole("button", { name: "Done — get feedback" }).click();
    await expect(page.getByText("Your coach is listening back and writing questions…")).toBeVisible();
    await page.screenshot({ path: "test-results/screens/practice-thinking.png" });
    await expect(page.getByRole("heading", { name: "How it landed" })).toBeVisible();
    await expect(page.getByRole("alert")).toHaveCount(0);

    await page.getByRole("button", { name: "New rehearsal" }).click();
    await expect(page.getByLabel("What are you practicing?")).toHaveValue("Weekly sync update");
  });

  test("a narrow window puts the review in one column", async ({ page }) => {
    await page.setViewportSize({ width: 1000, height: 860 });
    await page.goto("/?window=main&snap&view=practice&demo-review");
    await expect(page.getByRole("heading", { name: "How it landed" })).toBeVisible();
    const lefts = await page.locator(".practice-grid > .card").evaluateAll((cards) =>
      cards.map((c) => c.getBoundingClientRect().left),
    );
    expect(new Set(lefts).size).toBe(1);
  });
});

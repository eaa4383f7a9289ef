import { expect, test, type Locator, type Page } from "@playwright/test";

// The main window by keyboard alone: Tab to a control (never more than `limit` presses), then its keys.
async function tab_to(page: Page, target: Locator, limit = 30) {
  for (let i = 0; i < limit; i++) {
    if (await target.evaluate((el) => el === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  await expect(target).toBeFocused();
}

const clock = (page: Page) => page.locator("[data-section=report] .transport .tabular");
const heading = (page: Page, name: string | RegExp) => page.getByRole("heading", { name, exact: typeof name === "string" });

test("report: the playhead slider's keys, a marker and a word seek, each list one tab stop", async ({ page }) => {
  await page.goto("/?window=main&view=report&snap");
  await expect(heading(page, "Weekly sync")).toBeFocused();

  const slider = page.getByRole("slider", { name: "Playback position" });
  await tab_to(page, slider);
  await expect(slider).toHaveAttribute("aria-valuetext", "00:00 of 03:00");
  await expect(slider).toHaveCSS("outline", "rgb(95, 208, 188) solid 2px");
  await page.screenshot({ path: "test-results/screens/keyboard-slider.png" });
  await page.keyboard.press("End");
  await expect(slider).toHaveAttribute("aria-valuetext", "03:00 of 03:00");
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowRight");
  await expect(slider).toHaveAttribute("aria-valuetext", "00:15 of 03:00");
  await page.keyboard.press("ArrowLeft");
  await expect(slider).toHaveAttribute("aria-valuenow", "10");
  await expect(clock(page)).toHaveText("00:10 / 03:00");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await expect(clock(page)).toHaveText("00:00 / 03:00");

  // The markers, by their moment: the first tip and the filler word it is about, ..., the last filler.
  await page.keyboard.press("Tab");
  const first_tip = page.getByRole("button", { name: /^Tip: Cut "um" at the start of sentences, at 00:\d\d$/ });
  await expect(first_tip).toBeFocused();
  await page.keyboard.press("ArrowRight");
  await expect(page.getByRole("button", { name: /^Filler "um" at 00:\d\d$/ }).first()).toBeFocused();
  await page.keyboard.press("End");
  await expect(page.locator(".strip-marker:focus")).toHaveAccessibleName(/^Filler "(um|uh)" at 02:5\d$/);
  const last_tip = page.getByRole("button", { name: "Tip: Land your closing, at 02:20" });
  for (let i = 0; i < 23 && !(await last_tip.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press("ArrowLeft");
  await expect(last_tip).toBeFocused();
  await page.screenshot({ path: "test-results/screens/keyboard-marker.png" });
  // Enter seeks with play, a second early, as a click does.
  await page.keyboard.press("Enter");
  await expect(page.getByRole("button", { name: "Pause recording" })).toBeVisible();
  await expect(clock(page)).toHaveText(/^02:(19|2\d) \/ 03:00$/);
  // One Tab leaves the 23 markers for the play button, which pauses with Space.
  await page.keyboard.press("Tab");
  await expect(page.getByRole("button", { name: "Pause recording" })).toBeFocused();
  await page.keyboard.press(" ");
  await expect(page.getByRole("button", { name: "Play recording" })).toBeFocused();

  // The words: Tab comes in on the word being played, the arrows move, Enter and Space seek.
  await page.keyboard.press("Tab");
  const words = page.locator(".transcript .word");
  await expect(page.locator(".transcript .word:focus")).toHaveClass(/\bactive\b/);
  await page.keyboard.press("Home");
  await expect(words.first()).toBeFocused();
  await expect(words.first()).toHaveAccessibleName("so");
  await page.keyboard.press("Enter");
  await expect(clock(page)).toHaveText("00:01 / 03:00");
  await expect(words.first()).toHaveClass(/\bactive\b/);
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowLeft");
  await expect(words.nth(1)).toBeFocused();
  await expect(words.nth(1)).toHaveCSS("outline-style", "solid");
  await page.screenshot({ path: "test-results/screens/keyboard-word.png" });
  await page.keyboard.press(" ");
  await expect(words.nth(1)).toHaveClass(/\bactive\b/);
  // The last word is in the second paragraph, which is made when the focus goes there.
  await page.keyboard.press("End");
  const last = page.locator(".transcript-part").last().locator(".word").last();
  await expect(last).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(clock(page)).toHaveText("02:56 / 03:00");
  await page.keyboard.press("Tab");
  await expect(page.getByRole("button", { name: /^Hear it at 00:0\d, tip 1$/ })).toBeFocused();
  await expect(page.locator(".transcript [tabindex='0']")).toHaveCount(1);
});

test("history: rows are buttons with a name and the ring; Space opens one and focus lands on its report's heading", async ({ page }) => {
  await page.goto("/?window=main&view=history&snap");
  await expect(heading(page, "History")).toBeFocused();
  await page.keyboard.press("Tab");
  const first = page.getByRole("button", { name: /^Weekly sync, .+, score 82$/ });
  await expect(first).toBeFocused();
  const row = page.locator("tbody tr").first();
  await expect(row).toHaveCSS("outline", "rgb(95, 208, 188) solid 2px");
  await expect(row).toHaveCSS("background-color", "rgb(29, 35, 39)");
  await page.screenshot({ path: "test-results/screens/keyboard-history.png" });
  await page.keyboard.press("Tab");
  await expect(page.getByRole("button", { name: /^Design review, / })).toBeFocused();
  await page.keyboard.press(" ");
  await expect(page.getByRole("textbox", { name: "Session name" })).toHaveValue("Design review");
  await expect(heading(page, "Design review")).toBeFocused();
});

test("focus moves to the new heading after every change of section, settings section and practice step", async ({ page }) => {
  await page.goto("/?window=main&view=report&snap");
  await expect(heading(page, "Weekly sync")).toBeFocused();
  for (const [tab, name] of [
    ["History", "History"],
    ["Settings", "Settings"],
    ["Practice", "Practice"],
    ["Report", "Weekly sync"],
  ] as const) {
    await page.getByRole("button", { name: tab, exact: true }).focus();
    await page.keyboard.press("Enter");
    await expect(heading(page, name)).toBeFocused();
  }

  await page.getByRole("button", { name: "Settings", exact: true }).press("Enter");
  await expect(heading(page, "Settings")).toBeFocused();
  await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Language" }).press("Enter");
  await expect(heading(page, "Language")).toBeFocused();
  // Tab goes on inside the chosen section.
  await page.keyboard.press("Tab");
  await expect(page.getByLabel("Speaking language")).toBeFocused();

  await page.getByRole("button", { name: "Practice", exact: true }).press("Enter");
  await expect(heading(page, "Practice")).toBeFocused();
  await page.keyboard.press("Tab");
  await page.keyboard.type("Weekly sync update");
  await page.keyboard.press("Tab");
  await expect(page.getByRole("button", { name: "Start rehearsal" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(heading(page, "Weekly sync update")).toBeFocused();
  await expect(heading(page, "Weekly sync update")).toHaveAccessibleDescription("Rehearsing");
  await page.getByRole("button", { name: "Done — get feedback" }).press("Enter");
  // While the coach works, the waiting card holds focus (and reads out its message); then the review.
  await expect(page.locator(".thinking")).toBeFocused();
  await expect(heading(page, "How it landed")).toBeFocused();
  await page.getByRole("button", { name: "Answer out loud, question 2" }).press("Enter");
  await expect(page.locator(".recorder h2")).toBeFocused();
  await page.getByRole("button", { name: "Done — get feedback" }).press("Enter");
  await expect(page.getByRole("region", { name: "Your answer" }).getByRole("heading")).toBeFocused();
  await page.getByRole("button", { name: "New rehearsal" }).press("Enter");
  await expect(page.getByLabel("What are you practicing?")).toBeFocused();
});

test("delete: Enter twice does not delete, Escape cancels, Tab then Enter deletes", async ({ page }) => {
  await page.goto("/?window=main&view=report&snap");
  const trash = page.getByRole("button", { name: "Delete session" });
  await tab_to(page, trash);
  await page.keyboard.press("Enter");
  const question = page.getByRole("group", { name: "Delete this session?" });
  await expect(question).toBeFocused();
  await expect(question).toHaveAccessibleDescription("To confirm, press Tab, then Enter. Escape cancels.");
  await page.keyboard.press("Enter");
  await page.keyboard.press(" ");
  await expect(page.getByRole("button", { name: "Delete this session?" })).toBeVisible();
  await expect(page.locator("[data-section=report]")).toBeVisible();

  await page.keyboard.press("Escape");
  await expect(trash).toBeFocused();
  await expect(page.getByRole("button", { name: "Delete this session?" })).toHaveCount(0);

  await page.keyboard.press("Space");
  await expect(question).toBeFocused();
  await page.keyboard.press("Tab");
  await expect(page.getByRole("button", { name: "Delete this session?" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(heading(page, "History")).toBeFocused();
});

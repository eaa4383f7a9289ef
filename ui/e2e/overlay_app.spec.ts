import { expect, test, type Page } from "@playwright/test";

// The simulated session runs on the page's timers; a paused fake clock makes its 250 ms ticks exact.
async function open(page: Page, query: string) {
  await page.clock.install({ time: new Date("2026-03-02T10:00:00") });
  await page.clock.pauseAt(new Date("2026-03-02T10:00:01"));
  await page.goto(`/?${query}`);
  await page.evaluate(() => document.fonts.ready);
}

async function shot(page: Page, name: string) {
  // Away from every control, so no hover colour shows.
  await page.mouse.move(0, 0);
  await page.screenshot({ path: `test-results/screens/${name}.png` });
}
const bar = (page: Page) => page.locator(".stage .bar");
const panel = (page: Page) => page.locator(".stage .panel");
const readout = (page: Page, label: string) =>
  page.locator(".readout", { has: page.locator(".stat-label", { hasText: new RegExp(`^${label}$`) }) });

test("idle: the bar sits at the bottom of the stage and offers Start listening", async ({ page }) => {
  await open(page, "snap");
  const stage = (await page.locator(".stage").boundingBox())!;
  const box = (await bar(page).boundingBox())!;
  expect(box.x - stage.x).toBe(20);
  expect(box.width).toBe(720);
  expect(stage.y + stage.height - (box.y + box.height)).toBe(20);
  await expect(bar(page)).toHaveCSS("border-radius", "14px");
  await expect(bar(page)).toHaveCSS("background-color", "rgb(22, 26, 29)");
  await expect(bar(page)).toHaveCSS("box-shadow", "rgba(0, 0, 0, 0.45) 0px 10px 30px 0px");
  await expect(bar(page).locator(".brand")).toHaveText("Lirra");
  await expect(bar(page).locator(".sub")).toHaveText("Ready when your call starts");
  await expect(page.getByRole("button", { name: "Start listening" })).toBeEnabled();
  await expect(page.getByRole("button", { name: "History and settings" })).toHaveAttribute("title", "History and settings");
  const quit = (await page.getByRole("button", { name: "Quit Lirra" }).boundingBox())!;
  expect([quit.width, quit.height]).toEqual([44, 44]);
  await expect(page.locator(".grip")).toHaveAttribute("title", "Drag to move");
  await shot(page, "overlay-idle");
});

test("autostart and expanded open the live panel, which fills with the demo sentence", async ({ page }) => {
  await open(page, "autostart&expanded&snap");
  await expect(panel(page)).toBeVisible();
  await expect(panel(page).locator(".pill")).toHaveText("Listening");
  await expect(panel(page).locator(".placeholder")).toHaveText("Words appear here as you speak.");
  await page.clock.runFor(10_000);
  await expect(panel(page).locator(".transcript")).toContainText("so the rollout is basically um split into two phases");
  const um = panel(page).locator(".transcript .filler").first();
  await expect(um).toHaveText("um");
  await expect(um).toHaveCSS("color", "rgb(240, 199, 132)");
  await expect(um).toHaveCSS("background-color", "rgb(58, 42, 22)");
  await expect(panel(page).locator(".transcript")).toHaveCSS("height", "90px");
  await expect(panel(page).getByText("Good range — not monotone")).toBeVisible();
  await expect(panel(page).getByRole("img", { name: "Pitch over the last 30 seconds" })).toHaveCSS("height", "64px");
  await expect(panel(page).getByRole("button", { name: "End & review" })).toBeEnabled();
  await shot(page, "overlay-expanded");

  // With more text than fits (28 demo words fill about three lines, so add some), the newest words stay
  // at the bottom of the box and the oldest are cut off at the top.
  await page.clock.runFor(30_000);
  const fit = await panel(page).locator(".transcript").evaluate((box) => {
    box.firstElementChild!.prepend("an earlier stretch of talk that no longer fits ".repeat(4));
    const outer = box.getBoundingClientRect();
    const text = box.firstElementChild!.getBoundingClientRect();
    const last = box.firstElementChild!.lastElementChild!.getBoundingClientRect();
    return { cut_at_top: text.top < outer.top, last_inside: last.bottom <= outer.bottom && last.top >= outer.top };
  });
  expect(fit).toEqual({ cut_at_top: true, last_inside: true });
  await shot(page, "overlay-expanded-full");

  const fillers = await panel(page).locator(".mini", { hasText: "Fillers" }).locator(".mini-value").textContent();
  expect(Number(fillers)).toBeGreaterThan(1);
  await page.getByRole("button", { name: "Collapse panel" }).click();
  await expect(panel(page)).toHaveCount(0);
  await expect(readout(page, "Fillers").locator(".stat-value")).toHaveText(fillers!);
  await expect(readout(page, "Fillers").locator(".stat-unit")).toHaveText("this call");
  const levels = bar(page).locator(".level");
  await expect(levels).toHaveCount(6);
  expect((await levels.first().boundingBox())!.width).toBe(3);
  const track = (await bar(page).locator(".pace-track").boundingBox())!;
  expect([track.width, track.height]).toEqual([96, 4]);
  await expect(bar(page).locator(".pace-track")).toHaveAttribute("title", "Ideal 130–160 wpm");
  await expect(page.getByRole("button", { name: "End session" })).toHaveCSS("background-color", "rgb(232, 103, 79)");
  await shot(page, "overlay-live");
});

test("the pace nudge arrives 24 s into the session, with the pace at 196, and leaves after 8 s", async ({ page }) => {
  await open(page, "autostart&snap");
  await expect(bar(page).locator(".level")).toHaveCount(6);
  await page.clock.runFor(23_750);
  await expect(page.getByRole("status")).toHaveCount(0);
  await page.clock.runFor(250);
  const nudge = page.getByRole("status");
  await expect(nudge).toContainText("Slow down");
  await expect(nudge).toContainText("You are at 196 wpm — take a breath.");
  await expect(nudge).toHaveCSS("border-color", "rgb(232, 163, 61)");
  await expect(nudge.locator(".nudge-title")).toHaveCSS("color", "rgb(243, 217, 168)");
  await expect(bar(page)).toHaveClass(/\bwarn\b/);
  await expect(bar(page)).toHaveCSS("border-color", "rgb(232, 163, 61)");
  const pace = readout(page, "Pace").locator(".stat-value");
  await expect(pace).toHaveText("196");
  await expect(pace).toHaveCSS("color", "rgb(232, 163, 61)");
  await expect(bar(page).locator(".pace-marker")).toHaveCSS("background-color", "rgb(232, 163, 61)");
  // With a nudge up the meter drops its microphone icon and turns amber.
  await expect(bar(page).locator(".meter > svg")).toHaveCount(0);
  await expect(bar(page).locator(".level").first()).toHaveCSS("background-color", "rgb(232, 163, 61)");
  await shot(page, "overlay-nudge");

  await page.clock.runFor(7_750);
  await expect(nudge).toBeVisible();
  await page.clock.runFor(250);
  await expect(nudge).toHaveCount(0);
  await expect(bar(page)).not.toHaveClass(/\bwarn\b/);
  // Past 32 s the pace is back in the ideal band.
  await expect(pace).toHaveText("150");
});

test("pause stops the session clock, resume restarts it, stop shows the saved session", async ({ page }) => {
  await open(page, "autostart&expanded&snap");
  await page.clock.runFor(5_000);
  const talk = panel(page).locator(".mini", { hasText: "Talk time" }).locator(".mini-value");
  await page.getByRole("button", { name: "Pause" }).click();
  await expect(panel(page).locator(".pill")).toHaveText("Paused");
  await expect(panel(page).locator(".pill")).toHaveClass(/\bmuted\b/);
  const held = await talk.textContent();
  await page.clock.runFor(10_000);
  await expect(talk).toHaveText(held!);
  await page.getByRole("button", { name: "Collapse panel" }).click();
  await expect(bar(page)).toHaveClass(/\bpaused\b/);
  await expect(bar(page).locator(".pill")).toHaveText("Paused");
  await expect(bar(page).locator(".level").first()).toHaveCSS("height", "4px");
  await shot(page, "overlay-paused");

  await page.getByRole("button", { name: "Expand panel" }).click();
  await page.getByRole("button", { name: "Resume" }).click();
  await page.clock.runFor(5_000);
  await expect(talk).not.toHaveText(held!);

  await page.getByRole("button", { name: "End & review" }).click();
  await expect(bar(page).locator(".brand")).toHaveText("Session saved");
  // The demo's session clock stood at 10 s (5 s before the pause, 5 s after): 900 + 10 s recorded.
  await expect(bar(page).locator(".sub")).toHaveText("15:10 recorded");
  await expect(readout(page, "Avg pace").locator(".stat-value")).toHaveText("151");
  await expect(readout(page, "Fillers").locator(".stat-unit")).toHaveText("1.3/min");
  await expect(page.getByRole("button", { name: "Review" })).toBeVisible();
  const saved = (await bar(page).boundingBox())!;
  const quit = (await page.getByRole("button", { name: "Quit Lirra" }).boundingBox())!;
  expect(quit.x + quit.width).toBeLessThanOrEqual(saved.x + saved.width - 18);
  await shot(page, "overlay-saved");

  await page.getByRole("button", { name: "New session" }).click();
  await expect(page.getByRole("button", { name: "End session" })).toBeVisible();
  await expect(panel(page)).toHaveCount(0);
});

test("with cloud the page is not in demo mode: autostart does nothing and the signed-out bar asks to sign in", async ({ page }) => {
  await open(page, "cloud&autostart&expanded&snap");
  await page.clock.runFor(2_000);
  await expect(bar(page).locator(".sub")).toHaveText("Sign in to start coaching");
  await expect(page.getByRole("button", { name: "Sign in" })).toBeVisible();
  await expect(page.getByRole("button", { name: "End session" })).toHaveCount(0);
});

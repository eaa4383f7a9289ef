import { expect, test } from "@playwright/test";

test("settings changes are saved at once and survive a switch to another view", async ({ page }) => {
  await page.goto("/?window=main&view=settings&snap");
  const settings = page.locator("[data-section=settings]");
  const nav = page.getByRole("navigation", { name: "Settings sections" });
  await expect(nav.getByRole("button")).toHaveText(["Account", "Audio", "Coaching", "Language", "Privacy & data"]);
  await expect(nav.getByRole("button", { name: "Account" })).toHaveClass(/\bactive\b/);
  await expect(settings.getByText("alex@example.com")).toBeVisible();
  await expect(settings.getByText("82.4 MB stored locally")).toBeVisible();
  const mic = page.getByLabel("Microphone");
  await expect(mic.locator("option")).toHaveText(["System default", "Microphone Array (Realtek)", "USB Headset (Jabra Evolve 40)"]);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: "test-results/screens/settings.png", fullPage: true });

  await mic.selectOption("USB Headset (Jabra Evolve 40)");
  await expect(page.getByRole("status")).toHaveText("Saved");
  await page.getByLabel("Monotone").check();
  await page.getByLabel("Speaking language").selectOption("es");
  await expect(settings.getByText("Filler-word detection and tips are English-only for now.")).toBeVisible();
  await page.getByLabel("Delete recordings after").selectOption("");
  await page.getByLabel("Hide overlay when I share my screen").uncheck();
  // The status goes 1800 ms after the last save.
  await expect(page.getByRole("status")).toHaveText("");
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: "test-results/screens/settings-changed.png", fullPage: true });

  await page.getByRole("button", { name: "History" }).click();
  await expect(page.locator("[data-section=history]")).toBeVisible();
  await page.getByRole("button", { name: "Settings" }).click();
  await expect(page.getByLabel("Microphone")).toHaveValue("USB Headset (Jabra Evolve 40)");
  await expect(page.getByLabel("Monotone")).toBeChecked();
  await expect(page.getByLabel("Speaking language")).toHaveValue("es");
  await expect(page.getByLabel("Delete recordings after")).toHaveValue("");
  await expect(page.getByLabel("Hide overlay when I share my screen")).not.toBeChecked();
  await expect(page.getByLabel("Save recordings for playback")).toBeChecked();
});

test("the side navigation scrolls to a section and marks it", async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 600 });
  await page.goto("/?window=main&view=settings&snap");
  const nav = page.getByRole("navigation", { name: "Settings sections" });
  await nav.getByRole("button", { name: "Privacy & data" }).click();
  await expect(nav.getByRole("button", { name: "Privacy & data" })).toHaveClass(/\bactive\b/);
  await expect(nav.getByRole("button", { name: "Account" })).not.toHaveClass(/\bactive\b/);
  await expect.poll(() => page.evaluate(() => window.scrollY)).toBeGreaterThan(0);
  await expect(nav).toBeInViewport();
});

test("delete all asks first, then clears the data", async ({ page }) => {
  await page.goto("/?window=main&view=settings&snap");
  await page.getByRole("button", { name: "Delete all my data" }).click();
  await page.getByRole("button", { name: "Click again to delete everything" }).click();
  await expect(page.getByRole("button", { name: "Delete all my data" })).toBeVisible();
});

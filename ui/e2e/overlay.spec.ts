import { expect, test } from "@playwright/test";

test("the overlay preview draws the stage as a 760 x 400 box with a 40 px top margin", async ({ page }) => {
  await page.goto("/?snap");
  const html = page.locator("html");
  await expect(html).toHaveClass(/\boverlay\b/);
  await expect(html).toHaveClass(/\bdemo\b/);
  await expect(html).toHaveClass(/\bsnap\b/);
  const stage = page.locator(".stage");
  const box = await stage.boundingBox();
  expect(box).toEqual({ x: (1280 - 760) / 2, y: 40, width: 760, height: 400 });
  await expect(stage).toHaveCSS("border-radius", "12px");
  await page.screenshot({ path: "test-results/screens/overlay-stage.png" });
});

test("a label other than main gets the overlay page", async ({ page }) => {
  await page.goto("/?window=settings");
  await expect(page.locator("html")).toHaveClass(/\boverlay\b/);
  await expect(page.locator(".stage")).toBeVisible();
});

test("snap turns every transition and animation off, generated content included", async ({ page }) => {
  const probe = () =>
    page.evaluate(() => {
      const style = document.head.appendChild(document.createElement("style"));
      style.textContent =
        "@keyframes spin{to{transform:rotate(1turn)}} .probe,.probe::after{transition:opacity 2s;animation:spin 1s infinite;content:''}";
      const el = document.body.appendChild(document.createElement("div"));
      el.className = "probe";
      const read = (s: CSSStyleDeclaration) => [s.transitionDuration, s.animationName];
      return [read(getComputedStyle(el)), read(getComputedStyle(el, "::after"))];
    });
  await page.goto("/");
  expect(await probe()).toEqual([["2s", "spin"], ["2s", "spin"]]);
  await page.goto("/?snap");
  expect(await probe()).toEqual([["0s", "none"], ["0s", "none"]]);
});

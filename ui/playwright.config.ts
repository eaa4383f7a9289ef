import { defineConfig } from "@playwright/test";
import { readFileSync } from "node:fs";

// Debian's Chromium, headless and quiet (the UI benchmark launches it the same way).
const chromium = JSON.parse(readFileSync(new URL("e2e/chromium.json", import.meta.url), "utf8")) as { executablePath: string; args: string[] };

// scripts/test-ui picks a free port; 4179 when run by hand.
const port = Number(process.env.LIRRA_E2E_PORT ?? 4179);

// The preview runs a build that points at a backend address no request ever reaches: the tests answer
// the backend's paths themselves (page.route), so sign-in can be exercised without a network.
export const fake_backend = "https://lirra-test.backend.invalid";

export default defineConfig({
  testDir: "e2e",
  // Playwright empties its own output folder at every run; screenshots live beside it.
  outputDir: "test-results/playwright",
  fullyParallel: true,
  // Bounds on a hang, not on speed: the machines running the suite are often shared and loaded.
  timeout: 180_000,
  expect: { timeout: 60_000 },
  forbidOnly: !!process.env.CI,
  reporter: [["list"]],
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    browserName: "chromium",
    viewport: { width: 1280, height: 860 },
    launchOptions: chromium,
  },
  webServer: {
    command: `vite build --logLevel warn && vite preview --host 127.0.0.1 --port ${port} --strictPort`,
    url: `http://127.0.0.1:${port}/`,
    reuseExistingServer: false,
    timeout: 300_000,
    env: {
      LIRRA_UI_OUT_DIR: "dist-e2e",
      LIRRA_BACKEND_URL: fake_backend,
      LIRRA_BACKEND_ANON_KEY: "test-anon-key",
    },
  },
});

/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { readFileSync } from "node:fs";

const repo_root = fileURLToPath(new URL("..", import.meta.url));
const pkg = JSON.parse(readFileSync(new URL("package.json", import.meta.url), "utf8")) as { version: string };

export default defineConfig({
  plugins: [react()],
  // The backend settings come from the build environment (or the repository's .env):
  // LIRRA_BACKEND_URL and LIRRA_BACKEND_ANON_KEY. Nothing else of the environment reaches the bundle.
  envDir: repo_root,
  envPrefix: "LIRRA_BACKEND_",
  base: "/",
  // The mocked shell reports the same version as the real one.
  define: { __APP_VERSION__: JSON.stringify(pkg.version) },
  build: {
    outDir: process.env.LIRRA_UI_OUT_DIR ?? "dist",
    emptyOutDir: true,
    // The shell embeds exactly one script, one stylesheet and the font files; nothing inlined as data URLs.
    assetsInlineLimit: 0,
    modulePreload: false,
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // A bound on a hang, not on speed: the machines running the suite are often shared and loaded.
    testTimeout: 60_000,
    // A zone with daylight-saving changes, so the date formatting is tested across them.
    env: { TZ: "Europe/Berlin" },
  },
});

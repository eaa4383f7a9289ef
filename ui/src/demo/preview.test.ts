import { afterEach, describe, expect, it } from "vitest";
import { clear_mocks, current_label, invoke } from "../shell";
import { backend, mock_backend } from "../backend/client";
import { demo_backend } from "./backend";
import { start_preview } from "./preview";
import type { StartOptions } from "../bootstrap";

afterEach(() => {
  clear_mocks();
  mock_backend(null);
  delete window.__LIRRA__;
  document.documentElement.className = "";
});

const canned: StartOptions = { report_errors: false, main: { initial_nav: undefined, check_updates: false, review_at_once: false }, overlay: { autostart: undefined } };
const cloud: StartOptions = { ...canned, report_errors: true, main: { ...canned.main, check_updates: true } };

describe("the preview's start", () => {
  it.each<[string, string, boolean, string, StartOptions]>([
    ["", "overlay", true, "demo", canned],
    ["window=main&snap&view=practice&demo-review", "main", true, "demo snap", { ...canned, main: { ...canned.main, initial_nav: { view: "practice", id: null, topic: "Weekly sync update" }, review_at_once: true } }],
    ["window=main&view=nowhere", "main", true, "demo", { ...canned, main: { ...canned.main, initial_nav: { view: "nowhere", id: null } } }],
    ["window=settings&autostart", "overlay", true, "demo", { ...canned, overlay: { autostart: { expanded: false } } }],
    ["autostart&expanded", "overlay", true, "demo", { ...canned, overlay: { autostart: { expanded: true } } }],
    ["expanded", "overlay", true, "demo", canned],
    // With the real backend, only the section still follows the address.
    ["window=main&cloud&view=history&demo-review", "main", false, "demo", { ...cloud, main: { ...cloud.main, initial_nav: { view: "history", id: null } } }],
    ["cloud&autostart&expanded&snap", "overlay", false, "demo snap", cloud],
  ])("?%s: the %s window", async (query, label, demo_backend_installed, classes, options) => {
    expect(start_preview(new URLSearchParams(query))).toEqual(options);
    expect(current_label()).toBe(label);
    expect(backend() === demo_backend).toBe(demo_backend_installed);
    expect(document.documentElement.className).toBe(classes);
    // The native side is simulated either way.
    await expect(invoke("list_input_devices")).resolves.toEqual(["Microphone Array (Realtek)", "USB Headset (Jabra Evolve 40)"]);
  });
});

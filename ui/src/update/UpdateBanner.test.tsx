import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { clear_mocks, mock_ipc, mock_window } from "../shell";
import { UpdateBanner, update_interval_ms } from "./UpdateBanner";

type Answer = () => unknown;

// Each updater command answers from its queue in turn; the last entry repeats.
function fake_shell(answers: Record<string, Answer[]>) {
  const calls: [string, Record<string, unknown>][] = [];
  mock_ipc((cmd, args) => {
    calls.push([cmd, args]);
    const queue = answers[cmd];
    if (!queue) return null;
    const next = queue.length > 1 ? queue.shift()! : queue[0];
    return next();
  });
  return calls;
}

const offer = (version: string) => () => ({ version, current_version: "0.1.2", date: null, body: "Notes" });
const none = () => null;
const fail = (text: string) => () => Promise.reject(text);
const ok = () => null;

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const checks = (calls: [string, unknown][]) => calls.filter(([cmd]) => cmd === "plugin:updater|check").length;
const banner = () => screen.queryByRole("status");
const button = () => screen.getByRole("button");

beforeEach(() => {
  vi.useFakeTimers();
  clear_mocks();
  mock_window("main");
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  clear_mocks();
  delete window.__LIRRA__;
});

describe("UpdateBanner checks", () => {
  it("checks at mount and every six hours, following each answer; a failed check keeps the banner", async () => {
    const calls = fake_shell({
      "plugin:updater|check": [none, offer("0.2.0"), fail("offline"), none, offer("0.3.0")],
    });
    const { unmount } = render(<UpdateBanner />);
    await advance(0);
    expect(checks(calls)).toBe(1);
    expect(calls[0]).toEqual(["plugin:updater|check", {}]);
    expect(banner()).toBeNull();

    await advance(update_interval_ms - 1);
    expect(checks(calls)).toBe(1);
    await advance(1);
    expect(checks(calls)).toBe(2);
    expect(banner()?.textContent).toContain("Lirra 0.2.0 is ready.");
    expect(button().textContent).toBe("Restart to update");

    await advance(update_interval_ms);
    expect(console.warn).toHaveBeenCalledWith("update check failed", "offline");
    expect(banner()?.textContent).toContain("Lirra 0.2.0 is ready.");

    await advance(update_interval_ms);
    expect(banner()).toBeNull();

    unmount();
    await advance(3 * update_interval_ms);
    expect(checks(calls)).toBe(4);
  });

  it("takes an answer without a version as a failed check", async () => {
    fake_shell({ "plugin:updater|check": [offer("0.2.0"), () => ({ date: null })] });
    render(<UpdateBanner />);
    await advance(0);
    await advance(update_interval_ms);
    expect(console.warn).toHaveBeenCalledWith("update check failed", expect.any(Error));
    expect(banner()?.textContent).toContain("Lirra 0.2.0 is ready.");
  });
});

describe("UpdateBanner install", () => {
  it("installs then restarts; a failure shows its text until remounted and the button tries again", async () => {
    let release_install!: () => void;
    const calls = fake_shell({
      "plugin:updater|check": [offer("0.2.0"), offer("0.3.0")],
      "plugin:updater|download_and_install": [
        () => new Promise<void>((_, reject) => (release_install = () => reject("signature mismatch"))),
        ok,
      ],
      "plugin:process|restart": [fail("restart refused"), ok],
    });
    const { unmount } = render(<UpdateBanner />);
    await advance(0);

    await act(async () => button().click());
    expect(button().textContent).toBe("Updating…");
    expect((button() as HTMLButtonElement).disabled).toBe(true);
    // A periodic check during the install replaces the shown update; the install keeps its own.
    await advance(update_interval_ms);
    expect(banner()?.textContent).toContain("Lirra 0.3.0 is ready.");
    await act(async () => release_install());
    expect(banner()?.textContent).toContain(
      "The update couldn't be installed. Try again, or download it from the website.",
    );
    expect(button().textContent).toBe("Restart to update");
    expect((button() as HTMLButtonElement).disabled).toBe(false);
    expect(console.error).toHaveBeenCalledWith("update install failed", "signature mismatch");
    await advance(update_interval_ms);
    expect(banner()?.textContent).toContain("The update couldn't be installed.");

    // Install succeeds but the restart fails: the same failure state.
    await act(async () => button().click());
    expect(banner()?.textContent).toContain("The update couldn't be installed.");
    await act(async () => button().click());

    const steps = calls.filter(([cmd]) => cmd !== "plugin:updater|check");
    expect(steps).toEqual([
      ["plugin:updater|download_and_install", { version: "0.2.0" }],
      ["plugin:updater|download_and_install", { version: "0.3.0" }],
      ["plugin:process|restart", {}],
      ["plugin:updater|download_and_install", { version: "0.3.0" }],
      ["plugin:process|restart", {}],
    ]);

    unmount();
    render(<UpdateBanner />);
    await advance(0);
    expect(banner()?.textContent).toContain("Lirra 0.3.0 is ready.");
  });
});

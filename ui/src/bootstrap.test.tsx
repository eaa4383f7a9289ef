import { afterEach, describe, expect, it, vi } from "vitest";
import { act, screen } from "@testing-library/react";

vi.mock("./main/MainApp", () => ({ MainApp: (p: object) => <p>main page {JSON.stringify(p)}</p> }));
vi.mock("./overlay/OverlayApp", () => ({ OverlayApp: (p: object) => <p>overlay page {JSON.stringify(p)}</p> }));

afterEach(() => {
  document.documentElement.className = "";
  document.body.innerHTML = "";
  delete window.__LIRRA__;
});

async function start(label: string, options?: import("./bootstrap").StartOptions) {
  vi.resetModules();
  const shell = await import("./shell");
  const commands: string[] = [];
  shell.mock_window(label);
  shell.mock_ipc((cmd) => {
    commands.push(cmd);
    return null;
  });
  const { bootstrap } = await import("./bootstrap");
  const root = document.body.appendChild(document.createElement("div"));
  await act(async () => bootstrap(root, options));
  return commands;
}

describe("bootstrap", () => {
  it.each([
    ["main", "main", "main page {}"],
    ["overlay", "overlay", "overlay page {}"],
    ["settings", "overlay", "overlay page {}"],
  ])("label %s renders the %s page", async (label, root_class, text) => {
    const commands = await start(label);
    expect(document.documentElement.className).toBe(root_class);
    expect(screen.getByText(text)).toBeTruthy();
    // Error reporting is installed: it takes the native side's crash report.
    await vi.waitFor(() => expect(commands).toContain("take_crash_report"));
  });

  it("hands each page its start options, and installs no error reporting when told not to", async () => {
    const main = { check_updates: false };
    const overlay = { autostart: { expanded: true } };
    const main_commands = await start("main", { report_errors: false, main, overlay });
    expect(screen.getByText(`main page ${JSON.stringify(main)}`)).toBeTruthy();
    document.body.innerHTML = "";
    const overlay_commands = await start("overlay", { report_errors: false, main, overlay });
    expect(screen.getByText(`overlay page ${JSON.stringify(overlay)}`)).toBeTruthy();
    // A turn of the event loop: installed reporting would have asked for the crash report by then.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect([...main_commands, ...overlay_commands]).toEqual([]);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { act, screen } from "@testing-library/react";

vi.mock("./main/MainApp", () => ({ MainApp: () => <p>main page</p> }));
vi.mock("./overlay/OverlayApp", () => ({ OverlayApp: () => <p>overlay page</p> }));

afterEach(() => {
  document.documentElement.className = "";
  document.body.innerHTML = "";
  delete window.__LIRRA__;
});

describe("bootstrap", () => {
  it.each([
    ["main", "main", "main page"],
    ["overlay", "overlay", "overlay page"],
    ["settings", "overlay", "overlay page"],
  ])("label %s renders the %s page", async (label, root_class, text) => {
    vi.resetModules();
    const shell = await import("./shell");
    shell.mock_window(label);
    shell.mock_ipc(() => null);
    const { bootstrap } = await import("./bootstrap");
    const root = document.body.appendChild(document.createElement("div"));
    await act(async () => bootstrap(root));
    expect(document.documentElement.className).toBe(root_class);
    expect(screen.getByText(text)).toBeTruthy();
  });
});

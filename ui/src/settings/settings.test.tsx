import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { clear_mocks, mock_ipc } from "../shell";
import { default_settings as defaults } from "../lib/default_settings";
import type { Settings } from "../lib/types";
import { SettingsView } from "./SettingsView";
import { format_bytes } from "./format_bytes";
import { running_kept_text } from "./DeleteAllButton";

describe("format_bytes", () => {
  it.each([
    [0, "0 KB"],
    [511, "0 KB"],
    [512, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_101_005, "1.1 MB"],
    [86_400_000, "82.4 MB"],
    [1_073_741_823, "1024.0 MB"],
    [1_073_741_824, "1.0 GB"],
    [1_610_612_736, "1.5 GB"],
  ])("%s bytes -> %s", (b, text) => expect(format_bytes(b)).toBe(text));
});

type Handler = (args: Record<string, unknown>) => unknown;
let calls: [string, Record<string, unknown>][];
let handlers: Record<string, Handler>;

const saves = () => calls.filter(([cmd]) => cmd === "save_settings").map(([, args]) => args.settings as Settings);
const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const options = (label: string) => [...select(label).options].map((o) => [o.value, o.textContent]);
const flush = () => act(async () => {});

async function open(stored: Partial<Settings> = {}, devices: unknown = ["Desk Mic", "USB Headset"]) {
  handlers = {
    get_settings: () => ({ ...defaults, ...stored }),
    list_input_devices: () => devices,
    storage_usage: () => 2_097_152,
    ...handlers,
  };
  const view = render(<SettingsView account={{ email: "sam@example.com" }} on_account_refresh={vi.fn()} />);
  await flush();
  return view;
}

beforeEach(() => {
  calls = [];
  handlers = {};
  mock_ipc(async (cmd, args) => {
    calls.push([cmd, args]);
    return handlers[cmd]?.(args) ?? null;
  });
});
afterEach(() => clear_mocks());

describe("SettingsView", () => {
  it("sends its three requests at once and shows Loading… until the settings arrive", async () => {
    let release!: (s: Settings) => void;
    handlers.get_settings = () => new Promise<Settings>((resolve) => (release = resolve));
    await open();
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(calls.map(([cmd]) => cmd).sort()).toEqual(["get_settings", "list_input_devices", "storage_usage"]);
    await act(async () => release(defaults));
    expect(screen.getByRole("heading", { name: "Audio" })).toBeTruthy();
    expect(screen.getByText("2.0 MB stored locally")).toBeTruthy();
    expect(screen.getByText("sam@example.com")).toBeTruthy();
  });

  it("saves the whole object on every change, each change building on the one before", async () => {
    await open();
    fireEvent.click(screen.getByLabelText("Monotone"));
    fireEvent.change(select("Delete recordings after"), { target: { value: "7" } });
    fireEvent.change(select("Delete recordings after"), { target: { value: "" } });
    fireEvent.change(select("How often"), { target: { value: "every_time" } });
    fireEvent.click(screen.getByLabelText("Save recordings for playback"));
    await flush();
    expect(saves()).toEqual([
      { ...defaults, nudge_monotone: true },
      { ...defaults, nudge_monotone: true, retention_days: 7 },
      { ...defaults, nudge_monotone: true, retention_days: null },
      { ...defaults, nudge_monotone: true, retention_days: null, frequency: "every_time" },
      { ...defaults, nudge_monotone: true, retention_days: null, frequency: "every_time", keep_recordings: false },
    ]);
    expect(saves()[1].retention_days).toBe(7);
    expect(screen.getByRole("status").textContent).toBe("Saved");
  });

  it("lists the microphones with the system default and a stored one that is not connected", async () => {
    let devices!: (names: string[]) => void;
    handlers.list_input_devices = () => new Promise<string[]>((resolve) => (devices = resolve));
    await open({ microphone: "Old Mic" });
    // Before the list arrives the stored name already shows as not connected.
    expect(options("Microphone")).toEqual([["", "System default"], ["Old Mic", "Old Mic (not connected)"]]);
    await act(async () => devices(["Desk Mic", "USB Headset"]));
    expect(options("Microphone")).toEqual([
      ["", "System default"],
      ["Desk Mic", "Desk Mic"],
      ["USB Headset", "USB Headset"],
      ["Old Mic", "Old Mic (not connected)"],
    ]);
    expect(select("Microphone").value).toBe("Old Mic");
    fireEvent.change(select("Microphone"), { target: { value: "Desk Mic" } });
    expect(options("Microphone")).toHaveLength(3);
    fireEvent.change(select("Microphone"), { target: { value: "" } });
    await flush();
    expect(saves().map((s) => s.microphone)).toEqual(["Desk Mic", null]);
  });

  it("has no own option for a stored value outside the choices", async () => {
    await open({ retention_days: 14, language: "de" as Settings["language"] });
    expect(options("Delete recordings after").map(([v]) => v)).toEqual(["30", "7", ""]);
    expect(options("Speaking language").map(([v]) => v)).toEqual(["en-US", "en-GB", "es", "fr"]);
    expect(screen.getByText("Filler-word detection and tips are English-only for now.")).toBeTruthy();
  });

  it("shows the English-only note for Spanish and French only", async () => {
    await open();
    const note = () => screen.queryByText("Filler-word detection and tips are English-only for now.");
    expect(screen.getByText("Transcript, pace and pitch work in every language.")).toBeTruthy();
    for (const [lang, shown] of [["es", true], ["en-GB", false], ["fr", true], ["en-US", false]] as const) {
      fireEvent.change(select("Speaking language"), { target: { value: lang } });
      expect(note() !== null).toBe(shown);
    }
  });

  it("shows a failed save by its text, keeps the new value and sends it again with the next change", async () => {
    vi.useFakeTimers();
    handlers.save_settings = ({ settings }) => ((settings as Settings).language === "fr" ? Promise.reject("Unsupported language.") : null);
    await open();
    fireEvent.change(select("Speaking language"), { target: { value: "fr" } });
    await flush();
    expect(screen.getByRole("status").textContent).toBe("Unsupported language.");
    expect(select("Speaking language").value).toBe("fr");

    act(() => vi.advanceTimersByTime(1000));
    fireEvent.click(screen.getByLabelText("Pace"));
    await flush();
    expect(saves()[1]).toEqual({ ...defaults, language: "fr", nudge_pace: false });
    expect(screen.getByRole("status").textContent).toBe("Unsupported language.");
    // The status lives 1800 ms after the last save finished, not after the first.
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByRole("status").textContent).toBe("Unsupported language.");
    act(() => vi.advanceTimersByTime(800));
    expect(screen.getByRole("status").textContent).toBe("");
  });

  it("shows the later result when two saves finish in turn", async () => {
    const pending: (() => void)[] = [];
    handlers.save_settings = ({ settings }) =>
      new Promise<null>((resolve, reject) => pending.push(() => ((settings as Settings).hide_on_share ? resolve(null) : reject(new Error("disk full")))));
    await open();
    fireEvent.click(screen.getByLabelText("Hide overlay when I share my screen"));
    fireEvent.click(screen.getByLabelText("Hide overlay when I share my screen"));
    expect(saves().map((s) => s.hide_on_share)).toEqual([false, true]);
    await act(async () => pending[0]());
    expect(screen.getByRole("status").textContent).toBe("disk full");
    await act(async () => pending[1]());
    expect(screen.getByRole("status").textContent).toBe("Saved");
  });

  it("marks the chosen section and scrolls its card into view", async () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    await open();
    const nav = screen.getByRole("navigation", { name: "Settings sections" });
    expect(within(nav).getByRole("button", { name: "Account" }).className).toBe("active");
    fireEvent.click(within(nav).getByRole("button", { name: "Privacy & data" }));
    expect(within(nav).getByRole("button", { name: "Privacy & data" }).className).toBe("active");
    expect(within(nav).getByRole("button", { name: "Account" }).className).toBe("");
    expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    expect(scroll.mock.contexts[0]).toBe(document.getElementById("privacy"));
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });
});

describe("DeleteAllButton on the settings page", () => {
  beforeEach(() => vi.useFakeTimers());

  it("arms on the first click, disarms after 5000 ms, and deletes on a click while armed", async () => {
    let usage = 2_097_152;
    handlers.storage_usage = () => usage;
    handlers.delete_all_data = () => {
      usage = 0;
      return null;
    };
    await open();
    expect(screen.queryByText(running_kept_text)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Delete all my data" }));
    // The question says what it leaves: the session that is running.
    expect(screen.getByText(running_kept_text)).toBeTruthy();
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.queryByText(running_kept_text)).toBeNull();
    // Too late: the click only arms again.
    fireEvent.click(screen.getByRole("button", { name: "Delete all my data" }));
    expect(calls.map(([cmd]) => cmd)).not.toContain("delete_all_data");
    fireEvent.click(screen.getByRole("button", { name: "Click again to delete everything" }));
    await flush();
    expect(calls.filter(([cmd]) => cmd === "delete_all_data")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Delete all my data" })).toBeTruthy();
    expect(screen.getByText("0 KB stored locally")).toBeTruthy();
  });

  it("stays armed after a failed deletion and keeps the old usage", async () => {
    handlers.delete_all_data = () => Promise.reject("Permission denied (os error 13)");
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Delete all my data" }));
    fireEvent.click(screen.getByRole("button", { name: "Click again to delete everything" }));
    await flush();
    expect(screen.getByRole("button", { name: "Click again to delete everything" })).toBeTruthy();
    expect(screen.getByText("2.0 MB stored locally")).toBeTruthy();
    expect(calls.filter(([cmd]) => cmd === "storage_usage")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.getByRole("button", { name: "Delete all my data" })).toBeTruthy();
    await vi.waitFor(() => expect(unhandled).toHaveBeenCalled());
    process.off("unhandledRejection", unhandled);
  });
});

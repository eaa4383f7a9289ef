import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clear_mocks, mock_ipc } from "../shell";
import { Announcer } from "./announce";
import { cancelled_text, confirm_hint } from "./confirm";
import { DeleteAllButton } from "../settings/DeleteAllButton";

// The two-step delete by keyboard, on the settings page's button (the report's uses the same steps).
let deletes: number;
let on_done: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  deletes = 0;
  on_done = vi.fn<() => void>();
  mock_ipc(async (cmd) => {
    if (cmd === "delete_all_data") deletes += 1;
    return null;
  });
  render(
    <>
      <DeleteAllButton on_done={on_done} />
      <Announcer />
    </>,
  );
});

afterEach(() => {
  clear_mocks();
  vi.useRealTimers();
});

const rest = () => screen.getByRole("button", { name: "Delete all my data" });
const announced = () => document.querySelector("[aria-live]")!.textContent;

describe("delete confirmation by keyboard", () => {
  it("Enter arms and moves focus to the question, so more Enters and Spaces do nothing; Escape cancels", async () => {
    const user = userEvent.setup();
    await user.tab();
    await user.keyboard("{Enter}");
    const question = screen.getByRole("group", { name: "Delete all your data?" });
    expect(document.activeElement).toBe(question);
    expect(question.getAttribute("aria-describedby")).toBe(screen.getByText(confirm_hint).id);
    await user.keyboard("{Enter}{Enter} ");
    expect(deletes).toBe(0);
    expect(screen.getByRole("button", { name: "Click again to delete everything" })).toBeTruthy();

    await user.keyboard("{Escape}");
    expect(document.activeElement).toBe(rest());
    expect(screen.queryByRole("group")).toBeNull();
    await waitFor(() => expect(announced()).toBe(cancelled_text));
  });

  it("falls back by itself after five seconds, says so and gives focus back to the button", async () => {
    vi.useFakeTimers();
    fireEvent.click(rest());
    expect(document.activeElement).toBe(screen.getByRole("group"));
    await act(() => vi.advanceTimersByTime(4999));
    expect(announced()).toBe("");
    await act(() => vi.advanceTimersByTime(1));
    expect(document.activeElement).toBe(rest());
    await act(() => vi.advanceTimersByTime(100));
    expect(announced()).toBe(cancelled_text);
    expect(deletes).toBe(0);
  });

  it("deletes on Tab, then Enter, and announces no cancel", async () => {
    const user = userEvent.setup();
    await user.tab();
    await user.keyboard("{Enter}");
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Click again to delete everything" }));
    await user.keyboard("{Enter}");
    await waitFor(() => expect(on_done).toHaveBeenCalledTimes(1));
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(deletes).toBe(1);
    expect(document.activeElement).toBe(rest());
    expect(announced()).toBe("");
  });
});

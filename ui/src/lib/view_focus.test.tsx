import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { request_view_focus, view_focus } from "./view_focus";

// The heading takes focus in the frame after it appears.
const next_frame = () => new Promise((resolve) => requestAnimationFrame(resolve));

function Page({ heading }: { heading: boolean }) {
  return (
    <>
      <button type="button">Tab</button>
      {heading ? (
        <h1 tabIndex={-1} ref={view_focus}>
          Report
        </h1>
      ) : null}
    </>
  );
}

describe("focus that follows the view", () => {
  it("a heading takes focus when asked for, or when focus was lost, and never pulls it from a control otherwise", async () => {
    const { rerender } = render(<Page heading={false} />);
    const tab = screen.getByRole("button");
    tab.focus();
    rerender(<Page heading />);
    await next_frame();
    expect(document.activeElement).toBe(tab);

    rerender(<Page heading={false} />);
    request_view_focus();
    rerender(<Page heading />);
    await next_frame();
    expect(document.activeElement).toBe(screen.getByRole("heading"));

    // Lost with the part it was in: the next heading takes it.
    rerender(<Page heading={false} />);
    expect(document.activeElement).toBe(document.body);
    rerender(<Page heading />);
    await next_frame();
    expect(document.activeElement).toBe(screen.getByRole("heading"));

    // Focus placed elsewhere before the frame stays there.
    rerender(<Page heading={false} />);
    request_view_focus();
    rerender(<Page heading />);
    tab.focus();
    await next_frame();
    expect(document.activeElement).toBe(tab);
  });

  it("a request is dropped at the next key or press: a slow view does not take focus from where the user went", async () => {
    const { rerender } = render(<Page heading={false} />);
    for (const act of [() => fireEvent.keyDown(window, { key: "Tab" }), () => fireEvent.pointerDown(window)]) {
      rerender(<Page heading={false} />);
      screen.getByRole("button").focus();
      request_view_focus();
      act();
      rerender(<Page heading />);
      await next_frame();
      expect(document.activeElement).toBe(screen.getByRole("button"));
    }
  });
});

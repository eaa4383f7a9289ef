import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { clear_mocks, mock_ipc, mock_window } from "../shell";
import { sparkline_path } from "./PitchSparkline";
import { PaceGauge } from "./PaceGauge";
import { HitRectReporter, shadow_reach, translation } from "./HitRectReporter";
import { IdleBar } from "./bars";

describe("sparkline_path", () => {
  it.each([
    ["an all-null track draws nothing", [null, null, null], ""],
    ["no track draws nothing", [], ""],
    ["one value sits on the middle line", [5], "M0.0 32.0"],
    // Sorted [0, 0, 8]: the median is the element at index 1, so 8 above it reaches y 4.
    ["8 semitones above the median is at y 4", [0, 0, 8], "M0.0 32.0 L140.0 32.0 L280.0 4.0"],
    ["a null breaks the line; 9 above is held at y 2", [0, 0, null, 9], "M0.0 32.0 L93.3 32.0 M280.0 2.0"],
    ["far below is held at y 62", [0, 0, -9], "M0.0 32.0 L140.0 32.0 L280.0 62.0"],
    ["an even count takes the upper middle as median", [2, 4], "M0.0 39.0 L280.0 32.0"],
  ])("%s", (_, track, path) => expect(sparkline_path(track)).toBe(path));
});

describe("what a part paints past its box", () => {
  it.each([
    ["none", { left: 0, top: 0, right: 0, bottom: 0 }],
    ["", { left: 0, top: 0, right: 0, bottom: 0 }],
    // The bar's: 30 px of blur (a deviation of 15 px, out to three), 10 px lower.
    ["rgba(0, 0, 0, 0.45) 0px 10px 30px 0px", { left: 45, top: 35, right: 45, bottom: 55 }],
    // Colour after the lengths, a spread, a second shadow; an inset one paints inside the box.
    ["-4px 0px 2px 3px rgb(1, 2, 3), rgb(0, 0, 0) 0px 0px 12px 0px", { left: 18, top: 18, right: 18, bottom: 18 }],
    ["-20px 0px 2px 3px red", { left: 26, top: 6, right: 0, bottom: 6 }],
    ["rgb(0, 0, 0) 0px 0px 40px 0px inset", { left: 0, top: 0, right: 0, bottom: 0 }],
  ])("box-shadow %j", (value, reach) => expect(shadow_reach(value)).toEqual(reach));

  it.each([
    ["none", [0, 0]],
    ["matrix(1, 0, 0, 1, 0, 6)", [0, 6]],
    ["matrix3d(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 4.5, 0, 1)", [-3, 4.5]],
  ])("transform %j", (value, moved) => expect(translation(value)).toEqual(moved));
});

describe("PaceGauge", () => {
  it.each([
    // The marker takes the value's class; only "hot" recolours it (the stylesheet's business).
    [176, "176", "hot", 96 * (96 / 140) - 11],
    [109, "109", "cool", 96 * (29 / 140) - 11],
    [150, "150", "", 96 * (70 / 140) - 11],
    [60, "60", "cool", -11],
    [250, "250", "hot", 85],
  ])("wpm %d reads %s with the class '%s'", (wpm, text, value_class, left) => {
    const { container } = render(<PaceGauge wpm={wpm} />);
    const value = container.querySelector(".stat-value")!;
    expect(value.textContent).toBe(text);
    expect(value.className).toBe(`stat-value ${value_class}`.trim());
    const marker = container.querySelector<HTMLElement>(".pace-marker")!;
    expect(marker.className).toBe(`pace-marker ${value_class}`.trim());
    expect(parseFloat(marker.style.left)).toBeCloseTo(left, 6);
  });

  it("null reads — without a marker; the band and the tooltip show the ideal pace", () => {
    const { container } = render(<PaceGauge wpm={null} />);
    expect(container.querySelector(".stat-value")!.textContent).toBe("—");
    expect(container.querySelector(".pace-marker")).toBeNull();
    expect(container.querySelector(".pace-track")!.getAttribute("title")).toBe("Ideal 130–160 wpm");
    const band = container.querySelector<HTMLElement>(".pace-band")!;
    expect(parseFloat(band.style.left)).toBeCloseTo((96 * 50) / 140, 6);
    expect(parseFloat(band.style.width)).toBeCloseTo((96 * 30) / 140, 6);
  });
});

describe("page-side wiring", () => {
  let calls: [string, unknown][];
  beforeEach(() => {
    clear_mocks();
    mock_window("overlay");
    calls = [];
    mock_ipc((cmd, args) => void calls.push([cmd, args]));
  });
  afterEach(() => {
    clear_mocks();
    delete window.__LIRRA__;
  });

  it("the first report goes out even when nothing is interactive", () => {
    render(<HitRectReporter watch={[1]} />);
    expect(calls).toEqual([["set_hit_rects", { rects: [], drawn: [] }]]);
  });

  it("a press drags the window only on an element that carries the drag region itself", () => {
    render(<IdleBar starting={false} auth="signed_in" on_start={() => {}} />);
    const drags = () => calls.filter(([c]) => c === "plugin:window|start_dragging").length;
    fireEvent.mouseDown(screen.getByTitle("Drag to move"));
    fireEvent.mouseDown(screen.getByText("Lirra").closest(".bar")!);
    fireEvent.mouseDown(document.querySelector(".spacer")!);
    expect(drags()).toBe(3);
    fireEvent.mouseDown(screen.getByText("Ready when your call starts"));
    fireEvent.mouseDown(screen.getByRole("button", { name: "Start listening" }));
    fireEvent.mouseDown(screen.getByTitle("Drag to move"), { button: 2 });
    expect(drags()).toBe(3);
  });
});

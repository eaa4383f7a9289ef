// Faults the native side tells during a session ("lirra://error"): the notice shows them at once,
// several of one start stay together, a failed save's fuller notice is not replaced by its bare
// reply, and a session during which one was told is not called saved as if it were whole.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clear_mocks, emit, mock_ipc, mock_window } from "../shell";
import { mock_backend } from "../backend/client";
import { demo_backend } from "../demo/backend";
import { events } from "../lib/events";
import { initial_state, no_transcription_notice, overlay_reducer, type OverlayAction } from "./overlay_state";
import { OverlayApp } from "./OverlayApp";

const summary = { started_at: 1, duration_secs: 40, talk_secs: 30, words: 0, fillers: 0, fillers_per_min: 0, avg_wpm: null, pitch_spread: null };
const run = (...actions: OverlayAction[]) => actions.reduce(overlay_reducer, initial_state);
const cut = "The recording stopped at 00:24: No space left on device (os error 28). The audio before it is kept; the session goes on.";

describe("the overlay's notices of faults", () => {
  it("keeps a fault the start told beside the transcription notice", () => {
    const not_made = "The recording could not be started: Is a directory (os error 21). The session goes on without it.";
    const s = run({ type: "start" }, { type: "error", text: not_made }, { type: "started", transcribing: false });
    expect(s.notice).toBe(`${not_made}\n${no_transcription_notice}`);
    expect(run({ type: "start" }, { type: "started", transcribing: false }).notice).toBe(no_transcription_notice);
  });

  it.each([
    ["the notice first", true],
    ["the reply first", false],
  ])("a failed save keeps its fuller notice, %s", (_, notice_first) => {
    const text = "No space left on device (os error 28)";
    const kept = `The session could not be saved: ${text}. It is kept, and saved as soon as that can be done.`;
    const failed: OverlayAction = { type: "failed", message: text };
    const told: OverlayAction = { type: "error", text: kept };
    const s = run({ type: "start" }, { type: "started", transcribing: true }, { type: "stop" }, ...(notice_first ? [told, failed] : [failed, told]));
    expect(s.status).toBe("idle");
    expect(s.notice).toBe(kept);
  });

  it("keeps every fault of a session in view, the newest three, each once", () => {
    const full = "The session could not be written to disk: No space left on device (os error 28). Listening goes on; it is saved when you stop.";
    const live: OverlayAction[] = [{ type: "start" }, { type: "started", transcribing: true }];
    expect(run(...live, { type: "error", text: cut }, { type: "error", text: full }, { type: "error", text: cut }).notice).toBe(`${cut}\n${full}`);
    const many = ["a", "b", "c", "d"].map((text): OverlayAction => ({ type: "error", text }));
    expect(run(...live, ...many).notice).toBe("b\nc\nd");
    expect(run(...live, { type: "error", text: cut }, { type: "stop" }, { type: "stopped", reply: { id: "1", summary } }, { type: "error", text: "later" }).notice).toBe("later");
  });

  it("a fault that passed takes the place of the lines that told it", () => {
    const live: OverlayAction[] = [{ type: "start" }, { type: "started", transcribing: true }];
    const lost = 'The microphone "Headset" was lost: The input stream failed: Entity killed. The session goes on as soon as it is back.';
    const stopped = "Transcription stopped: IO error: Connection reset by peer (os error 104)";
    const told = (...texts: string[]) => run(...live, ...texts.map((text): OverlayAction => ({ type: "error", text })));
    expect(told(lost, cut, 'The microphone "Headset" is back.').notice).toBe(`The microphone "Headset" is back.\n${cut}`);
    expect(told(stopped, lost, "The transcript is back.").notice).toBe(`The transcript is back.\n${lost}`);
    expect(told(lost, lost.replace("Entity killed", "Connection terminated"), 'The microphone "Headset" is back.').notice).toBe('The microphone "Headset" is back.');
    expect(told(lost, 'The microphone "Other" is back.').notice).toBe(`${lost}\nThe microphone "Other" is back.`);
    const s = told(stopped, "The transcript is back.");
    expect(s.faulted).toBe(true);
  });

  it("drops the unfinished words of a connection that went", () => {
    const word = { word: "i", text: "I", start: 1, end: 1.2, filler: false };
    const live: OverlayAction[] = [{ type: "start" }, { type: "started", transcribing: true }, { type: "transcript", update: { words: [word], is_final: false } }];
    expect(run(...live).interim).toEqual([word]);
    expect(run(...live, { type: "error", text: "Transcription stopped: IO error: the speech service stopped answering" }).interim).toEqual([]);
    expect(run(...live, { type: "error", text: cut }).interim).toEqual([word]);
  });

  it("an error while idle is a notice, not a fault of a session", () => {
    expect(run({ type: "error", text: "speech service failed" }).faulted).toBe(false);
  });
});

describe("the saved bar after a fault", () => {
  beforeEach(() => {
    clear_mocks();
    mock_window("overlay");
    mock_backend(demo_backend);
    mock_ipc(
      (cmd) => {
        if (cmd === "start_session") return { device: "Mic", transcribing: true };
        if (cmd === "stop_session") return { id: "1", summary };
        return null;
      },
      { serve_events: true },
    );
  });
  afterEach(() => {
    clear_mocks();
    delete window.__LIRRA__;
    mock_backend(null);
  });

  it("says the session was saved with errors, the notice above it, until a new session", async () => {
    const user = userEvent.setup();
    render(<OverlayApp />);
    await user.click(await screen.findByRole("button", { name: "Start listening" }));
    const end = await screen.findByRole("button", { name: "End session" });
    await act(async () => emit(events.error, cut));
    await user.click(end);
    expect(await screen.findByText("Session saved with errors")).toBeTruthy();
    expect(screen.getByText(cut)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "New session" }));
    await user.click(await screen.findByRole("button", { name: "End session" }));
    expect(await screen.findByText("Session saved")).toBeTruthy();
    expect(screen.queryByText(cut)).toBeNull();
  });
});

// A recording that cannot be played says why in the report, and its play button stays off; one
// whose header sizes are 0 (left by older builds) plays the samples it holds.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clear_mocks, mock_ipc, mock_media } from "../shell";
import { FakeAudioContext, numbered_wav } from "../test/fake_audio";
import { mono_wav } from "../lib/wav";
import type { SessionDetail } from "../lib/types";
import { ReportView } from "./ReportView";

const detail: SessionDetail = {
  record: {
    version: 1,
    id: "1700000000",
    title: null,
    transcribed: false,
    has_audio: true,
    summary: { started_at: 1700000000, duration_secs: 2, talk_secs: 1, words: 0, fillers: 0, fillers_per_min: 0, avg_wpm: null, pitch_spread: null },
    words: [],
    timeline: [],
  },
  insights: { score: null, tips: [], strengths: [] },
  previous_score: null,
};

const header_only = mono_wav(16000, 0, () => 0);
const sizes_zero = (() => {
  const wav = numbered_wav(8000, 2);
  const v = new DataView(wav);
  v.setUint32(4, 0, true);
  v.setUint32(58, 0, true);
  return wav;
})();

beforeEach(() => {
  mock_ipc(async (cmd) => (cmd === "get_session" ? detail : null));
  vi.stubGlobal("AudioContext", FakeAudioContext);
  FakeAudioContext.made = [];
});
afterEach(() => {
  clear_mocks();
  vi.unstubAllGlobals();
});

describe("a recording that cannot be played", () => {
  it.each([
    ["empty", () => new ArrayBuffer(0), "This recording cannot be played: the file is empty."],
    ["a header only", () => header_only, "This recording cannot be played: it holds no audio."],
    ["not a WAV file", () => new TextEncoder().encode("not a recording at all").buffer, "This recording cannot be played: it is not a 16-bit PCM WAV file."],
    [
      "unreadable",
      () => Promise.reject(new Error("No recording for this session.")),
      "This recording cannot be played: No recording for this session.",
    ],
  ])("%s: says so, and play stays off", async (_, file, text) => {
    mock_media(file as () => ArrayBuffer);
    render(<ReportView id="1700000000" on_deleted={vi.fn()} on_practice={vi.fn()} />);
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect((screen.getByRole("button", { name: "Play recording" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("one with header sizes 0 plays the samples present", async () => {
    mock_media(() => sizes_zero);
    render(<ReportView id="1700000000" on_deleted={vi.fn()} on_practice={vi.fn()} />);
    const play = await screen.findByRole("button", { name: "Play recording" });
    await vi.waitFor(() => expect((play as HTMLButtonElement).disabled).toBe(false));
    await userEvent.click(play);
    await vi.waitFor(() => expect(FakeAudioContext.made[0]?.live().length).toBeGreaterThan(0));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

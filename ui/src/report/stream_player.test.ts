import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { demo_recording } from "../demo/demo";
import { FakeAudioContext, numbered_sample, numbered_wav } from "../test/fake_audio";
import { StreamPlayer, parse_wav_header, type ByteSource } from "./stream_player";

const RATE = 8000;

function over(file: ArrayBuffer) {
  const asked: [number, number][] = [];
  const source: ByteSource = async (first, last) => {
    asked.push([first, last]);
    return { bytes: file.slice(first, last + 1), size: file.byteLength };
  };
  return { asked, source };
}

// Lets the player's pending reads finish.
const settle = () => vi.advanceTimersByTimeAsync(0);

describe("parse_wav_header", () => {
  const wav = numbered_wav(RATE, 2);
  const odd = (patch: (v: DataView) => void) => {
    const copy = wav.slice(0);
    patch(new DataView(copy));
    return copy;
  };
  it.each([
    ["the demo recording", demo_recording(), 2_880_044, { rate: 8000, channels: 1, data_start: 44, data_bytes: 2_880_000 }],
    ["a chunk before the data", wav, wav.byteLength, { rate: RATE, channels: 1, data_start: 62, data_bytes: 2 * RATE * 2 }],
    ["a file cut short: only the samples present", wav, 62 + 1001, { rate: RATE, channels: 1, data_start: 62, data_bytes: 1000 }],
    ["not PCM", odd((v) => v.setUint16(20, 3, true)), wav.byteLength, null],
    ["24-bit samples", odd((v) => v.setUint16(34, 24, true)), wav.byteLength, null],
    ["not RIFF", odd((v) => v.setUint8(0, 0)), wav.byteLength, null],
    // Left by older builds when the program ended mid-session.
    ["sizes 0: the samples present", odd((v) => v.setUint32(58, 0, true)), wav.byteLength, { rate: RATE, channels: 1, data_start: 62, data_bytes: 2 * RATE * 2 }],
    ["sizes 0, header only", odd((v) => v.setUint32(58, 0, true)), 62, { rate: RATE, channels: 1, data_start: 62, data_bytes: 0 }],
  ])("%s", (_name, file, size, expected) => expect(parse_wav_header(file.slice(0, 4096), size)).toEqual(expected));
});

describe("StreamPlayer", () => {
  let context: FakeAudioContext;
  beforeEach(() => {
    vi.useFakeTimers();
    FakeAudioContext.made = [];
  });
  afterEach(() => vi.useRealTimers());
  const player_over = (file: ArrayBuffer) => {
    const io = over(file);
    const player = new StreamPlayer(io.source, () => (context = new FakeAudioContext()) as unknown as AudioContext);
    return { player, ...io };
  };
  const first_sample = (i: number) => context.live()[i].buffer!.channels[0][0];

  it("reads the header, then only a few seconds ahead of the playhead, each chunk where it sounds", async () => {
    const { player, asked } = player_over(numbered_wav(RATE, 10));
    await settle();
    expect(player.duration).toBe(10);
    expect(asked).toEqual([[0, 4095]]);
    const events: string[] = [];
    player.addEventListener("play", () => events.push("play"));
    void player.play();
    await settle();
    const second = RATE * 2;
    expect(asked.slice(1)).toEqual([0, 1, 2].map((s) => [62 + s * second, 62 + (s + 1) * second - 1]));
    expect(context.live().map((s) => s.started)).toEqual([0.03, 1.03, 2.03]);
    expect([0, 1, 2].map(first_sample)).toEqual([0, RATE, 2 * RATE].map(numbered_sample));
    expect(events).toEqual(["play"]);

    // A second and a half on, the reads go on just far enough to keep three seconds queued.
    context.currentTime = 1.53;
    await vi.advanceTimersByTimeAsync(500);
    expect(player.currentTime).toBeCloseTo(1.5);
    expect(asked.slice(4)).toEqual([3, 4].map((s) => [62 + s * second, 62 + (s + 1) * second - 1]));
  });

  it("a seek while playing drops what was queued and plays from the new place", async () => {
    const { player, asked } = player_over(numbered_wav(RATE, 10));
    void player.play();
    await settle();
    const queued = context.live();
    context.currentTime = 5;
    player.currentTime = 7.25;
    await settle();
    expect(queued.every((s) => s.stopped)).toBe(true);
    const from = 62 + 7.25 * RATE * 2;
    expect(asked.at(-3)).toEqual([from, from + RATE * 2 - 1]);
    expect(context.live()[0].started).toBeCloseTo(5.03);
    expect(first_sample(0)).toBe(numbered_sample(7.25 * RATE));
    // The last read stops at the end of the samples.
    expect(asked.at(-1)).toEqual([from + 2 * RATE * 2, 62 + 10 * RATE * 2 - 1]);
    context.currentTime = 5.53;
    expect(player.currentTime).toBeCloseTo(7.75);
  });

  it("pauses where it is, and at the end once the last sample has sounded", async () => {
    const { player } = player_over(numbered_wav(RATE, 2.5));
    const events: string[] = [];
    player.addEventListener("pause", () => events.push(`pause ${player.currentTime}`));
    void player.play();
    await settle();
    context.currentTime = 1.03;
    player.pause();
    expect(events).toEqual(["pause 1"]);
    expect(context.live()).toEqual([]);
    void player.play();
    await settle();
    context.currentTime = 10;
    await vi.advanceTimersByTimeAsync(3000);
    expect(player.paused).toBe(true);
    expect(events).toEqual(["pause 1", "pause 2.5"]);
    // Play after the end starts over.
    void player.play();
    await settle();
    expect(first_sample(0)).toBe(numbered_sample(0));
    player.close();
    expect(context.closed).toBe(true);
  });
});

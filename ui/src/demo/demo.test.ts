import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clear_mocks, invoke, listen } from "../shell";
import { demo_detail, demo_record, demo_recording, demo_sessions, install_demo } from "./demo";
import { events } from "../lib/events";
import type { LiveMetrics, Nudge, StopReply } from "../lib/types";
import { call_backend, mock_backend } from "../backend/client";

describe("demo data", () => {
  it("lists six sessions newest first, an hour before their day offsets", () => {
    const now = Math.floor(Date.now() / 1000);
    expect(demo_sessions.map((s) => s.title)).toEqual(["Weekly sync", "Design review", null, "Interview prep", "Standup", "Client call"]);
    const first = demo_sessions[0];
    expect(first.id).toBe(String(first.started_at));
    expect(Math.abs(first.started_at - Math.round(now - 0.02 * 86400 - 3600))).toBeLessThanOrEqual(1);
    expect(first.fillers_per_min).toBeCloseTo(14 / (666 / 60), 12);
    expect([...demo_sessions].sort((a, b) => b.started_at - a.started_at)).toEqual(demo_sessions);
  });

  it("builds a three-minute record with 340 words, 20 of them fillers", () => {
    const record = demo_record(demo_sessions[3]);
    expect(record.words).toHaveLength(340);
    expect(record.words.filter((w) => w.filler)).toHaveLength(20);
    expect(record.summary).toMatchObject({ duration_secs: 180, talk_secs: 132, words: 340, fillers: 20, avg_wpm: 171 });
    expect(record.timeline).toHaveLength(1800);
    expect(record.timeline[1799].t).toBe(179.9);
    expect(record.timeline.filter((p) => !p.speech).every((p) => p.db === -58 && p.pitch === null)).toBe(true);
  });

  it("answers an unknown id with the newest session and has no previous score for the oldest", () => {
    const unknown = demo_detail("42");
    expect(unknown.record.id).toBe(demo_sessions[0].id);
    expect(unknown.previous_score).toBe(76);
    expect(demo_detail(demo_sessions[5].id).previous_score).toBeNull();
    expect(unknown.insights.tips.map((t) => t.at)).toEqual([unknown.record.words.find((w) => w.filler)!.start, 95, 140]);
    expect(unknown.insights.tips[0].detail).toBe("20 of your 20 fillers came right after a pause. Stay silent a beat longer instead.");
  });

  it("makes an 8 kHz mono 16-bit WAV of 180 s", () => {
    const wav = demo_recording();
    expect(wav.byteLength).toBe(2_880_044);
    const view = new DataView(wav);
    const text = (at: number, n: number) => String.fromCharCode(...new Uint8Array(wav, at, n));
    expect([text(0, 4), view.getUint32(4, true), text(8, 8), view.getUint32(16, true)]).toEqual(["RIFF", 2_880_036, "WAVEfmt ", 16]);
    expect([view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true), view.getUint32(28, true)]).toEqual([1, 1, 8000, 16000]);
    expect([view.getUint16(32, true), view.getUint16(34, true), text(36, 4), view.getUint32(40, true)]).toEqual([2, 16, "data", 2_880_000]);
    // Sample 100 (s = 0.0125): envelope sin(0.1 pi), f = 140 + 25 sin(0.01125).
    const s = 100 / 8000;
    const f = 140 + 25 * Math.sin(0.9 * s);
    const expected = Math.trunc(Math.sin(2 * Math.PI * 4 * s) * (Math.sin(2 * Math.PI * f * s) + 0.4 * Math.sin(4 * Math.PI * f * s)) * 2500);
    expect(view.getInt16(44 + 200, true)).toBe(expected);
  });
});

describe("the simulated session", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    install_demo("overlay", false);
  });
  afterEach(() => {
    invoke("stop_session");
    clear_mocks();
    mock_backend(null);
    delete window.__LIRRA__;
  });

  it("reads 196 wpm from 20 s to 32 s and nudges once at 24 s", async () => {
    const metrics: LiveMetrics[] = [];
    const nudges: [number, Nudge][] = [];
    listen(events.metrics, (m) => metrics.push(m));
    listen(events.nudge, (n) => nudges.push([metrics.at(-1)!.t, n]));
    await expect(invoke("start_session", { source: null })).resolves.toEqual({ device: "Demo microphone", transcribing: true });
    await vi.advanceTimersByTimeAsync(40_000);
    const pace_at = (t: number) => metrics.find((m) => m.t === t)!.wpm;
    expect([pace_at(3), pace_at(19.75), pace_at(20), pace_at(31.75), pace_at(32)]).toEqual([null, expect.any(Number), 196, 196, 150]);
    expect(nudges).toEqual([[24, { kind: "pace", title: "Slow down", body: "You are at 196 wpm — take a breath." }]]);
  });

  it("pausing, stopping and starting again gives a running, unpaused session", async () => {
    const ticks: number[] = [];
    listen(events.metrics, (m) => ticks.push(m.t));
    await invoke("start_session", {});
    await vi.advanceTimersByTimeAsync(1000);
    await invoke("set_paused", { paused: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(ticks).toEqual([0.25, 0.5, 0.75, 1]);
    const stop = await invoke<StopReply>("stop_session");
    expect(stop.summary.duration_secs).toBe(901);
    await invoke("start_session", {});
    await vi.advanceTimersByTimeAsync(500);
    expect(ticks.slice(4)).toEqual([0.25, 0.5]);
  });

  it("answers backend functions in the page, the coach 1.5 s later", async () => {
    await expect(call_backend("session-start", { kind: "live", device: null })).resolves.toMatchObject({ session_id: "demo" });
    await expect(call_backend("billing")).rejects.toMatchObject({ code: "demo", message: "No demo response for billing" });
    const review = call_backend("coach", { kind: "rehearsal" });
    const answer = call_backend("coach", { kind: "answer" });
    await vi.advanceTimersByTimeAsync(1499);
    expect(await Promise.race([review, Promise.resolve("waiting")])).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    await expect(review).resolves.toMatchObject({ questions: expect.any(Array) });
    await expect(answer).resolves.toMatchObject({ verdict: "okay" });
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/testing/fakeShell";
import { markBeatSound, observeAudioClock, outputLatencySeconds, performanceTimeAt, setFallbackOutputLatencyMs } from "./clock";
import { learnOutputLatency, OUTPUT_LATENCY_COMMAND, OUTPUT_ONSETS_COMMAND, OUTPUT_ONSETS_POLL_MS } from "./outputLatency";

// A context like the web view's, which reports no output latency of its own.
const latencyMs = () => outputLatencySeconds({ currentTime: 0 }) * 1000;

afterEach(() => {
  vi.useRealTimers();
  removeFakeShell();
  setFallbackOutputLatencyMs(0);
});

describe("what the shell tells of the sound output", () => {
  it("takes the latency at the start, and the onsets heard while an audio clock is read", async () => {
    vi.useFakeTimers();
    const shell = installFakeShell();
    shell.handle(OUTPUT_LATENCY_COMMAND, () => 5);
    let heard: number[] = [];
    // The shell's monotonic clock reads 5000 s more than the page clock.
    const monotonic = (at: number) => at + 5_000_000;
    shell.handle(OUTPUT_ONSETS_COMMAND, () => ({
      streams: [{ stream: 3, sink: "spk", onsets: heard.map(monotonic) }],
      now: monotonic(performance.now()),
    }));
    const asked = () => shell.calls.filter((call) => call.cmd === OUTPUT_ONSETS_COMMAND).length;

    await learnOutputLatency();
    expect(latencyMs()).toBeCloseTo(5, 9);
    // No audio clock read: no onsets asked.
    await vi.advanceTimersByTimeAsync(2000);
    expect(asked()).toBe(0);

    // A run played four beat sounds; the shell heard each 30 ms later than the clocks say.
    const context = { currentTime: 10, state: "running" };
    const now = performance.now();
    observeAudioClock(context, now);
    const beats = [9.0, 9.3, 9.6, 9.9];
    for (const time of beats) markBeatSound(context, time);
    const placed = beats.map((time) => performanceTimeAt(context, time, now));
    heard = placed.map((at) => at + 30);
    await vi.advanceTimersByTimeAsync(OUTPUT_ONSETS_POLL_MS);
    expect(asked()).toBe(1);
    expect(performanceTimeAt(context, 9.0, now) - placed[0]!).toBeCloseTo(30, 6);
  });

  it("changes nothing outside the shell or when the shell fails", async () => {
    setFallbackOutputLatencyMs(7);
    await learnOutputLatency();
    expect(latencyMs()).toBeCloseTo(7, 9);
    const shell = installFakeShell();
    shell.fail(OUTPUT_LATENCY_COMMAND, "no sound server");
    await learnOutputLatency();
    expect(latencyMs()).toBeCloseTo(7, 9);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/testing/fakeShell";
import { markBeatSound, observeAudioClock, outputLatencySeconds, performanceTimeAt, setFallbackOutputLatencyMs } from "./clock";
import { audioSeconds, pageMs } from "../wexel/clocks";
import { heardStreams, LATENCY_AFTER_START_MS, learnOutputLatency, OUTPUT_LATENCY_COMMAND, OUTPUT_ONSETS_COMMAND, OUTPUT_ONSETS_POLL_MS } from "./outputLatency";

// A context like the web view's, which reports no output latency of its own.
const latencyMs = () => outputLatencySeconds({ currentTime: 0 }) * 1000;
// The shell's monotonic clock reads this much ahead of the page clock.
const AHEAD_MS = 5_000_000;

afterEach(() => {
  vi.useRealTimers();
  removeFakeShell();
  setFallbackOutputLatencyMs(0);
});

function shellWithClock() {
  const shell = installFakeShell();
  Object.assign(shell, { pageTimeOfMonotonic: (ms: number) => ms - AHEAD_MS });
  return shell;
}

describe("what the shell tells of the sound output", () => {
  it("asks the latency once a clock runs, and the onsets heard while it is read", async () => {
    vi.useFakeTimers();
    const shell = shellWithClock();
    shell.handle(OUTPUT_LATENCY_COMMAND, () => 5);
    let heard: number[] = [];
    shell.handle(OUTPUT_ONSETS_COMMAND, () => ({
      streams: [{ stream: 3, sink: "spk", onsets: heard.map((at) => at + AHEAD_MS) }],
    }));
    const asked = (cmd: string) => shell.calls.filter((call) => call.cmd === cmd).length;

    learnOutputLatency();
    // No audio clock read: nothing asked (before a clock runs, its own stream is not there).
    await vi.advanceTimersByTimeAsync(2000);
    expect(asked(OUTPUT_ONSETS_COMMAND)).toBe(0);
    expect(asked(OUTPUT_LATENCY_COMMAND)).toBe(0);

    // A run played four beat sounds; the shell heard each 30 ms later than the clocks say.
    const context = { currentTime: 10, state: "running" };
    const now = performance.now();
    observeAudioClock(context, pageMs(now));
    const beats = [9.0, 9.3, 9.6, 9.9].map(audioSeconds);
    for (const time of beats) markBeatSound(context, time);
    const placed = beats.map((time) => performanceTimeAt(context, time, pageMs(now)));
    heard = placed.map((at) => at + 30);
    await vi.advanceTimersByTimeAsync(OUTPUT_ONSETS_POLL_MS);
    expect(asked(OUTPUT_ONSETS_COMMAND)).toBe(1);
    expect(performanceTimeAt(context, audioSeconds(9.0), pageMs(now)) - placed[0]!).toBeCloseTo(30, 6);
    // The latency, once the clock has run a while.
    const keepRunning = setInterval(() => observeAudioClock(context, pageMs(performance.now())), 100);
    await vi.advanceTimersByTimeAsync(LATENCY_AFTER_START_MS + OUTPUT_ONSETS_POLL_MS);
    expect(asked(OUTPUT_LATENCY_COMMAND)).toBe(1);
    expect(latencyMs()).toBeCloseTo(5, 9);
    await vi.advanceTimersByTimeAsync(3000);
    expect(asked(OUTPUT_LATENCY_COMMAND)).toBe(1);
    clearInterval(keepRunning);
  });

  it("reads each stream's onsets onto the page clock and skips what is not a stream", () => {
    shellWithClock();
    expect(
      heardStreams({
        streams: [
          { stream: 4, sink: "spk", onsets: [AHEAD_MS + 100.5, "x", AHEAD_MS + 200] },
          { stream: "5", sink: "spk", onsets: [] },
          { stream: 6, onsets: [AHEAD_MS + 7] },
          null,
        ],
      }),
    ).toEqual([
      { stream: 4, sink: "spk", onsets: [100.5, 200] },
      { stream: 6, sink: "", onsets: [7] },
    ]);
    expect(heardStreams([1, 2, 3])).toEqual([]);
    expect(heardStreams(null)).toEqual([]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ABANDONED_CHECK_MS, abandon, closeWhenAnswering, outputLost, resetAudioStall, STALL_MS } from "./audioStall";

/** A context whose clock the test moves; `close` only counts. */
function context(state: string) {
  return {
    state,
    currentTime: 3,
    closes: 0,
    async close() {
      this.closes += 1;
      this.state = "closed";
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  resetAudioStall();
  vi.useRealTimers();
});

describe("closing a context the page is done with", () => {
  it("closes a running context once its clock is seen moving", () => {
    const running = context("running");
    closeWhenAnswering(running);
    expect(running.closes).toBe(0);
    running.currentTime += 0.02;
    vi.advanceTimersByTime(ABANDONED_CHECK_MS);
    expect(running.closes).toBe(1);
    expect(outputLost()).toBe(false);
  });

  it("never speaks to a running context whose clock stands still; the output counts as lost, and the context is closed once its clock moves and the output is found answering", async () => {
    const stalled = context("running");
    closeWhenAnswering(stalled);
    closeWhenAnswering(stalled);
    await vi.advanceTimersByTimeAsync(Math.ceil(STALL_MS / ABANDONED_CHECK_MS) * ABANDONED_CHECK_MS + 5 * ABANDONED_CHECK_MS);
    expect(stalled.closes).toBe(0);
    expect(outputLost()).toBe(true);
    stalled.currentTime += 0.02;
    await vi.advanceTimersByTimeAsync(ABANDONED_CHECK_MS);
    stalled.currentTime += 0.02;
    await vi.advanceTimersByTimeAsync(ABANDONED_CHECK_MS);
    expect(outputLost()).toBe(false);
    expect(stalled.closes).toBe(1);
  });

  it("closes a suspended context at once, but leaves it alone after a sound output was lost", () => {
    const suspended = context("suspended");
    closeWhenAnswering(suspended);
    expect(suspended.closes).toBe(1);

    abandon(context("running") as unknown as BaseAudioContext);
    const after = context("suspended");
    closeWhenAnswering(after);
    vi.advanceTimersByTime(5 * ABANDONED_CHECK_MS);
    expect(after.closes).toBe(0);
  });

  it("leaves a closed context alone", () => {
    const closed = context("closed");
    closeWhenAnswering(closed);
    vi.advanceTimersByTime(ABANDONED_CHECK_MS);
    closed.currentTime += 1;
    vi.advanceTimersByTime(ABANDONED_CHECK_MS);
    expect(closed.closes).toBe(0);
  });
});

import { describe, expect, it, vi } from "vitest";
import { ABANDONED_CHECK_MS, resetAudioStall } from "../rhythm/audioStall";
import { AssessmentRun, type RunAudioContext, type RunEnding } from "./assessmentRun";

/** An audio context whose clock runs with a page clock we move by hand; no output latency figures. */
class FakeContext implements RunAudioContext {
  state = "running";
  closed = 0;
  outputLatency = undefined;
  baseLatency = undefined;
  constructor(private readonly clock: { now: number }) {}
  get currentTime() {
    return this.clock.now / 1000;
  }
  async close() {
    this.closed += 1;
    this.state = "closed";
  }
}

function setup(mode: "keyboard" | "wrist" = "keyboard") {
  const clock = { now: 1000 };
  const context = new FakeContext(clock);
  let frame: (() => void) | null = null;
  const endings: RunEnding[] = [];
  const phases: string[] = [];
  const countdowns: number[] = [];
  const stopped: number[] = [];
  const source = { stop: () => stopped.push(1) } as unknown as AudioScheduledSourceNode;
  // slot 0 starts 3.2 s after the context time 1.0 s
  const run = new AssessmentRun(
    context,
    4.2,
    Date.parse("2026-03-01T02:00:00Z"),
    [source],
    mode,
    mode === "wrist" ? { transport: "bluetooth", deviceId: "dev", deviceName: "腕带" } : null,
    { phase: (p) => phases.push(p), countdown: (n) => countdowns.push(n), progress: () => undefined, ended: (e) => endings.push(e) },
    { now: () => clock.now, requestFrame: (f) => ((frame = f), 1), cancelFrame: () => (frame = null) },
  );
  /** Moves the clock to `at` ms (page clock) in frames of `step` ms. */
  const advanceTo = (at: number, step = 16) => {
    while (clock.now < at && frame) {
      clock.now = Math.min(at, clock.now + step);
      const f = frame;
      frame = null;
      f();
    }
  };
  run.begin();
  return { run, clock, context, endings, phases, countdowns, stopped, advanceTo };
}

describe("an assessment run", () => {
  it("counts in 3, 2, 1, runs 60 s and completes even without latency figures", () => {
    vi.useFakeTimers();
    const t = setup();
    t.advanceTo(4200 - 10);
    expect([...new Set(t.countdowns)]).toEqual([3, 2, 1]);
    t.advanceTo(4200 + 20000);
    t.run.tap("keyboard", 4200 + 5000);
    t.advanceTo(4200 + 61000);
    expect(t.endings).toHaveLength(1);
    expect(t.endings[0]!.started).toBe(true);
    expect(t.endings[0]!.raw).toMatchObject({ status: "completed", elapsedMs: 60000, taps: [{ source: "keyboard" }] });
    expect(t.endings[0]!.raw.taps[0]!.atMs).toBeCloseTo(5000, 6);
    // its context is closed once its clock is seen moving
    t.clock.now += 50;
    vi.advanceTimersByTime(ABANDONED_CHECK_MS);
    resetAudioStall();
    vi.useRealTimers();
    expect(t.context.closed).toBe(1);
    expect(t.stopped).toHaveLength(1);
  });

  it("an ending in the count-in is not started; one while running keeps its reason", () => {
    const early = setup();
    early.advanceTo(2500);
    early.run.interrupt("已主动结束本次评估。");
    expect(early.endings[0]).toMatchObject({ started: false, reason: "已主动结束本次评估。" });

    const late = setup("wrist");
    late.advanceTo(4200 + 20000);
    late.run.interrupt("评估窗口失去焦点，本次记录已中断。");
    late.run.interrupt("again");
    expect(late.endings).toHaveLength(1);
    expect(late.endings[0]!.started).toBe(true);
    expect(late.endings[0]!.raw).toMatchObject({
      status: "interrupted",
      interruptionReason: "评估窗口失去焦点，本次记录已中断。",
      inputMode: "wrist",
      inputTransport: "bluetooth",
      inputDeviceId: "dev",
      inputDeviceName: "腕带",
    });
    expect(Math.abs(late.endings[0]!.raw.elapsedMs - 20000)).toBeLessThan(20);
  });

  it("ignores taps in the count-in and from 60 s on", () => {
    const t = setup();
    t.advanceTo(3000);
    t.run.tap("keyboard", 2900);
    t.advanceTo(4200 + 59990, 5);
    t.run.tap("keyboard", 4200 + 60000);
    t.run.tap("keyboard", 4200 + 59980);
    t.advanceTo(4200 + 60100);
    expect(t.endings[0]!.raw.taps.map((tap) => Math.round(tap.atMs))).toEqual([59980]);
  });

  it("a 2 s frame gap interrupts while running but not in the count-in", () => {
    const t = setup();
    t.advanceTo(1100);
    t.advanceTo(3100, 2000);
    expect(t.endings).toHaveLength(0);
    t.advanceTo(4200 + 1000);
    t.advanceTo(4200 + 3000, 2000);
    expect(t.endings[0]).toMatchObject({ started: true, reason: "评估画面长时间中断，请重新完成评估。" });
  });

  it("stops when the audio output stops", () => {
    const t = setup();
    t.advanceTo(4200 + 1000);
    t.context.state = "suspended";
    t.advanceTo(4200 + 1100);
    expect(t.endings[0]).toMatchObject({ started: true, reason: "音频输出中断，请检查声音设备后再测。" });
  });
});

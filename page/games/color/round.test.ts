// The round on a fake audio clock and hand-run frames: count-in, clock, beat sounds,
// taps mapped back by their age, feedback, pause, stalls and the retried start.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeWorld, type FakeContextOptions, type FakeOscillator } from "../../rhythm/testing/fakeAudio";
import { normalizeColorConfig } from "./config";
import { ColorRound } from "./round";
import { STALL_ALERT, AUDIO_FAILED } from "./texts";
import type { ColorConfig, ColorTrial } from "./types";

afterEach(() => vi.restoreAllMocks());

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

function setup(config: Partial<ColorConfig>, options: { bpm?: number; seconds?: number; context?: FakeContextOptions } = {}) {
  const world = new FakeWorld();
  world.contextOptions = options.context ?? {};
  const timers: (() => void)[] = [];
  const finished: { trials: ColorTrial[]; startedAt: string; elapsed: number; seed: number }[] = [];
  const round = new ColorRound(
    {
      config: normalizeColorConfig({ ...config, replaySeed: 77 }),
      bpm: options.bpm ?? 60,
      durationSeconds: options.seconds ?? 20,
      soundMode: "classic",
      musicVolume: 100,
      effectsVolume: 100,
      finish: (trials, startedAt, elapsed, seed) => finished.push({ trials, startedAt, elapsed, seed }),
    },
    0,
    {
      ...world.deps(),
      setTimer: (run) => timers.push(run),
      clearTimer: () => {},
      randomSeed: () => 1,
    },
  );
  /** Runs frames every 16 ms for `ms`. */
  const run = (ms: number) => {
    for (let t = 0; t < ms; t += 16) world.advance(16);
  };
  return { world, round, timers, finished, run };
}

const sineStarts = (oscillators: FakeOscillator[], frequency: number) =>
  oscillators.filter((o) => o.frequency.events[0]?.value === frequency).map((o) => o.startTime!);

describe("start and clock", () => {
  it("sync at 60 bpm: count-in 1 s apart at 3, 2, 1 s before cue 0's hit, 650 ms after clock 0", async () => {
    const { world, round, run } = setup({ task: "sync" }, { context: { currentTime: 5 } });
    await round.start();
    const context = world.context;
    // Clock 0 = 5 + 0.4 + 3 s; hit of cue 0 at 8.4 + 0.65 = 9.05 s; clicks open 4 ms early.
    expect(sineStarts(context.oscillators, 145).map((t) => +(t + 0.004).toFixed(3))).toEqual([6.05, 7.05, 8.05]);
    expect(round.getView().phase).toBe("running");
    run(1000);
    expect(round.getView().x).toBeCloseTo(-2392, 0);
    run(2400 + 700);
    // The beat sound of cue 0 was scheduled on its hit time, within 150 ms ahead.
    expect(sineStarts(context.oscillators, 145).map((t) => +(t + 0.004).toFixed(3))).toContain(9.05);
  });

  it("reaction task: no count-in and no beat sounds; clock 0 comes 0.4 s after the start", async () => {
    const { world, round, run } = setup({ task: "reaction", level: 1 });
    await round.start();
    world.advance(16);
    expect(round.getView().x).toBeCloseTo(-384, 0);
    run(5000);
    expect(sineStarts(world.context.oscillators, 145)).toEqual([]);
  });

  it("stays finite without any latency figures and judges nothing during the count-in", async () => {
    const { world, round, run } = setup({ task: "sync" }, { context: { baseLatency: undefined, outputLatency: undefined } });
    world.contexts.length = 0;
    await round.start();
    world.context.getOutputTimestamp = undefined;
    run(500);
    const x = round.getView().x;
    expect(Number.isFinite(x)).toBe(true);
    expect(x).toBeLessThan(-2000);
    round.tap("left");
    run(100);
    expect(round.session.trials).toEqual([]);
    expect(round.session.responses.size).toBe(0);
    expect(round.getView().feedback).toBeNull();
  });

  it("maps a tap back by its age: a tap that happened 40 ms ago is judged 40 ms earlier", async () => {
    const { world, round, run } = setup({ task: "sync" });
    await round.start();
    run(3400 + 650 + 20); // 20 ms after cue 0's hit
    const now = world.now;
    const x = round.getView().x;
    round.tap("left", now - 40);
    round.presented(x);
    run(1000);
    const trial = round.session.trials[0]!;
    expect(trial.timingErrorMs).toBe(Math.round(x - 40 - 650));
    expect(trial.feedbackKind).toBe("hit");
  });
});

describe("feedback", () => {
  it("gives one feedback and one sound when the tap's kind and the judged kind agree", async () => {
    const { world, round, run } = setup({ task: "sync" });
    await round.start();
    run(3400 + 650);
    round.tap("left");
    const tapFeedback = round.getView().feedback!;
    expect(tapFeedback).toMatchObject({ cue: 0, kind: "hit", good: true });
    expect(sineStarts(world.context.oscillators, 740)).toHaveLength(1);
    run(600);
    expect(round.session.trials).toHaveLength(1);
    expect(round.getView().feedback!.id).toBe(tapFeedback.id);
    expect(sineStarts(world.context.oscillators, 740)).toHaveLength(1);
    expect(round.getView().streak).toBe(1);
    // A missed cue breaks the streak and sounds the low tone.
    run(1000);
    expect(round.getView().feedback).toMatchObject({ cue: 1, kind: "miss", text: "漏拍了", good: false });
    expect(round.getView().streak).toBe(0);
    expect(world.context.oscillators.filter((o) => o.type === "triangle")).toHaveLength(1);
  });
});

describe("pause, stall and finish", () => {
  it("keeps the count-in clicks scheduled through a pause and judges nothing while paused", async () => {
    const { world, round, run } = setup({ task: "sync" });
    await round.start();
    run(500);
    round.pause();
    await settle();
    expect(round.getView().phase).toBe("paused");
    const clicks = world.context.oscillators.filter((o) => o.frequency.events[0]?.value === 145);
    expect(clicks).toHaveLength(3);
    expect(clicks.some((o) => o.stoppedEarly)).toBe(false);
    const before = round.getView().x;
    world.advance(30_000, true);
    expect(round.session.trials).toEqual([]);
    await round.start();
    world.advance(16);
    expect(round.getView().x - before).toBeLessThan(40);
  });

  it("cuts a stall out of the clock, silences and pauses, and goes on from where the stall began", async () => {
    const { world, round, run } = setup({ task: "sync" });
    await round.start();
    run(3400 + 1500); // x ~ 1500: the beat of cue 1 (1650) is scheduled
    const before = round.getView().x;
    const scheduled = world.context.oscillators.filter((o) => o.frequency.events[0]?.value === 145);
    world.advance(700); // a 700 ms frame gap at 60 bpm (limit 500 ms)
    expect(round.getView()).toMatchObject({ phase: "paused", alert: STALL_ALERT });
    expect(scheduled.at(-1)!.stoppedEarly).toBe(true);
    // Nothing was judged across the lost time.
    expect(round.session.trials.map((t) => t.beatIndex)).toEqual([0]);
    await settle();
    await round.start();
    expect(round.getView().alert).toBe("");
    world.advance(16);
    expect(round.getView().x - before).toBeLessThan(60);
    run(300);
    // Cue 1's beat is scheduled again on the moved clock.
    const origin = world.context.currentTime - round.getView().x / 1000;
    const again = world.context.oscillators.filter((o) => o.frequency.events[0]?.value === 145 && !o.stoppedEarly).at(-1)!;
    expect(again.startTime! + 0.004 - origin).toBeCloseTo(1.65, 2);
  });

  it("takes an audio clock that jumps further than the page's frames for no stall", async () => {
    // Some web views move the audio clock in steps of about 75 ms: two steps can fall between
    // two frames that came 20 ms apart.
    const { world, round, run } = setup({ task: "sync" }, { bpm: 240 });
    await round.start();
    run(400 + 750 + 500);
    world.context.currentTime += 0.13;
    world.advance(20);
    expect(round.getView()).toMatchObject({ phase: "running", alert: "" });
    // A frame that really comes late still pauses.
    world.advance(200);
    expect(round.getView()).toMatchObject({ phase: "paused", alert: STALL_ALERT });
  });

  it("does not count the audio played while a pause was being suspended as a stall on continuing", async () => {
    const { world, round, run } = setup({ task: "sync" }, { bpm: 240 });
    await round.start();
    run(400 + 750 + 500);
    // The context is still running for 300 ms (more than the 125 ms stall limit at 240 bpm)
    // before the suspension takes effect.
    const context = world.context;
    let suspended = () => {};
    context.suspend = () => new Promise<void>((resolve) => (suspended = () => ((context.state = "suspended"), resolve())));
    round.pause();
    world.advance(300, false);
    suspended();
    await settle();
    await round.start();
    run(100);
    expect(round.getView()).toMatchObject({ phase: "running", alert: "" });
  });

  it("finishes once after the round and its settle time, handing on trials, elapsed time and seed", async () => {
    const { round, run, timers, finished } = setup({ task: "sync" }, { seconds: 10 });
    await round.start();
    run(3400 + 10_000 + 100);
    expect(round.getView().phase).toBe("finishing");
    round.finish();
    expect(timers).toHaveLength(1);
    timers[0]!();
    expect(finished).toHaveLength(1);
    expect(finished[0]).toMatchObject({ elapsed: 10_000, seed: 77 });
    expect(finished[0]!.trials).toHaveLength(10);
  });

  it("closes a context whose start failed and starts on a fresh one", async () => {
    const { world, round } = setup({ task: "sync" }, { context: { failResume: true } });
    await round.start();
    expect(round.getView()).toMatchObject({ phase: "ready", alert: AUDIO_FAILED });
    expect(world.contexts[0]!.closed).toBe(true);
    world.contextOptions = {};
    await round.start();
    expect(world.contexts).toHaveLength(2);
    expect(round.getView()).toMatchObject({ phase: "running", alert: "" });
  });
});

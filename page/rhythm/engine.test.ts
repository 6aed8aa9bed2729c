import { afterEach, describe, expect, it, vi } from "vitest";
import { pageMs, type PageMs } from "../wexel/clocks";
import { ABANDONED_CHECK_MS, resetAudioStall, STALL_MS } from "./audioStall";
import { takeHeardOnsets } from "./clock";
import { BeatEngine, layerLevel, totalPausedMs, type EngineSettings } from "./engine";
import { FakeWorld } from "./testing/fakeAudio";
import {
  AUTO_PAUSE_TEXT,
  OUTPUT_LOST_TEXT,
  OUTPUT_NEEDS_RESTART_TEXT,
  OUTPUT_NOT_BACK_TEXT,
  OUTPUT_RECONNECTING_TEXT,
  PAUSE_DEFAULT_TEXT,
  PAUSE_SUSPEND_FAILED_TEXT,
  RESUME_FAILED_TEXT,
} from "./texts";

function setup(overrides: Partial<EngineSettings> = {}, layers = true) {
  const world = new FakeWorld();
  const finish = vi.fn();
  const onHit = vi.fn();
  const onMissedBeat = vi.fn();
  const onExtraTap = vi.fn();
  const settings: EngineSettings = {
    bpm: 120,
    durationSeconds: 60,
    startLevel: 2,
    soundMode: "classic",
    musicVolume: 300,
    finish,
    onHit,
    onMissedBeat,
    onExtraTap,
    ...overrides,
  };
  const engine = new BeatEngine(settings, { ...world.deps(), musicLayersEnabled: () => layers });
  const start = async () => {
    await engine.start();
    return world.context;
  };
  /** Performance time (ms) at which beat k is heard, from the current clocks. */
  const beatAt = (k: number) => {
    const clock = engine.runClock()!;
    return world.now + (clock.beatZero + k * clock.interval - world.context.currentTime) * 1000;
  };
  /** Advances in frames of `step` ms until `ms` have passed. */
  const run = (ms: number, step = 50) => {
    for (let t = 0; t < ms; t += step) world.advance(Math.min(step, ms - t));
  };
  return { world, engine, settings, finish, onHit, onMissedBeat, onExtraTap, start, beatAt, run };
}

describe("a timed run", () => {
  it("60 s at 120 bpm: 120 beats after a count-in, ending 1.7 s after the last beat", async () => {
    const { engine, start, finish, run, world } = setup();
    const context = await start();
    const clock = engine.runClock()!;
    expect(clock.beatZero).toBeCloseTo(2.3, 12);
    expect(engine.beatTimes().size).toBe(120);
    expect(engine.getView().totalBeats).toBe(120);
    const starts = context.oscillators.map((o) => o.startTime! + 0.004);
    expect(starts.slice(0, 4)).toEqual([0.8, 1.3, 1.8, 2.3].map((t) => expect.closeTo(t, 9)));
    expect(starts[122]).toBeCloseTo(2.3 + 119 * 0.5, 9);
    // Count-in clicks at 70 % of the music volume.
    expect(context.gainOf(context.oscillators[0]!).gain.valueAt(0.804)).toBeCloseTo(0.6 * 2.1, 9);
    expect(context.gainOf(context.oscillators[3]!).gain.valueAt(2.304)).toBeCloseTo(0.6 * 3, 9);

    run(63_450);
    expect(finish).not.toHaveBeenCalled();
    expect(engine.getView().remaining).toBe(0);
    run(100);
    expect(finish).toHaveBeenCalledTimes(1);
    const [trials, startedAt] = finish.mock.calls[0]!;
    expect(trials).toHaveLength(120);
    expect(startedAt).toBe(new Date(Date.UTC(2026, 0, 1) + 1000).toISOString());
    expect(world.frames.count).toBe(0);
  });

  it("publishes the clock on every frame", async () => {
    const { engine, start, world } = setup({ durationSeconds: 10 });
    await start();
    expect(engine.getView()).toMatchObject({ remaining: 10, elapsed: 0, beat: 0 });
    world.advance(1000); // position (1.0 - 2.3) / 0.5 = -2.6
    expect(engine.getView()).toMatchObject({ leadIn: 3, beat: 0, elapsed: 0 });
    expect(engine.getView().position).toBeCloseTo(-2.6, 9);
    expect(engine.getView().ballX).toBeCloseTo(90, 6);
    world.advance(1350); // 2.35 s: position 0.1
    expect(engine.getView()).toMatchObject({ leadIn: 0, beat: 1, elapsed: 0, remaining: 10 });
    expect(engine.getView().phase).toBeCloseTo(0.1, 6);
    world.advance(3000); // 5.35 s: position 6.1, 3.05 s after beat 0; 20 beats end at 12.3 s
    expect(engine.getView()).toMatchObject({ beat: 7, elapsed: 3, remaining: 7 });
  });

  it.each([
    [0.4, 60, 1],
    [1, 60, 1],
    [30, 120, 60],
    [10, 97, 16],
  ])("%s s at %s bpm has %s beats", async (durationSeconds, bpm, beats) => {
    const { engine, start } = setup({ durationSeconds, bpm });
    await start();
    expect(engine.beatTimes().size).toBe(beats);
  });
});

describe("an unlimited run", () => {
  it("never ends, keeps its remaining time and stays at least 10 beats ahead", async () => {
    const { engine, start, finish, run } = setup({ durationSeconds: 0 });
    await start();
    expect(engine.getView()).toMatchObject({ totalBeats: Infinity, unlimited: true });
    run(120_000, 100);
    const view = engine.getView();
    expect(finish).not.toHaveBeenCalled();
    expect(view.remaining).toBe(0);
    const highest = Math.max(...engine.beatTimes().keys());
    expect(highest).toBeGreaterThanOrEqual(Math.floor(view.position) + 10);
    expect(view.trials.length).toBe(Math.floor(view.position - 0.5) + 1);
    // Once all are judged as missed, the combo is still 0.
    expect(view.combo).toBe(0);
  });
});

describe("missed beats", () => {
  it("a beat half an interval past without a tap is a missed trial that resets the combo", async () => {
    const { engine, start, beatAt, onMissedBeat, world } = setup({ bpm: 60 });
    await start();
    engine.tap(beatAt(0));
    expect(engine.getView().combo).toBe(1);
    const expected = beatAt(1);
    world.advance(expected - world.now + 499);
    expect(onMissedBeat).not.toHaveBeenCalled();
    world.advance(2);
    expect(onMissedBeat).toHaveBeenCalledWith({ index: 1, expectedAt: expect.closeTo(expected, 6), combo: 0 });
    const view = engine.getView();
    expect(view.combo).toBe(0);
    expect(view.trials[1]).toEqual({
      id: expect.any(String),
      expectedAtMs: Math.round(expected),
      tapAtMs: Math.round(expected + 500),
      timingErrorMs: 500,
      correct: false,
      reactionTimeMs: 500,
      answeredAt: expect.any(String),
      inputSource: "none",
    });
  });

  it("a silent beat plays nothing but is still judged and can be missed", async () => {
    const silentBeat = (k: number) => k % 2 === 1;
    const { engine, start, beatAt, run, onMissedBeat } = setup({ durationSeconds: 4, bpm: 60, silentBeat });
    const context = await start();
    // 3 count-in clicks and the clicks of beats 0 and 2.
    expect(context.oscillators).toHaveLength(5);
    expect(engine.beatTimes().size).toBe(4);
    expect(engine.tap(beatAt(1) + 20)?.index).toBe(1);
    run(8000);
    expect(onMissedBeat.mock.calls.map(([m]) => m.index)).toEqual([0, 2, 3]);
  });

  it("a pause of any length misses nothing; after resume the beat that was due continues", async () => {
    const { engine, start, beatAt, run, world, onMissedBeat } = setup({ bpm: 60 });
    const context = await start();
    run(2500); // 0.3 beat before beat 0
    engine.pause();
    await Promise.resolve();
    expect(context.state).toBe("suspended");
    expect(engine.getView()).toMatchObject({ paused: true, pauseReason: PAUSE_DEFAULT_TEXT });
    const frozen = engine.getView().position;
    run(600_000, 1000);
    expect(onMissedBeat).not.toHaveBeenCalled();
    expect(engine.getView().position).toBe(frozen);
    expect(engine.tap(world.now)).toBeUndefined();
    await engine.resume();
    expect(engine.getView()).toMatchObject({ paused: false, pauseReason: "" });
    expect(totalPausedMs()).toBe(600_000);
    run(100);
    expect(engine.getView().position).toBeCloseTo(frozen + 0.1, 6);
    expect(engine.tap(beatAt(0))).toMatchObject({ index: 0, kind: "perfect" });
  });

  it("audio that stops running without a pause idles the clock and ignores taps", async () => {
    const { engine, start, run, world, beatAt, onMissedBeat } = setup({ bpm: 60 });
    const context = await start();
    run(3000);
    context.state = "interrupted" as AudioContextState;
    const frozen = engine.getView().position;
    run(10_000);
    expect(engine.getView().position).toBe(frozen);
    expect(onMissedBeat).not.toHaveBeenCalled();
    expect(engine.tap(world.now)).toBeUndefined();
    expect(engine.getView().trials).toHaveLength(0);
    context.state = "running";
    run(100);
    expect(engine.tap(beatAt(0))?.index).toBe(0);
  });
});

describe("tap judging", () => {
  it.each([
    [2, -65, "early", true, 1],
    [2, -95, "far", true, 1],
    [2, 120, "far", false, 1],
    [3, 40, "late", true, 1],
    [3, -85, "far", false, 1],
    [1, -75, "perfect", true, 1],
    [2, 300, "miss", false, 0],
  ])("level %s, %s ms off at 60 bpm: %s, correct %s", async (startLevel, offset, kind, correct, hits) => {
    const { engine, start, beatAt, onHit } = setup({ bpm: 60, startLevel });
    await start();
    engine.tap(beatAt(0));
    const hit = engine.tap(beatAt(1) + offset);
    expect(hit).toMatchObject({ kind, error: offset, absError: Math.abs(offset), index: 1 });
    expect(onHit).toHaveBeenLastCalledWith(hit);
    const view = engine.getView();
    expect(view.trials[1]).toMatchObject({ timingErrorMs: offset, reactionTimeMs: Math.abs(offset), correct });
    expect(view.hitCount).toBe(1 + hits);
    expect(view.combo).toBe(correct ? 2 : 0);
    expect(hit!.combo).toBe(view.combo);
  });

  it("at 240 bpm a tap 130 ms from the nearest unjudged beat is an extra tap", async () => {
    const { engine, start, beatAt, onExtraTap, onHit } = setup({ bpm: 240 });
    await start();
    engine.tap(beatAt(2));
    engine.tap(beatAt(3));
    // Beat 1 is the nearest unjudged one, 130 ms away: more than half of 250 ms.
    const tapAt = beatAt(1) + 130;
    expect(engine.tap(tapAt)).toBeUndefined();
    expect(onExtraTap).toHaveBeenCalledWith({ tapAt });
    expect(onHit).toHaveBeenCalledTimes(2);
    expect(engine.getView()).toMatchObject({ combo: 0, hitCount: 2 });
    expect(engine.getView().trials).toHaveLength(2);
    expect(engine.tap(beatAt(1) + 120)).toMatchObject({ index: 1, error: 120 });
  });

  it("a second tap on one beat goes to the next beat only within half an interval of it", async () => {
    const { engine, start, beatAt, onExtraTap } = setup({ bpm: 60 });
    await start();
    expect(engine.tap(beatAt(0) + 10)?.index).toBe(0);
    expect(engine.tap(beatAt(0) + 20)).toBeUndefined();
    expect(onExtraTap).toHaveBeenCalledTimes(1);
    expect(engine.tap(beatAt(0) + 600)).toMatchObject({ index: 1, error: -400, kind: "miss" });
  });

  it("a tap midway between two unjudged beats goes to the earlier one", async () => {
    const { engine, start, beatAt } = setup({ bpm: 60 });
    await start();
    expect(engine.tap(beatAt(2) + 500)).toMatchObject({ index: 2, error: 500 });
  });

  it("a tap 0.4 beat before beat 0 is judged; 0.6 beat before is ignored without a callback", async () => {
    const { engine, start, beatAt, onExtraTap, onHit } = setup({ bpm: 60 });
    await start();
    expect(engine.tap(beatAt(0) - 600)).toBeUndefined();
    expect(onExtraTap).not.toHaveBeenCalled();
    expect(onHit).not.toHaveBeenCalled();
    expect(engine.tap(beatAt(0) - 400)).toMatchObject({ index: 0, error: -400 });
  });

  it("with perfect-only combo a late tap breaks the combo but still counts as a hit", async () => {
    const { engine, start, beatAt } = setup({ bpm: 60, startLevel: 3, perfectOnlyCombo: true });
    await start();
    engine.tap(beatAt(0));
    expect(engine.tap(beatAt(1) + 60)).toMatchObject({ kind: "late", combo: 0 });
    expect(engine.getView()).toMatchObject({ combo: 0, hitCount: 2 });
  });

  it.each([
    // level, errors of taps on beats 0..3, combo after each, correct flags kept in the trials
    [1, [10, 140, 20, 160], [1, 2, 3, 0], [true, true, true, false]],
    [2, [10, 100, 120, 20], [1, 2, 0, 1], [true, true, false, true]],
    [3, [10, 95, 20, 40], [1, 0, 1, 2], [true, false, true, true]],
  ])("level %i: the combo is the run of taps the record keeps as correct", async (startLevel, errors, combos, correct) => {
    const { engine, start, beatAt } = setup({ bpm: 60, startLevel });
    await start();
    expect(errors.map((error, i) => engine.tap(beatAt(i) + error)?.combo)).toEqual(combos);
    expect(engine.getView().trials.map((t) => t.correct)).toEqual(correct);
    expect(engine.getView().hitCount).toBe(errors.filter((e) => e <= 150).length);
  });

  it("a tap after the end returns nothing and writes no trial", async () => {
    const { engine, start, world, finish } = setup({ durationSeconds: 1, bpm: 60 });
    await start();
    engine.finishNow();
    expect(engine.tap(world.now)).toBeUndefined();
    expect(finish.mock.calls[0]![0]).toEqual([]);
  });

  it("names the input source and keeps the input's details", async () => {
    const { engine, start, beatAt, world } = setup({ bpm: 60 });
    await start();
    const beat0 = beatAt(0);
    world.advance(beat0 - world.now + 5);
    engine.tap();
    engine.tap(beatAt(1));
    engine.tap(beatAt(2), { inputSource: "wrist", inputLatencyMs: 12, inputDeviceName: "L", inputConnectionInterrupted: true });
    const trials = engine.getView().trials;
    expect(trials.map((t) => t.inputSource)).toEqual(["screen", "keyboard", "wrist"]);
    expect(trials[0]).toMatchObject({ timingErrorMs: 5, tapAtMs: Math.round(world.now) });
    expect(trials[0]).not.toHaveProperty("inputLatencyMs");
    expect(trials[2]).toMatchObject({ inputLatencyMs: 12, inputDeviceName: "L", inputConnectionInterrupted: true });
    expect(new Set(trials.map((t) => t.id)).size).toBe(3);
  });

  it("a pointer event is timed from its own time stamp (pointer down), not when the handler runs", async () => {
    const { engine, start, beatAt, world } = setup({ bpm: 60 });
    await start();
    const downAt = beatAt(0) + 12;
    world.advance(downAt - world.now + 180, false); // the handler runs 180 ms later
    const hit = engine.tap({ type: "pointerdown", timeStamp: downAt });
    expect(hit).toMatchObject({ index: 0, error: 12, tapAt: downAt });
    expect(engine.getView().trials[0]!.inputSource).toBe("screen");
  });

  it("judges against the audio actually heard when the context reports output timestamps", async () => {
    const { engine, start, world } = setup({ bpm: 60 });
    const context = await start();
    // Output is heard 60 ms after the context clock.
    context.outputStamp = () => ({ contextTime: context.currentTime - 0.06, performanceTime: world.now });
    const beat0 = world.now + (3.8 + 0.06) * 1000;
    expect(engine.tap(beat0)).toMatchObject({ index: 0, error: 0, expectedAt: expect.closeTo(beat0, 6) });
  });
});

describe("beats as they were heard", () => {
  it("stores each tap against its own beat's heard sound, also one heard after the tap", async () => {
    const { engine, start, beatAt, finish, run, world } = setup({ bpm: 60, durationSeconds: 5 });
    await start();
    run(2000);
    const taps: number[] = [];
    const heard: number[] = [];
    for (let k = 0; k < 5; k += 1) {
      run(beatAt(k) + 30 - world.now);
      taps.push(world.now);
      engine.tap(world.now);
      // The shell hears the beat sounds 12 ms after the clocks place them; under load the web
      // view plays beat 2 another 25 ms late; beat 4 it does not hear at all.
      if (k !== 4) heard.push(beatAt(k) + 12 + (k === 2 ? 25 : 0));
    }
    // What the shell heard arrives after the taps.
    takeHeardOnsets([{ stream: 5, sink: "spk", onsets: heard as PageMs[] }], pageMs(world.now));
    const lastBeat = beatAt(4);
    run(3000);
    expect(finish).toHaveBeenCalledTimes(1);
    const trials = finish.mock.calls[0]![0] as { expectedAtMs: number; tapAtMs: number; timingErrorMs: number }[];
    // The beat not heard keeps what the clock mapping said at its tap (nothing was heard yet).
    expect(trials.map((t) => t.timingErrorMs)).toEqual([18, 18, -7, 18, 30]);
    expect(trials.slice(0, 4).map((t) => t.expectedAtMs)).toEqual(heard.map(Math.round));
    expect(trials[4]!.expectedAtMs).toBe(Math.round(lastBeat));
    expect(trials.map((t) => t.tapAtMs)).toEqual(taps.map(Math.round));
  });
});

describe("music layers", () => {
  it("join from a combo of 8, scheduled about a third of a beat ahead", async () => {
    const { engine, start, beatAt, world } = setup({ bpm: 60, durationSeconds: 30 });
    const context = await start();
    for (let k = 0; k < 8; k += 1) engine.tap(beatAt(k));
    expect(context.bufferSources).toHaveLength(0);
    world.advance(beatAt(8) - world.now - 400); // position 7.6: beat 8 is 0.4 ahead
    expect(context.bufferSources).toHaveLength(0);
    world.advance(100); // 7.7: now within 0.35 of beat 8
    expect(context.bufferSources).toHaveLength(1);
    expect(context.bufferSources[0]!.startTime).toBeCloseTo(engine.beatTimes().get(8)! + 0.5, 9);
  });

  it("stay silent when switched off", async () => {
    const { engine, start, beatAt, run } = setup({ bpm: 60 }, false);
    const context = await start();
    for (let k = 0; k < 20; k += 1) engine.tap(beatAt(k));
    run(10_000);
    expect(context.bufferSources).toHaveLength(0);
  });

  it.each([
    [7, 0],
    [8, 1],
    [15, 1],
    [16, 2],
    [30, 3],
  ])("combo %s plays layer level %s", (combo, level) => {
    expect(layerLevel(combo)).toBe(level);
  });
});

describe("pause, resume and finish", () => {
  it("pause failures and resume failures show their texts", async () => {
    const { engine, start } = setup();
    const context = await start();
    context.failSuspend = true;
    engine.pause(AUTO_PAUSE_TEXT);
    expect(engine.getView().pauseReason).toBe(AUTO_PAUSE_TEXT);
    await Promise.resolve();
    await Promise.resolve();
    expect(engine.getView().pauseReason).toBe(PAUSE_SUSPEND_FAILED_TEXT);
    engine.pause("again"); // already paused: nothing changes
    expect(engine.getView().pauseReason).toBe(PAUSE_SUSPEND_FAILED_TEXT);
    context.failResume = true;
    await engine.resume();
    expect(engine.getView()).toMatchObject({ paused: true, pauseReason: RESUME_FAILED_TEXT });
    context.failResume = false;
    await engine.resume();
    expect(engine.getView()).toMatchObject({ paused: false, pauseReason: "" });
  });

  it("a pause that arrives while resume awaits the audio takes effect", async () => {
    const { engine, start, world, onMissedBeat } = setup({ bpm: 60 });
    const context = await start();
    engine.pause();
    const release = context.holdResume();
    const resuming = engine.resume();
    world.advance(1000);
    engine.pause(AUTO_PAUSE_TEXT); // the window loses focus before the audio is back
    release();
    await resuming;
    expect(engine.getView()).toMatchObject({ paused: true, pauseReason: AUTO_PAUSE_TEXT });
    expect(context.state).toBe("suspended");
    world.advance(20_000);
    expect(onMissedBeat).not.toHaveBeenCalled();
    await engine.resume();
    expect(engine.getView()).toMatchObject({ paused: false, pauseReason: "" });
    expect(context.state).toBe("running");
    expect(totalPausedMs()).toBe(21_000); // one pause, from the first pause to the last resume
  });

  it("a resume that fails after a pause arrived keeps that pause's text", async () => {
    const { engine, start } = setup();
    const context = await start();
    engine.pause();
    const release = context.holdResume();
    const resuming = engine.resume();
    engine.pause(AUTO_PAUSE_TEXT);
    release(false);
    await resuming;
    expect(engine.getView()).toMatchObject({ paused: true, pauseReason: AUTO_PAUSE_TEXT });
  });

  it("counts every pause, and a pause still open when the run is ended from the pause dialog", async () => {
    const { engine, start, world, finish } = setup();
    await start();
    expect(totalPausedMs()).toBe(0);
    engine.pause();
    world.advance(2000);
    await engine.resume();
    engine.pause();
    world.advance(3000);
    engine.finishNow();
    expect(totalPausedMs()).toBe(5000);
    expect(finish).toHaveBeenCalledTimes(1);
    await engine.resume(); // nothing after the end
    expect(totalPausedMs()).toBe(5000);
    // A new engine starts from 0 again.
    setup();
    expect(totalPausedMs()).toBe(0);
  });

  it("finishNow suspends the audio and calls finish once, also after the end", async () => {
    const { engine, start, finish, run } = setup({ durationSeconds: 1, bpm: 60 });
    const context = await start();
    run(6000);
    expect(finish).toHaveBeenCalledTimes(1);
    engine.finishNow();
    engine.finishNow();
    expect(finish).toHaveBeenCalledTimes(1);

    const other = setup();
    const otherContext = await other.start();
    other.engine.finishNow();
    other.engine.finishNow();
    await Promise.resolve();
    expect(other.finish).toHaveBeenCalledTimes(1);
    expect(otherContext.state).toBe("suspended");
    expect(context.closed).toBe(false);
  });

  it.each([0, -60, Number.NaN, Number.POSITIVE_INFINITY])("a tempo of %s is refused before anything is scheduled", async (bpm) => {
    const { engine, world } = setup({ bpm });
    engine.prepare();
    await expect(engine.start()).resolves.toBeUndefined();
    expect(engine.runClock()).toBeNull();
    expect(world.frames.count).toBe(0);
    expect(world.context.resumeCalls).toBe(0);
    expect(world.context.sources).toHaveLength(0);
  });

  it("a context that will not resume starts nothing", async () => {
    const { engine, world } = setup();
    world.contextOptions = { failResume: true };
    await engine.start();
    expect(world.frames.count).toBe(0);
    expect(engine.runClock()).toBeNull();
    expect(world.context.oscillators).toHaveLength(0);
    expect(world.context.closed).toBe(true);
  });

  it("uses the context made during the countdown, and teardown stops every sound and closes it", async () => {
    const { engine, world } = setup({ durationSeconds: 5 });
    engine.prepare();
    engine.prepare();
    expect(world.contexts).toHaveLength(1);
    await engine.start();
    expect(world.contexts).toHaveLength(1);
    const context = world.context;
    engine.dispose();
    expect(context.sources.every((s) => s.stoppedEarly)).toBe(true);
    expect(context.closed).toBe(true);
    expect(world.frames.count).toBe(0);
  });

  it("a long run keeps every sound still to play, so that teardown stops them all", async () => {
    const { engine, start, run } = setup({ bpm: 240, durationSeconds: 300, soundMode: "bright" });
    const context = await start();
    run(30_000);
    engine.dispose();
    const pending = context.oscillators.filter((o) => o.stopTime! > context.currentTime);
    expect(pending.length).toBeGreaterThan(2000);
    expect(pending.every((o) => o.stoppedEarly)).toBe(true);
  });

  it("a restart while the engine is paused starts suspended", async () => {
    const { engine, start, world } = setup({ durationSeconds: 5 });
    await start();
    engine.pause();
    await engine.start();
    expect(world.contexts).toHaveLength(2);
    expect(world.contexts[0]!.closed).toBe(true);
    expect(world.context.state).toBe("suspended");
    await engine.resume();
    expect(world.context.state).toBe("running");
  });

  it("a run ended while it is still starting schedules nothing", async () => {
    const { engine, world, finish } = setup();
    const started = engine.start();
    engine.finishNow();
    await started;
    expect(finish).toHaveBeenCalledTimes(1);
    expect(engine.runClock()).toBeNull();
    expect(world.context.oscillators).toHaveLength(0);
  });

  it("a view that goes away while the run is starting leaves nothing running", async () => {
    const { engine, world } = setup();
    const started = engine.start();
    engine.dispose();
    await started;
    expect(engine.runClock()).toBeNull();
    expect(world.frames.count).toBe(0);
    expect(world.context.closed).toBe(true);
  });
});

describe("a sound output that stops answering", () => {
  afterEach(() => {
    resetAudioStall();
    vi.useRealTimers();
  });

  /** An unlimited run with two beats tapped, whose output then stops answering. */
  async function lose() {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const t = setup({ durationSeconds: 0 });
    const context = await t.start();
    t.run(2400);
    for (const k of [0, 1]) {
      t.run(t.beatAt(k) - t.world.now);
      t.engine.tap(t.world.now);
    }
    const calls = () => [context.suspendCalls, context.resumeCalls, context.closed];
    const before = calls();
    context.frozen = true;
    t.run(STALL_MS - 100);
    expect(t.engine.getView().paused).toBe(false);
    t.run(200);
    const trials = t.engine.getView().trials.length;
    expect(t.engine.getView().trials.filter((trial) => trial.inputSource === "keyboard")).toHaveLength(2);
    return { ...t, context, calls, before, trials };
  }

  it("pauses the run with a message, never speaks to the context again, and still finishes with what was played", async () => {
    const { engine, context, calls, before, trials, run, finish } = await lose();
    expect(engine.getView()).toMatchObject({ paused: true, pauseReason: OUTPUT_LOST_TEXT });
    run(5000);
    expect(engine.getView().trials).toHaveLength(trials);
    await engine.resume();
    expect(engine.getView()).toMatchObject({ paused: true, pauseReason: OUTPUT_NOT_BACK_TEXT });
    engine.finishNow();
    engine.dispose();
    expect(finish).toHaveBeenCalledTimes(1);
    expect(finish.mock.calls[0]![0]).toHaveLength(trials);
    expect(calls()).toEqual(before);
    // answering again later, the left context is closed
    context.frozen = false;
    run(100);
    vi.advanceTimersByTime(ABANDONED_CHECK_MS);
    expect(context.closed).toBe(true);
  });

  it("a run after the loss whose new context cannot start has the page loaded again in a new process, or says to reopen the application when that cannot be", async () => {
    const lost = await lose();
    lost.engine.finishNow();
    lost.engine.dispose();
    for (const restarts of [true, false]) {
      const world = new FakeWorld();
      world.contextOptions = { failResume: true };
      const restartForSound = vi.fn(async () => restarts);
      const engine = new BeatEngine(lost.settings, { ...world.deps(), restartForSound });
      await engine.start();
      expect(restartForSound).toHaveBeenCalledTimes(1);
      expect(engine.getView()).toMatchObject({ paused: true, pauseReason: restarts ? OUTPUT_RECONNECTING_TEXT : OUTPUT_NEEDS_RESTART_TEXT });
      expect(engine.runClock()).toBeNull();
      // the context that could not start is left alone
      expect(world.context.closed).toBe(false);
    }
  });

  it("going on again (a stopped server that continues), the pause is an ordinary one that the player can end", async () => {
    const { engine, context, run, beatAt, world } = await lose();
    context.frozen = false;
    run(100);
    vi.advanceTimersByTime(ABANDONED_CHECK_MS);
    await Promise.resolve();
    expect(context.state).toBe("suspended");
    await engine.resume();
    expect(engine.getView()).toMatchObject({ paused: false, pauseReason: "" });
    const next = Math.ceil(engine.getView().position) + 1;
    run(beatAt(next) - world.now);
    expect(engine.tap(world.now)?.index).toBe(next);
  });
});

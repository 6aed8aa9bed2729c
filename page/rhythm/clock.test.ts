import { describe, expect, it } from "vitest";
import {
  ballPosition,
  beforeLeadInHalf,
  leadInBeatTimes,
  leadInNumber,
  outputLatencySeconds,
  outputTimestamp,
  forgetDeviceDelays,
  heardDelayMs,
  setFallbackOutputLatencyMs,
  type ClockContext,
  type HeardStream,
} from "./clock";
import * as clock from "./clock";
import { audioSeconds, pageMs, type PageMs } from "../wexel/clocks";

// The cases give the times of both clocks as plain numbers.
const page = (now?: number) => (now === undefined ? undefined : pageMs(now));
const audioTimeAt = (context: ClockContext, at: number, now?: number): number => clock.audioTimeAt(context, pageMs(at), page(now));
const performanceTimeAt = (context: ClockContext, time: number, now?: number): number => clock.performanceTimeAt(context, audioSeconds(time), page(now));
const observeAudioClock = (context: ClockContext, now: number) => clock.observeAudioClock(context, pageMs(now));
const markBeatSound = (context: ClockContext, time: number) => clock.markBeatSound(context, audioSeconds(time));
const heardBeatAt = (context: ClockContext, time: number) => clock.heardBeatAt(context, audioSeconds(time));
const takeHeardOnsets = (streams: readonly HeardStream[], now?: number) => clock.takeHeardOnsets(streams, page(now));

/** What the shell heard of one stream (`stream` 7 on the sink "spk" unless said). */
const heardOn = (onsets: readonly number[], stream = 7, sink = "spk"): HeardStream => ({ stream, sink, onsets: onsets as PageMs[] });

/**
 * A context whose clock reads as a web view's does: the audio heard at page time p is
 * (p + 3000) / 1000 s, while `currentTime` is rendered 15 ms ahead of that right after a
 * render and lags that by up to 20 ms when no block was rendered for a while; now and then
 * a reading is far off (60 ms).
 */
function steppingContext() {
  const TRUE_OFFSET_MS = 3000;
  const context = { currentTime: 0, state: "running" as string, baseLatency: 0, outputLatency: 0.015 };
  const errors = [-12, 0, -4, -3, -8, -20, 0, -15, -1, -6, 0, -9, -17, 0, -2, -11, 0, -5, -13, 0, -7];
  const strays = new Map([[40, 60], [90, 55]]);
  const readAt = (p: number, error: number) => {
    context.currentTime = (p + TRUE_OFFSET_MS + 15 + error) / 1000;
  };
  const heard = (p: number) => (p + TRUE_OFFSET_MS) / 1000;
  const frames = (from: number, to: number) => {
    for (let p = from, i = 0; p < to; p += 16.7, i += 1) {
      readAt(p, strays.get(i) ?? errors[i % errors.length]!);
      observeAudioClock(context, p);
    }
  };
  return { context, readAt, heard, frames };
}

describe("audio clock", () => {
  it.each<[string, ClockContext, number]>([
    ["both latencies", { currentTime: 5, baseLatency: 0.01, outputLatency: 0.03 }, 0.04],
    ["no outputLatency (WebKit)", { currentTime: 5, baseLatency: 0.01 }, 0.01],
    ["neither", { currentTime: 5 }, 0],
    ["NaN and Infinity count as 0", { currentTime: 5, baseLatency: NaN, outputLatency: Infinity }, 0],
  ])("outputLatencySeconds: %s", (_, context, expected) => {
    expect(outputLatencySeconds(context)).toBeCloseTo(expected, 12);
  });

  it.each<[string, ClockContext["getOutputTimestamp"], boolean]>([
    ["usable", () => ({ contextTime: 2, performanceTime: 1500 }), true],
    ["zero performance time (not yet playing)", () => ({ contextTime: 0, performanceTime: 0 }), false],
    ["missing fields", () => ({}), false],
    ["non-finite context time", () => ({ contextTime: NaN, performanceTime: 10 }), false],
    ["throws", () => { throw new Error("nope"); }, false],
    ["not provided", undefined, false],
  ])("outputTimestamp: %s", (_, getOutputTimestamp, usable) => {
    const context: ClockContext = { currentTime: 1, ...(getOutputTimestamp ? { getOutputTimestamp } : {}) };
    expect(outputTimestamp(context) !== undefined).toBe(usable);
  });

  it("maps both ways through a plausible output timestamp", () => {
    const context: ClockContext = {
      currentTime: 2.1,
      getOutputTimestamp: () => ({ contextTime: 2, performanceTime: 1500 }),
    };
    expect(audioTimeAt(context, 2500, 1600)).toBeCloseTo(3, 12);
    expect(performanceTimeAt(context, 3, 1600)).toBeCloseTo(2500, 9);
  });

  // Current time 10 s, no latency: without a usable stamp, 10 s is heard at now = 5000 ms.
  it.each<[string, number, number, number]>([
    // stamp context time, stamp performance time, now
    ["performance time ahead of the page clock", 9.95, 5000 + 9950, 5000],
    ["older than 250 ms", 9.5, 4700, 5000],
    ["context time ahead of the current time", 10.2, 4990, 5000],
  ])("ignores an implausible stamp: %s", (_, contextTime, performanceTime, now) => {
    const context: ClockContext = { currentTime: 10, getOutputTimestamp: () => ({ contextTime, performanceTime }) };
    expect(audioTimeAt(context, now, now)).toBeCloseTo(10, 12);
    expect(performanceTimeAt(context, 10.5, now)).toBeCloseTo(now + 500, 9);
  });

  it("without a timestamp uses the current time less the output latency", () => {
    const context: ClockContext = { currentTime: 10, baseLatency: 0.02, outputLatency: 0.08 };
    // Heard now: 9.9 s; 200 ms before now: 9.7 s.
    expect(audioTimeAt(context, 800, 1000)).toBeCloseTo(9.7, 12);
    expect(performanceTimeAt(context, 9.7, 1000)).toBeCloseTo(800, 9);
    expect(performanceTimeAt(context, audioTimeAt(context, 4321, 5000), 5000)).toBeCloseTo(4321, 9);
  });

  it("never yields NaN when the web view reports no latency figures", () => {
    const context = { currentTime: 3, baseLatency: undefined, outputLatency: undefined } as ClockContext;
    expect(audioTimeAt(context, 1000, 1000)).toBe(3);
    expect(performanceTimeAt(context, 3, 1000)).toBe(1000);
  });
});

describe("the mapping between the page clock and the heard audio", () => {
  it("places taps and beats by the frames' readings, whatever the clock reads at the tap", () => {
    const { context, readAt, heard, frames } = steppingContext();
    frames(0, 2000);
    for (const [tapAt, readingError] of [[1990, 0], [1995, 60], [1999, -40]] as const) {
      readAt(2000, readingError); // read in the key handler, far off
      expect(Math.abs(audioTimeAt(context, tapAt, 2000) - heard(tapAt)) * 1000).toBeLessThan(2);
    }
    // Beats a beat apart on the audio clock are a beat apart on the page clock.
    const beats = [3.5, 4.6111, 5.7222].map((t) => performanceTimeAt(context, t, 2000));
    expect(beats[1]! - beats[0]!).toBeCloseTo(1111.1, 1);
    expect(beats[2]! - beats[1]!).toBeCloseTo(1111.1, 1);
    expect(Math.abs(beats[0]! - 500)).toBeLessThan(2);
  });

  it("moves to where the beat sounds are heard, once enough onsets agree", () => {
    const { context, heard, frames } = steppingContext();
    frames(0, 2000);
    // Four beat sounds, marked as they are scheduled; the shell hears each 37 ms later than
    // the clocks place it, besides a hit sound and a stray onset.
    const beats = [2.1, 2.4, 2.7, 3.0];
    for (const time of beats) markBeatSound(context, time);
    const placed = beats.map((time) => performanceTimeAt(context, time, 2000));
    takeHeardOnsets([heardOn([...placed.slice(0, 2).map((at) => at + 37), placed[1]! + 160])], 3100);
    expect(performanceTimeAt(context, 2.1, 2000)).toBeCloseTo(placed[0]!, 6); // two agree: not yet
    takeHeardOnsets([heardOn([...placed.map((at) => at + 37 + (Math.random() - 0.5)), placed[1]! + 160, placed[2]! - 50])], 3100);
    expect(performanceTimeAt(context, 2.1, 2000) - placed[0]!).toBeCloseTo(37, 0);
    expect((audioTimeAt(context, 1990, 2000) - heard(1990)) * 1000).toBeCloseTo(-37, 0);
    // Onsets that show nothing (no beat sound heard) leave it where it was.
    takeHeardOnsets([heardOn([])], 3100);
    expect(performanceTimeAt(context, 2.1, 2000) - placed[0]!).toBeCloseTo(37, 0);
  });

  it("takes the delay from the stream that plays the beats, never from another one's sounds a steady distance after them", () => {
    forgetDeviceDelays();
    const { context, frames } = steppingContext();
    frames(0, 2000);
    const beats = [1.0, 1.5, 2.0, 2.5, 3.0, 3.5];
    for (const time of beats) markBeatSound(context, time);
    const placed = beats.map((time) => performanceTimeAt(context, time, 2000));
    // The run's own stream (the count-in and first beats) heard 12 ms after the clocks place
    // them; then a newer stream opens (a game's hit sounds, each tap 30 ms late; a fanfare),
    // its sounds following every beat at one distance, louder and more of them.
    takeHeardOnsets([heardOn(placed.slice(0, 3).map((at) => at + 12), 20)], 2000);
    const hits = placed.map((at) => at + 12 + 30 + 4);
    takeHeardOnsets([heardOn(placed.slice(0, 4).map((at) => at + 12), 20), heardOn([...hits, hits[5]! + 70], 23)], 2000);
    expect(performanceTimeAt(context, 1.0, 2000) - placed[0]!).toBeCloseTo(12, 0);
    // The beat stream falls quiet (its volume turned down): its delay stays, the hits still count for nothing.
    takeHeardOnsets([heardOn([], 20), heardOn(hits, 23)], 2000);
    expect(performanceTimeAt(context, 1.0, 2000) - placed[0]!).toBeCloseTo(12, 0);
    // Found afresh when the run's stream has ended and another one plays the beats.
    takeHeardOnsets([heardOn(hits, 23), heardOn(placed.map((at) => at + 9), 31)], 2000);
    expect(performanceTimeAt(context, 1.0, 2000) - placed[0]!).toBeCloseTo(9, 0);
  });

  it("gives each beat where its own sound was heard, also one played off the steady beat", () => {
    const { context, frames } = steppingContext();
    frames(0, 2000);
    const beats = [1.0, 1.5, 2.0, 2.5, 3.0];
    for (const time of beats) markBeatSound(context, time);
    const placed = beats.map((time) => performanceTimeAt(context, time, 2000));
    // Heard 20 ms after the clocks place them; the third click played 40 ms late by a busy
    // web view; the last one not heard at all.
    const onsets = [placed[0]! + 20, placed[1]! + 20.4, placed[2]! + 60, placed[3]! + 19.8];
    takeHeardOnsets([heardOn(onsets)], 2000);
    expect(beats.map((time) => heardBeatAt(context, time))).toEqual([...onsets, undefined]);
  });

  it("keeps the delay last heard on the device for a run on which nothing is heard", () => {
    forgetDeviceDelays();
    const first = steppingContext();
    first.frames(0, 2000);
    const beats = [1.0, 1.5, 2.0, 2.5];
    for (const time of beats) markBeatSound(first.context, time);
    const placed = beats.map((time) => performanceTimeAt(first.context, time, 2000));
    takeHeardOnsets([heardOn(placed.map((at) => at + 18), 4, "card")], 2000);
    // The next run plays too quietly to be heard: its beats are placed by the delay heard on
    // the same device, not by the web view's clock alone.
    const second = steppingContext();
    second.frames(0, 2000);
    for (const time of beats) markBeatSound(second.context, time);
    const raw = performanceTimeAt(second.context, 1.0, 2000);
    takeHeardOnsets([heardOn([], 9, "card")], 2000);
    expect(performanceTimeAt(second.context, 1.0, 2000) - raw).toBeCloseTo(18, 6);
    // Another device knows nothing of it.
    const third = steppingContext();
    third.frames(0, 2000);
    for (const time of beats) markBeatSound(third.context, time);
    const rawThird = performanceTimeAt(third.context, 1.0, 2000);
    takeHeardOnsets([heardOn([], 12, "usb")], 2000);
    expect(performanceTimeAt(third.context, 1.0, 2000)).toBeCloseTo(rawThird, 6);
  });

  it.each([
    { name: "one steady delay among scattered sounds", marks: [0, 300, 600, 900], onsets: [41, 141, 342, 640, 700, 941], expected: 41 },
    { name: "too few agree", marks: [0, 300, 600], onsets: [41, 342, 660], expected: undefined },
    { name: "a sound early of its mark", marks: [0, 300, 600], onsets: [-20, 281, 579], expected: -20 },
    { name: "beats closer than the window: the group nearest the last delay", marks: [0, 200, 400, 600], onsets: [230, 430, 630], previous: 25, expected: 30 },
  ])("heard delay: $name", ({ marks, onsets, previous, expected }) => {
    const delay = heardDelayMs(marks, onsets, previous);
    if (expected === undefined) expect(delay).toBeUndefined();
    else expect(delay).toBeCloseTo(expected, 0);
  });

  it("starts afresh after a pause, during which the audio clock stood still", () => {
    const { context, heard, frames } = steppingContext();
    frames(0, 1000);
    context.state = "suspended";
    observeAudioClock(context, 1100);
    context.state = "running";
    // 5 s later the audio resumes from where it stopped: its offset is 5 s smaller.
    const resumedAt = 6100;
    context.currentTime = (resumedAt + 3000 - 5000 + 15) / 1000;
    expect(audioTimeAt(context, resumedAt, resumedAt)).toBeCloseTo(heard(resumedAt) - 5, 2);
  });

  it("takes the sound server's output latency where the web view reports none", () => {
    const context: ClockContext = { currentTime: 10, baseLatency: 0.003, outputLatency: 0 };
    setFallbackOutputLatencyMs(12);
    try {
      expect(outputLatencySeconds(context)).toBeCloseTo(0.015, 9);
      expect(outputLatencySeconds({ ...context, outputLatency: 0.02 })).toBeCloseTo(0.023, 9);
      setFallbackOutputLatencyMs(900); // out of range: not a latency
      expect(outputLatencySeconds(context)).toBeCloseTo(0.003, 9);
    } finally {
      setFallbackOutputLatencyMs(0);
    }
  });
});

describe("lead-in and ball", () => {
  it("places the count-in before beat 0, earliest first", () => {
    expect(leadInBeatTimes(2.3, 0.5)).toEqual([0.8, 1.3, 1.8].map((t) => expect.closeTo(t, 12)));
    expect(leadInBeatTimes(10, 1, 2)).toEqual([8, 9]);
  });

  it.each([
    [-3, 3],
    [-2.5, 3],
    [-2.4, 3],
    [-2, 2],
    [-0.2, 1],
    [-0.1, 1],
    [0, 0],
    [0.5, 0],
    [-3.5, 0],
    [NaN, 0],
    [-Infinity, 0],
  ])("leadInNumber(%s) = %s", (position, expected) => {
    expect(leadInNumber(position)).toBe(expected);
  });

  it.each([
    [0, 50],
    [0.25, 75],
    [0.5, 0],
    [-0.25, 25],
    [3, 50],
    [-2.75, 75],
  ])("ballPosition(%s) = %s", (position, expected) => {
    expect(ballPosition(position)).toBeCloseTo(expected, 9);
  });

  it.each([
    [-0.6, true],
    [-0.5, false],
    [-0.4, false],
  ])("beforeLeadInHalf(%s) = %s", (position, expected) => {
    expect(beforeLeadInHalf(position)).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import {
  audioTimeAt,
  ballPosition,
  beforeLeadInHalf,
  leadInBeatTimes,
  leadInNumber,
  outputLatencySeconds,
  outputTimestamp,
  performanceTimeAt,
  type ClockContext,
} from "./clock";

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

import { describe, expect, it } from "vitest";
import { beatCount } from "./beatCounter";
import { feedbackDetail, feedbackError, feedbackTitle, meterPosition } from "./hitFeedback";
import { timingKind } from "./timing";

describe("beat counter", () => {
  it.each([
    [7.9, 4.4, { unlimited: false, total: 4, done: 4, left: 0, percent: 100 }],
    [2.5, 10, { unlimited: false, total: 10, done: 2, left: 8, percent: 20 }],
    [-3, 0.2, { unlimited: false, total: 1, done: 0, left: 1, percent: 0 }],
    [5.7, undefined, { unlimited: true, done: 5 }],
    [-1, Infinity, { unlimited: true, done: 0 }],
  ])("done %s of %s", (done, total, expected) => expect(beatCount(done, total)).toEqual(expected));
});

describe("hit feedback", () => {
  it.each([
    ["PERFECT · +12 ms · ×3", 12, "完美"],
    ["PERFECT · -8 ms", -8, "完美"],
    ["早了 35 ms", -35, "早了"],
    ["晚了 40 ms", 40, "晚了"],
    ["明显过晚 · 200 ms", 200, "明显过晚"],
    ["明显过早 · 120 ms", -120, "明显过早"],
    ["漏拍 · 连击中断", null, "漏拍"],
    ["对准", null, "对准"],
    ["偏左侧 20ms", -20, "偏左侧"],
  ])("%s", (text, error, title) => {
    expect(feedbackError(text)).toBe(error);
    expect(feedbackTitle(text)).toBe(title);
  });

  it.each([
    ["PERFECT · +12 ms · ×3", "+12 ms · ×3"],
    ["早了 40 ms", "40 ms"],
    ["明显过早 · 95 ms", "95 ms"],
    ["对准", ""],
  ])("second line of %s", (text, detail) => expect(feedbackDetail(text)).toBe(detail));

  it("places the meter marker", () => {
    expect(meterPosition(-35)).toBeCloseTo(39.27, 2);
    expect(meterPosition(200)).toBe(96);
    expect(meterPosition(-1000)).toBe(4);
    expect(meterPosition(0)).toBe(50);
  });

  it("names the kind of a timing error", () => {
    expect([-1, 0, 3].map(timingKind)).toEqual(["early", "onTime", "late"]);
  });
});

import { describe, expect, it } from "vitest";
import { perfectWindowMs } from "../../rhythm/judging";
import { drumHitText, drumScore, phraseMark, stageName, stickHeight, strikeDecay, strikeSide } from "./drumRules";

describe("drum rules", () => {
  it("scores the trials by their error", () => {
    const trials = [20, -60, 100, 200].map((timingErrorMs) => ({ timingErrorMs }));
    expect(drumScore(trials, perfectWindowMs(3))).toBe(210);
    expect(drumScore(trials.slice(0, 2), perfectWindowMs(1))).toBe(200);
    // A missed beat carries half an interval (250 ms at 120 bpm): no points.
    expect(drumScore([{ timingErrorMs: 250 }], perfectWindowMs(1))).toBe(0);
    expect(drumScore([{ timingErrorMs: 80 }, { timingErrorMs: -150 }, { timingErrorMs: 151 }], 30)).toBe(110);
  });

  it.each([
    [0, "木鼓练习"],
    [1, "木鼓练习"],
    [8, "木鼓练习"],
    [9, "光影合奏"],
    [16, "光影合奏"],
    [17, "暮色鼓阵"],
    [24, "暮色鼓阵"],
    [25, "木鼓练习"],
  ])("beat %i is on the stage %s", (beat, name) => expect(stageName(beat)).toBe(name));

  it("lights the phrase mark of the beat", () => {
    expect([1, 2, 3, 4, 5, 0].map(phraseMark)).toEqual([0, 1, 2, 3, 0, 3]);
  });

  it("alternates the sticks, right first, and brings the striking one down", () => {
    expect([1, 2, 3, 4].map(strikeSide)).toEqual(["right", "left", "right", "left"]);
    expect(stickHeight(0, true, 0)).toBeCloseTo(0.025);
    expect(stickHeight(0, true, 115)).toBeCloseTo(0.025 + (1 - Math.exp(-1)) * 0.8);
    expect(stickHeight(0.5, true, 500)).toBeCloseTo(0.92);
    expect(stickHeight(0, false, 0)).toBeCloseTo(0.3);
    expect(strikeDecay(421)).toBe(0);
  });

  it.each([
    [{ kind: "perfect", error: 8, combo: 2 }, "正中鼓点 · +8 ms · 连击 2"],
    [{ kind: "perfect", error: 0, combo: 1 }, "正中鼓点 · 0 ms"],
    [{ kind: "early", error: -60, combo: 1 }, "早了 60 ms"],
    [{ kind: "far", error: -120, combo: 0 }, "明显早了 120 ms"],
    [{ kind: "late", error: 70, combo: 4 }, "晚了 70 ms · 连击 4"],
    [{ kind: "far", error: 140, combo: 0 }, "明显晚了 140 ms"],
    [{ kind: "miss", error: 200, combo: 0 }, "晚了 200 ms"],
  ] as const)("feedback %o", (hit, text) => expect(drumHitText(hit)).toBe(text));
});

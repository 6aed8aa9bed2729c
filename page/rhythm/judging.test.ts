import { describe, expect, it } from "vitest";
import {
  comboTier,
  correctWindowMs,
  countsForCombo,
  isHit,
  judgeTiming,
  perfectWindowMs,
  reachedMilestone,
  type Grade,
} from "./judging";

describe("timing windows and grades", () => {
  it.each([
    [0, 80, 150],
    [1, 80, 150],
    [2, 50, 110],
    [3, 30, 80],
    [7, 30, 80],
  ])("level %s: perfect %s ms, correct %s ms", (level, perfect, correct) => {
    expect(perfectWindowMs(level)).toBe(perfect);
    expect(correctWindowMs(level)).toBe(correct);
  });

  it.each<[number, number, Grade, boolean]>([
    [2, -65, "early", true],
    [2, -95, "far", true],
    [2, 120, "far", false],
    [2, 50, "perfect", true],
    [2, 80, "late", true],
    [3, 40, "late", true],
    [3, -85, "far", false],
    [1, -75, "perfect", true],
    [1, 80, "perfect", true],
    [1, 81, "far", true],
    [1, 150, "far", true],
    [1, -151, "miss", false],
  ])("level %s, error %s ms: %s (correct %s)", (level, error, grade, correct) => {
    expect(judgeTiming(error, perfectWindowMs(level))).toBe(grade);
    expect(Math.abs(error) <= correctWindowMs(level)).toBe(correct);
  });

  it("level 1 never grades early or late", () => {
    for (let e = -150; e <= 150; e += 1) expect(["perfect", "far"]).toContain(judgeTiming(e, perfectWindowMs(1)));
  });

  it.each<[Grade, boolean, boolean, boolean]>([
    ["perfect", true, true, true],
    ["late", true, true, false],
    ["far", true, true, false],
    ["miss", false, false, false],
  ])("%s: hit %s, combo %s, perfect-only combo %s", (grade, hit, combo, perfectOnly) => {
    expect(isHit(grade)).toBe(hit);
    expect(countsForCombo(grade)).toBe(combo);
    expect(countsForCombo(grade, true)).toBe(perfectOnly);
  });

  it.each([
    [0, "plain"],
    [4, "plain"],
    [5, "yellow"],
    [10, "gold"],
    [20, "orange"],
    [30, "red"],
    [49, "red"],
    [50, "rainbow"],
  ])("comboTier(%s) = %s", (combo, tier) => {
    expect(comboTier(combo)).toBe(tier);
  });

  it.each([
    [9, 10, 10],
    [10, 11, null],
    [0, 10, 10],
    [12, 0, null],
    [12, 10, null],
    [49, 50, 50],
    [99, 100, 100],
    [14, 15, null],
  ])("milestone from %s to %s: %s", (last, combo, expected) => {
    expect(reachedMilestone(last, combo)).toBe(expected);
  });
});

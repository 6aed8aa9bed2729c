import { describe, expect, it } from "vitest";
import { beatHitFeedback, beatVanishFeedback } from "./feedback";
import { ScreenTapGate } from "./screenTap";
import { cycleOf, endsCycle, isSilentBeat, phaseSummary, vanishCycle } from "./vanish";

describe("beat-vanish cycle", () => {
  it.each([
    [0, { sync: 8, silent: 4 }],
    [1, { sync: 8, silent: 4 }],
    [2, { sync: 8, silent: 8 }],
    [3, { sync: 6, silent: 12 }],
    [4, { sync: 6, silent: 12 }],
  ])("level %i", (level, cycle) => expect(vanishCycle(level)).toEqual(cycle));

  it("at level 2 beats 8 to 15 and 24 to 31 are silent", () => {
    const silent = Array.from({ length: 40 }, (_, i) => i).filter((i) => isSilentBeat(i, 2));
    expect(silent).toEqual([8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31]);
    expect([15, 31, 14, 16].map((i) => endsCycle(i, 2))).toEqual([true, true, false, false]);
    expect([0, 15, 16, 31].map((i) => cycleOf(i, 2))).toEqual([0, 0, 1, 1]);
  });
});

describe("phase summary", () => {
  const trial = (error: number | null, correct = true) => ({
    correct,
    inputSource: error === null ? "none" : "screen",
    timingErrorMs: error ?? 300,
  });

  it.each([
    ["steady and good", [trial(10), trial(-10), trial(5), trial(0)], "4/4 在拍上 · 节奏很稳", true, "steady"],
    ["drifting early", [trial(20), trial(10), trial(-30), trial(-40)], "4/4 在拍上 · 越拍越快", false, "faster"],
    ["drifting late", [trial(-20), trial(0), trial(30), trial(40)], "4/4 在拍上 · 越拍越慢", false, "slower"],
    ["steady but few hits", [trial(0), trial(0, false), trial(null, false), trial(null, false)], "1/4 在拍上 · 节奏很稳", false, "steady"],
    ["one tap: no drift", [trial(-200, false), trial(null, false)], "0/2 在拍上 · 节奏很稳", false, "steady"],
  ])("%s", (_name, trials, text, good, tendency) => {
    const summary = phaseSummary(trials);
    expect(summary.text).toBe(text);
    expect(summary.good).toBe(good);
    expect(summary.tendency).toBe(tendency);
  });

  it("needs 70 % rounded up to be good", () => {
    const seven = [...Array(7)].map(() => trial(0)).concat([...Array(3)].map(() => trial(0, false)));
    expect(phaseSummary(seven).good).toBe(true);
    const six = [...Array(6)].map(() => trial(0)).concat([...Array(4)].map(() => trial(0, false)));
    expect(phaseSummary(six).good).toBe(false);
  });
});

describe("feedback texts", () => {
  it.each([
    [{ kind: "perfect", error: 12, combo: 3 }, "PERFECT · +12 ms · ×3", "perfect"],
    [{ kind: "perfect", error: -4, combo: 1 }, "PERFECT · -4 ms", "perfect"],
    [{ kind: "perfect", error: 0, combo: 0 }, "PERFECT · 0 ms", "perfect"],
    [{ kind: "early", error: -65, combo: 2 }, "早了 65 ms", "early"],
    [{ kind: "late", error: 70, combo: 2 }, "晚了 70 ms", "late"],
    [{ kind: "far", error: -95, combo: 0 }, "明显过早 · 95 ms", "far"],
    [{ kind: "far", error: 120, combo: 0 }, "明显过晚 · 120 ms", "far"],
    [{ kind: "miss", error: 300, combo: 0 }, "MISS", "miss"],
  ] as const)("beat-hit %j", (hit, text, tone) => expect(beatHitFeedback(hit)).toEqual({ text, tone }));

  it.each([
    [{ kind: "perfect", error: 12 }, "对准"],
    [{ kind: "early", error: -65 }, "早了 65 ms"],
    [{ kind: "late", error: 70 }, "晚了 70 ms"],
    [{ kind: "far", error: -95 }, "明显过早"],
    [{ kind: "miss", error: 300 }, "明显过晚"],
  ] as const)("beat-vanish %j", (hit, text) => expect(beatVanishFeedback(hit).text).toBe(text));
});

describe("screen taps", () => {
  it("taps once per pointer press and once per keyboard activation", () => {
    const gate = new ScreenTapGate();
    // primary press, then its click
    expect(gate.pointerDown(0)).toBe(true);
    expect(gate.click(1)).toBe(false);
    // keyboard activation
    expect(gate.click(0)).toBe(true);
    // secondary button: no tap, and its click is not one either only if it comes as a click (it does not for right buttons)
    expect(gate.pointerDown(2)).toBe(false);
    // a press that never became a click does not eat a later keyboard activation
    expect(gate.pointerDown(0)).toBe(true);
    expect(gate.click(0)).toBe(true);
    // a non-primary pointer (second finger)
    expect(gate.pointerDown(0, false)).toBe(false);
  });
});

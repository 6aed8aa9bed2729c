import { describe, expect, it } from "vitest";
import {
  DEFAULT_DUAL_CONFIG,
  buildDualTargets,
  cycleAt,
  dualPatternForCycle,
  dualPatternGrid,
  guidedReviewMessage,
  guidedStageBeats,
  guidedTrials,
  normalizeDualConfig,
  type DualRhythmConfig,
  type ReviewEvent,
} from "./patterns";

const config = (fields: Partial<DualRhythmConfig>): DualRhythmConfig => ({ ...DEFAULT_DUAL_CONFIG, ...fields });
const beatsOf = (targets: { hand: string; beatIndex: number }[], hand: string) =>
  targets.filter((t) => t.hand === hand).map((t) => t.beatIndex);

describe("two-hand targets", () => {
  it.each([0, -4, Number.NaN, "8" as unknown as number])("gives no notes for %s beats", (total) => {
    expect(buildDualTargets(DEFAULT_DUAL_CONFIG, total)).toEqual([]);
  });

  it("lays quarter against eighth notes on exact positions, left first at each whole beat", () => {
    const targets = buildDualTargets(config({ mode: "notation", leftNote: "quarter", rightNote: "eighth" }), 8);
    expect(beatsOf(targets, "left")).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(beatsOf(targets, "right")).toEqual(Array.from({ length: 16 }, (_, i) => i / 2));
    for (let beat = 0; beat < 8; beat += 1) {
      const at = targets.filter((t) => t.beatIndex === beat);
      expect(at.map((t) => t.hand)).toEqual(["left", "right"]);
    }
    expect(targets[1]).toMatchObject({ id: "dual-notation-0-0-right", cycleIndex: 0, cycleBeat: 0, patternId: "notation" });
  });

  it("keeps triplets exact and cuts the last cycle before the total", () => {
    const targets = buildDualTargets(config({ mode: "notation", leftNote: "eighthTriplet", rightNote: "sixteenth" }), 6);
    expect(Math.max(...targets.map((t) => t.beatIndex))).toBeLessThan(6);
    expect(beatsOf(targets, "left")).toContain(5 + 2 / 3);
    expect(beatsOf(targets, "left")).toHaveLength(18);
    expect(beatsOf(targets, "right").slice(-1)[0]).toBe(5.75);
  });

  it("normalises a custom cycle and stops at a fractional total's last whole beat", () => {
    expect(normalizeDualConfig(config({ mode: "custom", cycleBeats: 12, leftHits: 0, rightHits: 3.4 }))).toMatchObject({
      cycleBeats: 8,
      leftHits: 1,
      rightHits: 3,
      practiceMode: "guided",
    });
    expect(normalizeDualConfig(config({ practiceMode: "whatever" })).practiceMode).toBe("free");
    const preset = buildDualTargets(config({ mode: "preset", presetId: "sameFour" }), 7.5);
    expect(Math.max(...preset.map((t) => t.beatIndex))).toBe(6);
    expect(preset[0]).toMatchObject({ id: "dual-0-0-left", patternId: "sameFour" });
  });

  it("cycles the mixed mode through four presets, the last one cut short", () => {
    const targets = buildDualTargets(config({ mode: "mixed" }), 16);
    const cycles = [...new Set(targets.map((t) => `${t.cycleIndex}:${t.patternId}`))];
    expect(cycles).toEqual(["0:leftFourRightTwo", "1:leftTwoRightFour", "2:leftThreeRightTwo", "3:leftTwoRightThree"]);
    expect(targets.filter((t) => t.cycleIndex === 2).map((t) => `${t.beatIndex}${t.hand[0]}`)).toEqual([
      "8l", "8r", "10l", "11r", "12l",
    ]);
    expect(targets.filter((t) => t.cycleIndex === 3).map((t) => t.beatIndex)).toEqual([14, 14]);
    expect(dualPatternForCycle(config({ mode: "mixed" }), 4).id).toBe("leftFourRightTwo");
    expect([0, 3.9, 4, 8, 13.9, 14, 20, 34].map((p) => cycleAt(config({ mode: "mixed" }), p))).toEqual([0, 0, 1, 2, 2, 3, 4, 7]);
    expect(cycleAt(config({ mode: "preset", presetId: "leftThreeRightTwo" }), 13)).toBe(2);
    expect(dualPatternForCycle(config({ mode: "preset", presetId: "nope" }), 0).id).toBe("leftFourRightTwo");
  });
});

describe("guided stages and the explainer grid", () => {
  it.each([
    [DEFAULT_DUAL_CONFIG, 4, 8],
    [config({ mode: "preset", presetId: "leftThreeRightTwo" }), 6, 12],
    [config({ mode: "mixed" }), 4, 8],
  ])("stage lengths %#", (c, demo, other) => {
    expect(guidedStageBeats(c, "demo")).toBe(demo);
    expect(guidedStageBeats(c, "left")).toBe(other);
    expect(guidedStageBeats(c, "both")).toBe(other);
  });

  it("keeps the events of practising hands only", () => {
    const events = [
      { hand: "left", guidanceStage: "left" },
      { hand: "right", guidanceStage: "left" },
      { hand: "right", guidanceStage: "both" },
      { hand: "left" },
      { hand: "left", guidanceStage: "demo" },
    ];
    expect(guidedTrials(events)).toEqual([events[0], events[2]]);
  });

  it.each([
    ["quarter", "sixteenth", "LR R R R"],
    ["quarter", "eighth", "LR R"],
    ["eighthTriplet", "eighth", "LR - L R L -"],
  ] as const)("%s against %s", (leftNote, rightNote, cells) => {
    const grid = dualPatternGrid(config({ mode: "notation", leftNote, rightNote }));
    expect(grid.map((c) => c.map((h) => h[0]!.toUpperCase()).join("") || "-").join(" ")).toBe(cells);
  });

  it("draws one cell per beat of a preset cycle", () => {
    expect(dualPatternGrid(config({ mode: "preset", presetId: "leftThreeRightTwo" }))).toEqual([
      ["left", "right"], [], ["left"], ["right"], ["left"], [],
    ]);
  });
});

describe("review sentence", () => {
  const tap = (hand: "left" | "right", error: number, more: Partial<ReviewEvent> = {}): ReviewEvent => ({
    hand, inputSource: "screen", timingErrorMs: error, guidanceStage: "both", ...more,
  });
  const miss = (hand: "left" | "right"): ReviewEvent => ({ hand, inputSource: "none", timingErrorMs: 100, guidanceStage: "both" });
  const extra = (hand: "left" | "right"): ReviewEvent => tap(hand, 0, { extraTap: true });

  it.each<[string, ReviewEvent[], string]>([
    ["no taps, only misses", [miss("left"), miss("right")], "这轮还没拍击，下一轮跟着手掌抬起、落下试一试。"],
    ["three early of four on the left", [tap("left", -80), tap("left", -70), tap("left", -60), tap("left", 0)], "左手拍得偏早，下一轮等手掌落到横线再拍。"],
    ["late right hand", [tap("right", 90), tap("right", 70), tap("left", 0)], "右手拍得偏晚，下一轮提前看好要拍的手。"],
    ["misses of both hands", [miss("left"), miss("right"), tap("left", 0)], "两只手有几下没跟上，下一轮先看手掌抬起，落下时跟着拍。"],
    ["misses mostly right", [miss("right"), miss("right"), miss("left"), tap("left", 0), tap("right", 0)], "右手有几下没跟上，下一轮先看手掌抬起，落下时跟着拍。"],
    ["extras of the left", [extra("left"), tap("left", 0), tap("right", 0)], "左手多拍了，下一轮只在手掌落到横线时拍。"],
    ["one miss in many", [miss("left"), ...Array.from({ length: 6 }, () => tap("right", 0))], "有几下没跟上，下一轮留意手掌落到横线的时刻。"],
    ["all on time", [tap("left", 10), tap("right", -20), tap("left", 50)], "这轮跟得很好，可以再练一轮或进入下一步。"],
    ["inactive hand ignored", [tap("right", 0, { guidanceStage: "left", extraTap: true }), tap("left", 0, { guidanceStage: "left" })], "这轮跟得很好，可以再练一轮或进入下一步。"],
    ["tendency outweighs extras", [extra("left"), tap("right", -90), tap("right", -90), tap("right", -90)], "右手拍得偏早，下一轮等手掌落到横线再拍。"],
  ])("%s", (_name, events, sentence) => {
    expect(guidedReviewMessage(events)).toBe(sentence);
  });
});

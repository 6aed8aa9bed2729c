// Configuration (normalisation, presets, stored settings, validation), round goal and summary.
import { afterEach, describe, expect, it } from "vitest";
import {
  COLOR_SETTINGS_KEY,
  colorGoal,
  colorPreset,
  colorSummary,
  defaultColorConfig,
  loadColorSettings,
  normalizeColorConfig,
  saveColorSettings,
  validateColorSettings,
  type ColorConfig,
  type ColorTrial,
} from "./index";

class MemoryStorage {
  items = new Map<string, string>();
  failWrites = false;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new Error("full");
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe("normalizeColorConfig", () => {
  it("defaults everything from nothing, and keeps the sync task of the stored defaults", () => {
    const { task, difficulty, ...rest } = normalizeColorConfig(undefined);
    expect({ task, difficulty }).toEqual({ task: "reaction", difficulty: "custom" });
    const { task: _t, difficulty: _d, ...defaults } = defaultColorConfig();
    expect(rest).toEqual(defaults);
    expect(normalizeColorConfig(defaultColorConfig())).toEqual(defaultColorConfig());
    expect(normalizeColorConfig({ mode: "inhibit" }).task).toBe("select");
  });

  it("cleans the palette, clamps numbers and keeps only valid optional fields", () => {
    const config = normalizeColorConfig({
      palette: ["rose", "rose", "nope", "blue", 3],
      target: "green",
      level: 12.6,
      switchEvery: 2,
      toleranceMs: Number.NaN,
      reactionWindowMs: 9999,
      targetPercent: 33,
      alternateRules: true,
      replaySeed: 4294967296 + 7,
      randomPositions: "yes",
      feedbackSound: 0,
    });
    expect(config).toMatchObject({ palette: ["rose", "blue"], target: "rose", level: 10, switchEvery: 4, toleranceMs: 180, reactionWindowMs: 2500 });
    expect(config.randomPositions).toBe(false);
    expect(config.feedbackSound).toBe(true);
    expect("targetPercent" in config || "alternateRules" in config).toBe(false);
    expect(config.replaySeed).toBe(7);
    expect(normalizeColorConfig({ palette: ["x"] }).palette).toEqual(["green"]);
    expect(normalizeColorConfig({ targetPercent: 35, alternateRules: false, replaySeed: -1 })).toMatchObject({ targetPercent: 35, alternateRules: false });
    expect(normalizeColorConfig({ replaySeed: 1.5 }).replaySeed).toBeUndefined();
  });

  it("applies a preset and drops the share, the alternation opt-out and the replay seed", () => {
    const base = { ...defaultColorConfig(), palette: ["green", "blue"], targetPercent: 50, alternateRules: false as const, replaySeed: 9 };
    const { config, bpm, seconds } = colorPreset(base, "challenge");
    expect({ bpm, seconds }).toEqual({ bpm: 84, seconds: 60 });
    expect(config).toMatchObject({ level: 10, task: "select", input: "sides", toleranceMs: 120, randomPositions: true, difficulty: "challenge", play: "challenge", colorMode: "dynamic" });
    expect(config.palette).toHaveLength(8);
    expect(config.targetPercent ?? config.alternateRules ?? config.replaySeed).toBeUndefined();
    expect(colorPreset(base, "beginner").config).toMatchObject({ level: 1, task: "sync", randomPositions: false });
  });
});

describe("stored settings", () => {
  it("loads the defaults for nothing or bad JSON, and stores the normalised configuration", () => {
    const storage = new MemoryStorage();
    (globalThis as { localStorage?: unknown }).localStorage = storage;
    expect(loadColorSettings()).toEqual(defaultColorConfig());
    storage.items.set(COLOR_SETTINGS_KEY, "{not json");
    expect(loadColorSettings()).toEqual(defaultColorConfig());
    saveColorSettings({ ...defaultColorConfig(), level: 99 } as ColorConfig);
    expect(JSON.parse(storage.items.get(COLOR_SETTINGS_KEY)!).level).toBe(10);
    expect(loadColorSettings().level).toBe(10);
    storage.failWrites = true;
    expect(() => saveColorSettings(defaultColorConfig())).not.toThrow();
  });
});

describe("validateColorSettings", () => {
  const d = defaultColorConfig();
  it.each<[string, Partial<ColorConfig>, number, number, string | null]>([
    ["defaults", {}, 60, 60, null],
    ["tempo 19", {}, 19, 60, "速度请设为 20～240 BPM。"],
    ["length 9 s", {}, 60, 9, "时长请设为 10～3600 秒，或选择不限时。"],
    ["tolerance 401", { toleranceMs: 401 }, 60, 60, "跟拍偏差请设为 60～400 ms。"],
    ["switch 65", { switchEvery: 65 }, 60, 60, "换色间隔请设为 4～64 拍。"],
    ["reaction window 2600", { reactionWindowMs: 2600 }, 60, 60, "最长反应窗口请设为 250～2500 ms。"],
    ["reaction at 121", { task: "reaction" }, 121, 60, "反应力请设为 20～120 次／分钟。"],
    ["one colour", { task: "select", level: 4, palette: ["green"] }, 60, 60, "第 4 关需要至少 2 种颜色，请增加可用颜色。"],
    ["unlimited challenge", {}, 60, 0, "闯关需要设置结束时间；不限时可在自由练习中使用。"],
    ["fixed target at level 6", { task: "select", level: 6, colorMode: "fixed" }, 60, 120, "第 6～10 关需要训练中换色；固定目标可在自由练习中使用。"],
    ["fixed target, alternation off", { task: "select", level: 10, colorMode: "fixed", alternateRules: false }, 60, 60, null],
    ["level 10, 60 s at 60 bpm (60 of 48 cues)", { task: "select", level: 10 }, 60, 60, null],
    ["level 10, 40 s at 60 bpm", { task: "select", level: 10 }, 60, 40, "本轮目标至少需要 48 次线索，请增加时长或速度。"],
    ["sync, 11 cues", {}, 60, 11, "本轮目标至少需要 12 次线索，请增加时长或速度。"],
    // Select, tap rule, advanced: goal 20, share 3/8: blocks max(ceil(20/3), ceil(6/5)) = 7 -> 56 cues.
    ["select advanced, 55 cues", { task: "select", level: 3, difficulty: "advanced" }, 55, 60, "本轮目标至少需要 56 次线索，请增加时长或速度。"],
    ["free practice unlimited", { play: "practice" }, 60, 0, null],
  ])("%s", (_, change, bpm, seconds, message) => {
    expect(validateColorSettings({ ...d, ...change }, bpm, seconds)).toBe(message);
  });
});

const trial = (over: Partial<ColorTrial>): ColorTrial => ({
  id: "t",
  beatIndex: 0,
  cell: 0,
  color: "green",
  target: "green",
  feedbackKind: "hit",
  colorMode: "react",
  shouldRespond: true,
  responded: true,
  extraTap: false,
  expectedAtMs: 0,
  tapAtMs: 0,
  timingErrorMs: 0,
  correct: true,
  reactionTimeMs: 0,
  timingTask: "rhythm",
  trainingTask: "select",
  premature: false,
  ruleSegment: 0,
  answeredAt: "2026-01-01T00:00:00.000Z",
  inputSource: "screen",
  ...over,
});

describe("colorGoal", () => {
  it("needs three 16-cue segments at 80 % or more at level 10", () => {
    const config = normalizeColorConfig({ task: "select", level: 10 });
    const segment = (n: number, correct: number) =>
      Array.from({ length: 16 }, (_, i) => trial({ beatIndex: n * 16 + i, ruleSegment: n, correct: i < correct }));
    const trials = [...segment(0, 13), ...segment(1, 12), ...segment(2, 16), ...segment(3, 16)];
    // 13/16 = 81 % counts, 12/16 = 75 % does not.
    expect(colorGoal(config, trials)).toEqual({ label: "完成 3 段规则挑战，每段正确率达到 80%", current: 3, target: 3, reached: true });
    expect(colorGoal(config, trials.slice(0, 40))).toMatchObject({ current: 1, reached: false });
    expect(colorGoal({ ...config, alternateRules: false }, []).label).toBe("完成 3 段训练，每段正确率达到 80%");
  });

  it("counts correct, not premature responses toward 12, 20 or 30", () => {
    const taps = [trial({}), trial({ premature: true }), trial({ correct: false }), trial({ shouldRespond: false })];
    expect(colorGoal(normalizeColorConfig({ task: "reaction", difficulty: "advanced" }), taps)).toEqual({
      label: "完成 20 次有效目标反应",
      current: 1,
      target: 20,
      reached: false,
    });
    expect(colorGoal(defaultColorConfig(), []).label).toBe("完成 12 次正确跟拍");
    expect(colorGoal(normalizeColorConfig({ task: "select", difficulty: "challenge" }), []).target).toBe(30);
  });
});

describe("colorSummary", () => {
  it("scores go and hold trials, reactions, timing, sides and the pass rule", () => {
    const go = (i: number, over: Partial<ColorTrial> = {}) =>
      trial({ beatIndex: i, timingTask: "reaction", trainingTask: "reaction", reactionTimeMs: 300 + i * 10, expectedHand: i % 2 ? "left" : "right", ...over });
    const hold = (i: number, over: Partial<ColorTrial> = {}) =>
      trial({ beatIndex: i, shouldRespond: false, responded: false, timingTask: "reaction", trainingTask: "reaction", ...over });
    const trials = [
      ...Array.from({ length: 12 }, (_, i) => go(i)),
      go(12, { premature: true, correct: false, reactionTimeMs: 40 }),
      go(13, { responded: false, correct: false }),
      ...Array.from({ length: 6 }, (_, i) => hold(20 + i)),
      hold(26, { responded: true, correct: false }),
    ];
    const config = normalizeColorConfig({ task: "reaction" });
    const summary = colorSummary(trials, config);
    expect(summary).toMatchObject({
      completed: 21,
      correct: 18,
      goCount: 14,
      stopCount: 7,
      goAccuracy: 86,
      stopAccuracy: 86,
      omissions: 1,
      falseAlarms: 1,
      bestStreak: 12,
      reactionMs: 355,
      validReactionCount: 12,
      prematureCount: 1,
      leftCount: 7,
      rightCount: 7,
    });
    // 12 valid reactions reach the goal of 12; with the goal of 20 ("advanced") the round fails.
    expect(summary.passed).toBe(true);
    expect(colorSummary(trials, { ...config, difficulty: "advanced" }).passed).toBe(false);
    // Older trials (no trainingTask) need only 2 and 2.
    const older = [0, 1].map((i) => trial({ beatIndex: i, trainingTask: undefined, timingTask: undefined }));
    const olderHolds = [2, 3].map((i) => trial({ beatIndex: i, shouldRespond: false, trainingTask: undefined, timingTask: undefined }));
    expect(colorSummary([...older, ...olderHolds]).passed).toBe(true);
    expect(colorSummary([])).toMatchObject({ completed: 0, accuracy: 0, passed: false });
  });
});

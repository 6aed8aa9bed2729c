import { describe, expect, it } from "vitest";
import type { ColorConfig } from "../../shell/rules/color";
import { colorPreset, minimumCues, validateColorSettings } from "./colorOptions";

const base: ColorConfig = {
  level: 1,
  mode: "react",
  play: "challenge",
  colorMode: "dynamic",
  target: "green",
  palette: ["green", "purple", "pink", "blue", "orange", "yellow", "mint", "rose"],
  input: "single",
  feedbackSound: true,
  switchEvery: 8,
  toleranceMs: 180,
  task: "sync",
  difficulty: "beginner",
  randomPositions: false,
  reactionWindowMs: 1000,
};

describe("validateColorSettings", () => {
  it.each<[string, Partial<ColorConfig>, number, number, string | null]>([
    ["defaults", {}, 60, 60, null],
    ["tempo above 240", {}, 241, 60, "速度请设为 20～240 BPM。"],
    ["duration 5 s", {}, 60, 5, "时长请设为 10～3600 秒，或选择不限时。"],
    ["tolerance 50", { toleranceMs: 50 }, 60, 60, "跟拍偏差请设为 60～400 ms。"],
    ["switch 5.5", { switchEvery: 5.5 }, 60, 60, "换色间隔请设为 4～64 拍。"],
    ["reaction window 100", { reactionWindowMs: 100 }, 60, 60, "最长反应窗口请设为 250～2500 ms。"],
    ["reaction at 150", { task: "reaction" }, 150, 60, "反应力请设为 20～120 次／分钟。"],
    ["one colour", { task: "select", level: 3, palette: ["green"] }, 60, 60, "第 3 关需要至少 2 种颜色，请增加可用颜色。"],
    ["challenge unlimited", {}, 60, 0, "闯关需要设置结束时间；不限时可在自由练习中使用。"],
    ["level 6 fixed target", { task: "select", level: 6, colorMode: "fixed" }, 60, 60, "第 6～10 关需要训练中换色；固定目标可在自由练习中使用。"],
    ["level 10, 60 s at 60", { task: "select", level: 10 }, 60, 60, null],
    ["level 10, 40 s at 60", { task: "select", level: 10 }, 60, 40, "本轮目标至少需要 48 次线索，请增加时长或速度。"],
  ])("%s", (_name, change, bpm, seconds, message) => {
    expect(validateColorSettings({ ...base, ...change }, bpm, seconds)).toBe(message);
  });

  it("counts the cues a select round needs from its blocks and switching", () => {
    // go share 3/8: go 12 → 4 blocks, stop 6 → 2 blocks: 32 cues
    expect(minimumCues({ ...base, task: "select", level: 3 })).toBe(32);
    // hold rule: go 6 at share 2/8 → 3 blocks; stop 12 at 6/8 → 2 blocks: 24
    expect(minimumCues({ ...base, task: "select", mode: "inhibit", level: 3 })).toBe(24);
    expect(minimumCues({ ...base, task: "sync", difficulty: "challenge" })).toBe(30);
  });
});

describe("colorPreset", () => {
  it("replaces level, task, input, tolerance, tempo and length, and drops the replay fields", () => {
    const custom: ColorConfig = { ...base, difficulty: "custom", targetPercent: 25, alternateRules: false, replaySeed: 9, palette: ["pink", "rose"], target: "rose" };
    const { config, bpm, seconds } = colorPreset(custom, "challenge");
    expect(bpm).toBe(84);
    expect(seconds).toBe(60);
    expect(config).toMatchObject({ level: 10, task: "select", input: "sides", toleranceMs: 120, randomPositions: true, difficulty: "challenge", colorMode: "dynamic", play: "challenge", mode: "react" });
    expect(config.palette).toHaveLength(8);
    expect("targetPercent" in config || "alternateRules" in config || "replaySeed" in config).toBe(false);
    expect(colorPreset(custom, "beginner").config.randomPositions).toBe(false);
  });
});

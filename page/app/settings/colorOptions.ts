// The colour game's option tables, presets and settings validation, as the settings page
// edits them.
import { alternatesRules, colorGoal, colorTask, type ColorConfig, type ColorTask } from "../../shell/rules/color";

export interface ColorInfo {
  id: string;
  label: string;
  hex: string;
}

export const COLORS: readonly ColorInfo[] = [
  { id: "green", label: "绿色", hex: "#83c940" },
  { id: "purple", label: "紫色", hex: "#9944e8" },
  { id: "pink", label: "粉色", hex: "#f56ab5" },
  { id: "blue", label: "蓝色", hex: "#429eeb" },
  { id: "orange", label: "橙色", hex: "#ef9441" },
  { id: "yellow", label: "黄色", hex: "#dec333" },
  { id: "mint", label: "青绿色", hex: "#40c4a0" },
  { id: "rose", label: "玫红色", hex: "#d94094" },
];

export function colorById(id: string): ColorInfo | undefined {
  return COLORS.find((c) => c.id === id);
}

export const COLOR_TASKS: readonly { value: ColorTask; title: string; detail: string }[] = [
  { value: "sync", title: "跟节拍", detail: "每拍跟着鼓点拍。" },
  { value: "select", title: "自制力", detail: "看颜色，决定拍或停。" },
  { value: "reaction", title: "反应力", detail: "看见目标，尽快拍。" },
];

export interface ColorLevel {
  level: number;
  name: string;
  detail: string;
  distractors: number;
  switchEvery: number;
}

export const COLOR_LEVELS: readonly ColorLevel[] = [
  { level: 1, name: "认识毛球", detail: "3 种干扰色随机出现", distractors: 3, switchEvery: 0 },
  { level: 2, name: "找到目标", detail: "出现间隔随机，3 种干扰色", distractors: 3, switchEvery: 0 },
  { level: 3, name: "分清颜色", detail: "4 种干扰色随机出现", distractors: 4, switchEvery: 0 },
  { level: 4, name: "多色观察", detail: "5 种干扰色随机出现", distractors: 5, switchEvery: 0 },
  { level: 5, name: "专注目标", detail: "6 种干扰色随机出现", distractors: 6, switchEvery: 0 },
  { level: 6, name: "换个目标", detail: "5 种干扰，每 16 拍换目标", distractors: 5, switchEvery: 16 },
  { level: 7, name: "快速更新", detail: "6 种干扰，每 8 拍换目标", distractors: 6, switchEvery: 8 },
  { level: 8, name: "相近辨色", detail: "加入相近颜色，每 8 拍换目标", distractors: 7, switchEvery: 8 },
  { level: 9, name: "左右配合", detail: "增加左右手／脚判断", distractors: 7, switchEvery: 8 },
  { level: 10, name: "规则切换", detail: "左右判断，每 16 拍切换拍／停规则", distractors: 7, switchEvery: 8 },
];

export type ColorPresetId = "beginner" | "advanced" | "challenge";

export const COLOR_PRESETS: readonly {
  value: ColorPresetId;
  title: string;
  detail: string;
  level: number;
  task: ColorTask;
  input: "single" | "sides";
  toleranceMs: number;
  bpm: number;
}[] = [
  { value: "beginner", title: "入门", detail: "单规则跟拍，建立拍点", level: 1, task: "sync", input: "single", toleranceMs: 180, bpm: 60 },
  { value: "advanced", title: "进阶", detail: "自制力，随机左右", level: 5, task: "select", input: "sides", toleranceMs: 150, bpm: 72 },
  { value: "challenge", title: "挑战", detail: "换色与规则切换，完成 3 段", level: 10, task: "select", input: "sides", toleranceMs: 120, bpm: 84 },
];

export const PRESET_SECONDS = 60;
export const ALL_COLOR_IDS = COLORS.map((c) => c.id);
/** Target shares the select task accepts (per cent). */
export const TARGET_SHARES: readonly number[] = Array.from({ length: 13 }, (_, i) => 20 + i * 5);
export const OFFERED_SHARES: readonly number[] = [25, 50, 75];

/** A difficulty preset applied to a configuration: the configuration, tempo and duration. */
export function colorPreset(config: ColorConfig, difficulty: ColorPresetId): { config: ColorConfig; bpm: number; seconds: number } {
  const preset = COLOR_PRESETS.find((p) => p.value === difficulty) ?? COLOR_PRESETS[0]!;
  const next: ColorConfig = {
    ...config,
    level: preset.level,
    task: preset.task,
    input: preset.input,
    toleranceMs: preset.toleranceMs,
    mode: "react",
    play: "challenge",
    colorMode: "dynamic",
    palette: [...ALL_COLOR_IDS],
    randomPositions: preset.value !== "beginner",
    difficulty: preset.value,
  };
  delete next.targetPercent;
  delete next.alternateRules;
  delete next.replaySeed;
  if (!next.palette.includes(next.target)) next.target = next.palette[0]!;
  return { config: next, bpm: preset.bpm, seconds: PRESET_SECONDS };
}

const within = (value: unknown, low: number, high: number) =>
  typeof value === "number" && Number.isFinite(value) && value >= low && value <= high;

/** The first validation message of a colour configuration with its tempo and length, or null. */
export function validateColorSettings(config: ColorConfig, bpm: number, seconds: number): string | null {
  if (!within(bpm, 20, 240)) return "速度请设为 20～240 BPM。";
  if (!(Number.isFinite(seconds) && (seconds === 0 || within(seconds, 10, 3600)))) return "时长请设为 10～3600 秒，或选择不限时。";
  if (!within(config.toleranceMs, 60, 400)) return "跟拍偏差请设为 60～400 ms。";
  if (!(Number.isInteger(config.switchEvery) && within(config.switchEvery, 4, 64))) return "换色间隔请设为 4～64 拍。";
  if (config.reactionWindowMs !== undefined && !within(config.reactionWindowMs, 250, 2500)) {
    return "最长反应窗口请设为 250～2500 ms。";
  }
  const task = colorTask(config);
  if (task === "reaction" && bpm > 120) return "反应力请设为 20～120 次／分钟。";
  if (task !== "sync" && config.palette.length < 2) return `第 ${config.level} 关需要至少 2 种颜色，请增加可用颜色。`;
  if (config.play === "challenge" && seconds === 0) return "闯关需要设置结束时间；不限时可在自由练习中使用。";
  if (
    task !== "sync" &&
    config.play === "challenge" &&
    config.level >= 6 &&
    config.colorMode !== "dynamic" &&
    config.alternateRules !== false
  ) {
    return "第 6～10 关需要训练中换色；固定目标可在自由练习中使用。";
  }
  const needed = minimumCues(config);
  if (seconds > 0 && Math.floor((seconds * bpm) / 60) < needed) return `本轮目标至少需要 ${needed} 次线索，请增加时长或速度。`;
  return null;
}

/** The fewest cues a round needs to reach its goal. */
export function minimumCues(config: ColorConfig): number {
  const task = colorTask(config);
  const goal = colorGoal(config, []).target;
  const inhibit = config.mode === "inhibit";
  const share =
    task === "select" && config.targetPercent !== undefined ? config.targetPercent / 100 : inhibit ? 2 / 8 : 3 / 8;
  const go = inhibit ? 6 : goal;
  const stop = inhibit ? goal : 6;
  const blocks = Math.max(Math.ceil(go / (8 * share)), Math.ceil(stop / (8 * (1 - share))));
  const levelSwitch = COLOR_LEVELS[config.level - 1]?.switchEvery ?? 0;
  const switching = config.level >= 6 && config.colorMode === "dynamic" ? levelSwitch + 8 : 0;
  if (task === "sync") return Math.max(12, goal);
  if (config.level === 10) return 48;
  return Math.max(8 * blocks, switching);
}

export { alternatesRules };

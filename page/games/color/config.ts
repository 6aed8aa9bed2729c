// The colour game's tables (colours, tasks, levels, presets), its configuration with
// normalisation, stored settings and validation, and the small lookups the screen uses.
import { readStorageText, writeStorage } from "../../shell/pageStorage";
import { parseJson } from "../../shell/plainData";
import {
  CHALLENGE_NEEDS_END,
  CHALLENGE_NEEDS_SWITCHING,
  COLOR_LABELS,
  FEEDBACK_TEXTS,
  INVALID_BPM,
  INVALID_REACTION_RATE,
  INVALID_REACTION_WINDOW,
  INVALID_SECONDS,
  INVALID_SWITCH,
  INVALID_TOLERANCE,
  LEVEL_TEXTS,
  PRESET_TEXTS,
  TASK_TEXTS,
  TOO_FEW_COLORS,
  TOO_FEW_CUES,
} from "./texts";
import type { ColorConfig, ColorTask } from "./types";
import { colorGoal, colorTask } from "./summary";

export { colorTask, alternatesRules } from "./summary";

export interface ColorInfo {
  id: string;
  label: string;
  hex: string;
  hue: number;
}

/** The colours in default palette order. */
export const COLORS: readonly ColorInfo[] = [
  { id: "green", label: COLOR_LABELS.green, hex: "#83c940", hue: 91 },
  { id: "purple", label: COLOR_LABELS.purple, hex: "#9944e8", hue: 271 },
  { id: "pink", label: COLOR_LABELS.pink, hex: "#f56ab5", hue: 328 },
  { id: "blue", label: COLOR_LABELS.blue, hex: "#429eeb", hue: 207 },
  { id: "orange", label: COLOR_LABELS.orange, hex: "#ef9441", hue: 28 },
  { id: "yellow", label: COLOR_LABELS.yellow, hex: "#dec333", hue: 51 },
  { id: "mint", label: COLOR_LABELS.mint, hex: "#40c4a0", hue: 164 },
  { id: "rose", label: COLOR_LABELS.rose, hex: "#d94094", hue: 327 },
];
export const ALL_COLOR_IDS: readonly string[] = COLORS.map((c) => c.id);

const SIMILAR: Readonly<Record<string, string>> = {
  pink: "rose",
  rose: "pink",
  green: "mint",
  mint: "green",
  orange: "yellow",
  yellow: "orange",
  purple: "blue",
  blue: "purple",
};

export const colorById = (id: string): ColorInfo | undefined => COLORS.find((c) => c.id === id);
export const similarColor = (id: string): string | undefined => SIMILAR[id];

export const COLOR_TASKS: readonly { value: ColorTask; title: string; detail: string }[] = (
  ["sync", "select", "reaction"] as const
).map((value) => ({ value, ...TASK_TEXTS[value] }));

export interface ColorLevel {
  level: number;
  name: string;
  detail: string;
  distractors: number;
  switchEvery: number;
}

const LEVEL_NUMBERS: readonly [number, number][] = [
  [3, 0],
  [3, 0],
  [4, 0],
  [5, 0],
  [6, 0],
  [5, 16],
  [6, 8],
  [7, 8],
  [7, 8],
  [7, 8],
];

export const COLOR_LEVELS: readonly ColorLevel[] = LEVEL_NUMBERS.map(([distractors, switchEvery], i) => ({
  level: i + 1,
  ...LEVEL_TEXTS[i]!,
  distractors,
  switchEvery,
}));

export const colorLevel = (level: number): ColorLevel => COLOR_LEVELS[Math.min(10, Math.max(1, level)) - 1]!;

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
  { value: "beginner", ...PRESET_TEXTS.beginner, level: 1, task: "sync", input: "single", toleranceMs: 180, bpm: 60 },
  { value: "advanced", ...PRESET_TEXTS.advanced, level: 5, task: "select", input: "sides", toleranceMs: 150, bpm: 72 },
  { value: "challenge", ...PRESET_TEXTS.challenge, level: 10, task: "select", input: "sides", toleranceMs: 120, bpm: 84 },
];

export const PRESET_SECONDS = 60;
/** Target shares the select task accepts (per cent): 20, 25, ..., 80. */
export const TARGET_SHARES: readonly number[] = Array.from({ length: 13 }, (_, i) => 20 + i * 5);
/** Shares the settings offer besides "adaptive". */
export const OFFERED_SHARES: readonly number[] = [25, 50, 75];

/** Adaptive go share: eighths of a block, the trial window and the accuracy thresholds (per cent). */
export const ADAPTIVE = { minEighths: 3, maxEighths: 6, window: 16, minTrials: 8, raiseAt: 85, lowerBelow: 70 } as const;

export const COLOR_SETTINGS_KEY = "vx-rhythm-color-settings-v1";

export function defaultColorConfig(): ColorConfig {
  return {
    level: 1,
    mode: "react",
    play: "challenge",
    colorMode: "dynamic",
    target: "green",
    palette: [...ALL_COLOR_IDS],
    input: "single",
    feedbackSound: true,
    switchEvery: 8,
    toleranceMs: 180,
    task: "sync",
    difficulty: "beginner",
    randomPositions: false,
    reactionWindowMs: 1000,
  };
}

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const clampRounded = (value: unknown, low: number, high: number, fallback: number) =>
  isFiniteNumber(value) ? Math.min(high, Math.max(low, Math.round(value))) : fallback;

/** Any value as a complete configuration: unknown fields dropped, bad ones defaulted or clamped. */
export function normalizeColorConfig(value: unknown): ColorConfig {
  const v = (typeof value === "object" && value !== null && !Array.isArray(value) ? value : {}) as Record<string, unknown>;
  let palette: string[];
  if (Array.isArray(v.palette)) {
    palette = [];
    for (const id of v.palette) if (typeof id === "string" && ALL_COLOR_IDS.includes(id) && !palette.includes(id)) palette.push(id);
    if (palette.length === 0) palette = ["green"];
  } else {
    palette = [...ALL_COLOR_IDS];
  }
  const mode = v.mode === "inhibit" ? "inhibit" : "react";
  const task: ColorTask =
    v.task === "sync" || v.task === "select" || v.task === "reaction" ? v.task : mode === "inhibit" ? "select" : "reaction";
  const config: ColorConfig = {
    level: clampRounded(v.level, 1, 10, 1),
    mode,
    play: v.play === "practice" ? "practice" : "challenge",
    colorMode: v.colorMode === "fixed" || v.colorMode === "randomStart" ? v.colorMode : "dynamic",
    target: typeof v.target === "string" && palette.includes(v.target) ? v.target : palette[0]!,
    palette,
    input: v.input === "sides" ? "sides" : "single",
    feedbackSound: v.feedbackSound !== false,
    switchEvery: clampRounded(v.switchEvery, 4, 64, 8),
    toleranceMs: clampRounded(v.toleranceMs, 60, 400, 180),
    task,
    difficulty: v.difficulty === "beginner" || v.difficulty === "advanced" || v.difficulty === "challenge" ? v.difficulty : "custom",
    randomPositions: v.randomPositions === true,
    reactionWindowMs: clampRounded(v.reactionWindowMs, 250, 2500, 1000),
  };
  if (isFiniteNumber(v.targetPercent) && TARGET_SHARES.includes(v.targetPercent)) config.targetPercent = v.targetPercent;
  if (v.alternateRules === false) config.alternateRules = false;
  if (isFiniteNumber(v.replaySeed) && Number.isInteger(v.replaySeed) && v.replaySeed >= 0) config.replaySeed = v.replaySeed >>> 0;
  return config;
}

/** A difficulty preset applied to a configuration: the configuration, tempo and round length. */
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
  return { config: normalizeColorConfig(next), bpm: preset.bpm, seconds: PRESET_SECONDS };
}

/** The stored settings, normalised; nothing stored or unreadable gives the defaults. */
export function loadColorSettings(): ColorConfig {
  const text = readStorageText(COLOR_SETTINGS_KEY);
  const parsed = text === null ? undefined : parseJson(text);
  return normalizeColorConfig(parsed ?? defaultColorConfig());
}

/** Stores the normalised configuration; a storage failure is ignored. */
export function saveColorSettings(config: ColorConfig): void {
  writeStorage(COLOR_SETTINGS_KEY, JSON.stringify(normalizeColorConfig(config)));
}

const within = (value: unknown, low: number, high: number) => isFiniteNumber(value) && value >= low && value <= high;

/** The fewest cues a round needs for its goal. */
export function minimumColorCues(config: ColorConfig): number {
  const task = colorTask(config);
  if (task === "sync") return Math.max(12, colorGoal(config, []).target);
  if (config.level === 10) return 48;
  const goal = colorGoal(config, []).target;
  const inhibit = config.mode === "inhibit";
  const share = task === "select" && config.targetPercent !== undefined ? config.targetPercent / 100 : inhibit ? 2 / 8 : 3 / 8;
  const go = inhibit ? 6 : goal;
  const stop = inhibit ? goal : 6;
  const blocks = Math.max(Math.ceil(go / (8 * share)), Math.ceil(stop / (8 * (1 - share))));
  const switching = config.level >= 6 && config.colorMode === "dynamic" ? colorLevel(config.level).switchEvery + 8 : 0;
  return Math.max(8 * blocks, switching);
}

/** The first message that stops a round from starting with these settings, or null. */
export function validateColorSettings(config: ColorConfig, bpm: number, seconds: number): string | null {
  if (!within(bpm, 20, 240)) return INVALID_BPM;
  if (!(isFiniteNumber(seconds) && (seconds === 0 || within(seconds, 10, 3600)))) return INVALID_SECONDS;
  if (!within(config.toleranceMs, 60, 400)) return INVALID_TOLERANCE;
  if (!(Number.isInteger(config.switchEvery) && within(config.switchEvery, 4, 64))) return INVALID_SWITCH;
  if (config.reactionWindowMs !== undefined && !within(config.reactionWindowMs, 250, 2500)) return INVALID_REACTION_WINDOW;
  const task = colorTask(config);
  if (task === "reaction" && bpm > 120) return INVALID_REACTION_RATE;
  if (task !== "sync" && config.palette.length < 2) return TOO_FEW_COLORS(config.level);
  if (config.play === "challenge" && seconds === 0) return CHALLENGE_NEEDS_END;
  if (task !== "sync" && config.play === "challenge" && config.level >= 6 && config.colorMode !== "dynamic" && config.alternateRules !== false) {
    return CHALLENGE_NEEDS_SWITCHING;
  }
  const needed = minimumColorCues(config);
  if (seconds > 0 && Math.floor((seconds * bpm) / 60) < needed) return TOO_FEW_CUES(needed);
  return null;
}

export type ColorFeedbackKind = keyof typeof FEEDBACK_TEXTS;
export const colorFeedbackText = (kind: string): string => FEEDBACK_TEXTS[kind as ColorFeedbackKind] ?? "";

/** "perfect" within min(35, tolerance / 3) ms, else "early" or "late" by the sign. */
export function colorTimingGrade(error: number, tolerance: number): "perfect" | "early" | "late" {
  if (Math.abs(error) <= Math.min(35, tolerance / 3)) return "perfect";
  return error < 0 ? "early" : "late";
}

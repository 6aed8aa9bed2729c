// The drive game's configuration: normalisation, difficulty presets, stored settings and
// the figures every other drive module derives from it (travel time, lane-line lead).
import { readStorageText, writeStorage } from "../../shell/pageStorage";
import { isPlainObject, parseJson } from "../../shell/plainData";
import { TASK_TEXTS } from "./texts";

export type DriveMode = "single" | "hands" | "pedals" | "dual";
export type DriveSpeed = "slow" | "normal" | "fast";
export type DriveTask = "free" | "rhythm" | "reaction";

export interface DriveConfig {
  mode: DriveMode;
  difficulty: number;
  speed: DriveSpeed;
  durationSeconds: number;
  task: DriveTask;
  progression: "fixed" | "ramp";
  route: "fixed" | "random";
  seed: number;
  bpm: number;
  toleranceMs: number;
  goalCount: number;
  challengeRules?: "rapid";
}

export const DRIVE_SETTINGS_KEY = "vx-rhythm-drive-settings-v2";
export const DEFAULT_SEED = 271828;
export const MAX_SEED = 2147483647;
export const DRIVE_MODES: readonly DriveMode[] = ["single", "hands", "pedals", "dual"];
export const DRIVE_TASKS: readonly DriveTask[] = ["free", "rhythm", "reaction"];
export const DRIVE_SPEEDS: readonly DriveSpeed[] = ["slow", "normal", "fast"];
export const DRIVE_DURATIONS: readonly number[] = [60, 90, 120, 0];

export const DEFAULT_DRIVE_CONFIG: Readonly<DriveConfig> = Object.freeze({
  mode: "single",
  difficulty: 1,
  speed: "slow",
  durationSeconds: 60,
  task: "free",
  progression: "fixed",
  route: "random",
  seed: DEFAULT_SEED,
  bpm: 60,
  toleranceMs: 160,
  goalCount: 10,
});

const TRAVEL_MS: Record<DriveSpeed, number> = { slow: 7000, normal: 5200, fast: 3800 };

function whole(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

export function normalizeDriveConfig(value: unknown): DriveConfig {
  const raw = isPlainObject(value) ? value : {};
  const legacy = !("task" in raw);
  const task: DriveTask = raw.task === "rhythm" || raw.task === "reaction" ? raw.task : "free";
  const difficulty = whole(raw.difficulty, 1, 3, 1);
  const rapid = difficulty === 3 && raw.challengeRules === "rapid";
  const mode = DRIVE_MODES.includes(raw.mode as DriveMode) ? (raw.mode as DriveMode) : "single";
  const speed: DriveSpeed = raw.speed === "fast" || raw.speed === "normal" ? raw.speed : "slow";
  const seedGiven = typeof raw.seed === "number" && Number.isFinite(raw.seed);
  const config: DriveConfig = {
    mode,
    difficulty,
    speed,
    durationSeconds: whole(raw.durationSeconds, 0, 3600, legacy ? 0 : 60),
    task,
    progression: task === "free" && (raw.progression === "ramp" || legacy) ? "ramp" : "fixed",
    route: raw.route === "random" ? "random" : "fixed",
    seed: legacy && !seedGiven ? 0 : whole(raw.seed, 1, MAX_SEED, DEFAULT_SEED),
    bpm: whole(raw.bpm, 30, 100, 60),
    toleranceMs: rapid ? whole(raw.toleranceMs, 40, 55, 55) : whole(raw.toleranceMs, 40, 180, 160),
    goalCount: whole(raw.goalCount, 3, 100, 10),
  };
  if (rapid) config.challengeRules = "rapid";
  return config;
}

const TIER_MODES: readonly DriveMode[] = ["single", "hands", "dual"];

export function applyDriveDifficulty(tier: number, config: unknown): DriveConfig {
  const t = whole(tier, 1, 3, 1);
  return normalizeDriveConfig({
    ...normalizeDriveConfig(config),
    difficulty: t,
    mode: TIER_MODES[t - 1],
    durationSeconds: [60, 60, 90][t - 1],
    progression: "fixed",
    toleranceMs: [160, 120, 55][t - 1],
    goalCount: [10, 10, 5][t - 1],
    challengeRules: "rapid",
  });
}

export function loadDriveSettings(): DriveConfig {
  const parsed = parseJson(readStorageText(DRIVE_SETTINGS_KEY));
  if (!isPlainObject(parsed)) return { ...DEFAULT_DRIVE_CONFIG };
  return normalizeDriveConfig({ ...parsed, challengeRules: "rapid" });
}

export function saveDriveSettings(config: unknown): void {
  writeStorage(DRIVE_SETTINGS_KEY, JSON.stringify(normalizeDriveConfig(config)));
}

export function isRapid(config: Pick<DriveConfig, "difficulty" | "challengeRules">): boolean {
  return config.difficulty === 3 && config.challengeRules === "rapid";
}

export function driveTaskTitle(config: { task?: unknown } | null | undefined): string {
  const task = config?.task;
  return task === "rhythm" || task === "reaction" ? TASK_TEXTS[task].title : TASK_TEXTS.free.title;
}

export function travelTimeMs(config: Pick<DriveConfig, "speed">): number {
  return TRAVEL_MS[config.speed] ?? TRAVEL_MS.slow;
}

export function laneLineLeadMs(config: Pick<DriveConfig, "difficulty" | "challengeRules">): number {
  return isRapid(config) ? 200 : 400;
}

/** A fresh seed for a new random route. */
export function freshSeed(random: () => number = Math.random): number {
  return 1 + Math.floor(random() * (MAX_SEED - 1));
}

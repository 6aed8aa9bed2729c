// The drive game's round statistics and goal, as the game, its records and the result
// screens read them.
import { finiteOr, longestRun, percent, roundedMedian } from "../../shell/stats";
import type { DriveConfig } from "./config";
import { buildDriveSchedule } from "./schedule";
import { goalCoins, goalPairs, goalStreak } from "./texts";

export interface DriveTrial {
  id: string;
  expectedAtMs: number;
  tapAtMs: number;
  timingErrorMs: number;
  correct: boolean;
  reactionTimeMs: number;
  answeredAt: string;
  inputSource: string;
  inputLatencyMs?: number;
  inputDeviceName?: string;
  car: number;
  hand?: string;
  targetKind: "coin" | "barrier";
  decisionCorrect: boolean;
  tapCount: number;
  held: boolean;
  simultaneous: boolean;
  driveTask: string;
  laneCorrect?: boolean;
  collision?: boolean;
  requiredChange: boolean;
  reactionApplicable: boolean;
  timingApplicable: boolean;
  stimulusAtMs?: number;
  responseKind: string;
}

export interface DriveConfigFields {
  difficulty?: number;
  durationSeconds?: number;
  [field: string]: unknown;
}

export interface DriveStats {
  coins: number;
  coinTotal: number;
  streak: number;
  bestStreak: number;
  avoided: number;
  collisions: number;
  avoidRate: number;
  barrierTotal: number;
  decisionRate: number;
  responseRate: number;
  taps: number;
  leftRate: number;
  leftTotal: number;
  rightRate: number;
  rightTotal: number;
  simultaneousTotal: number;
  simultaneousRate: number;
  reactionCount: number;
  reactionMs: number;
  timingCount: number;
  timingMs: number;
  premature: number;
  omissions: number;
}

const decisionRate = (trials: Partial<DriveTrial>[]) =>
  percent(trials.filter((t) => t.decisionCorrect === true).length, trials.length);

export function driveStats(trials: Partial<DriveTrial>[]): DriveStats {
  const coins = trials.filter((t) => t.targetKind === "coin");
  const barriers = trials.filter((t) => t.targetKind === "barrier");
  const coinFlags = coins.map((t) => t.decisionCorrect === true);
  let streak = 0;
  for (const flag of coinFlags) streak = flag ? streak + 1 : 0;
  const avoided = barriers.filter((t) => (t.laneCorrect ?? t.decisionCorrect) === true).length;
  const collisions = barriers.filter((t) => (t.collision !== undefined ? t.collision : t.decisionCorrect !== true)).length;
  const left = trials.filter((t) => t.car === 0);
  const right = trials.filter((t) => t.car === 1);
  const simultaneous = trials.filter((t) => t.simultaneous === true);
  const reactions = trials.filter((t) => t.reactionApplicable === true && t.correct === true).map((t) => finiteOr(t.reactionTimeMs, 0));
  const timings = trials
    .filter((t) => t.timingApplicable === true && t.inputSource !== "none")
    .map((t) => Math.abs(finiteOr(t.timingErrorMs, 0)));
  return {
    coins: coinFlags.filter(Boolean).length,
    coinTotal: coins.length,
    streak,
    bestStreak: longestRun(coinFlags),
    avoided,
    collisions,
    avoidRate: percent(avoided, barriers.length),
    barrierTotal: barriers.length,
    decisionRate: decisionRate(trials),
    responseRate: decisionRate(trials),
    taps: trials.reduce((sum, t) => sum + finiteOr(t.tapCount, 0), 0),
    leftRate: decisionRate(left),
    leftTotal: left.length,
    rightRate: decisionRate(right),
    rightTotal: right.length,
    simultaneousTotal: simultaneous.length,
    simultaneousRate: decisionRate(simultaneous),
    reactionCount: reactions.length,
    reactionMs: roundedMedian(reactions),
    timingCount: timings.length,
    timingMs: roundedMedian(timings),
    premature: trials.filter((t) => t.responseKind === "premature" || t.responseKind === "early").length,
    omissions: trials.filter((t) => t.responseKind === "miss").length,
  };
}

export interface DriveGoal {
  label: string;
  current: number;
  target: number;
  reached: boolean;
}

/** Targets the round can offer towards its goal (unlimited for an untimed round). */
function availableCount(config: DriveConfig): number {
  if (config.durationSeconds <= 0) return Infinity;
  const schedule = buildDriveSchedule(config, config.durationSeconds * 1000);
  if (config.mode === "dual" && config.difficulty === 3 && config.task !== "free") {
    return new Set(schedule.filter((t) => t.simultaneous).map((t) => t.arrivalMs)).size;
  }
  if (config.task === "free") return schedule.filter((t) => t.kind === "coin").length;
  return schedule.length;
}

export function driveGoal(config: DriveConfig, trials: Partial<DriveTrial>[]): DriveGoal {
  const target = Math.max(1, Math.min(config.goalCount, availableCount(config)));
  let label: string;
  let current: number;
  if (config.task === "free") {
    label = goalCoins(target);
    current = driveStats(trials).coins;
  } else if (config.mode === "dual" && config.difficulty === 3) {
    label = goalPairs(target);
    const pairs = new Map<number, Partial<DriveTrial>[]>();
    for (const trial of trials) {
      if (trial.simultaneous !== true) continue;
      const key = finiteOr(trial.expectedAtMs, NaN);
      pairs.set(key, [...(pairs.get(key) ?? []), trial]);
    }
    current = [...pairs.values()].filter((group) => group.length === 2 && group.every((t) => t.correct === true)).length;
  } else {
    label = goalStreak(target);
    current = longestRun(trials.map((t) => t.correct === true));
  }
  return { label, current, target, reached: current >= target };
}

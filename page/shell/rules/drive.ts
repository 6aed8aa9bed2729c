// The drive game's round statistics, as its records and result screens read them.
import { finiteOr, longestRun, percent, roundedMedian } from "./stats";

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

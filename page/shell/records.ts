// Session records: the shapes of finished rounds, their constructors, the one
// summary every screen and the upload score a record with, and its label line.
import { colorSummary } from "../games/color/summary";
import type { ColorConfig, ColorTrial } from "../games/color/types";
import { driveStats, type DriveConfigFields, type DriveTrial } from "../games/drive/stats";
import { guidedTrials, normalizeDualConfig, type DualRhythmConfig } from "../games/dual/patterns";
import { finiteOr, percent, roundedMedian } from "./stats";

export const CATALOGUE_TASKS = [
  "rhythm",
  "rhythmContinue",
  "rhythmDrive",
  "rhythmFruit",
  "rhythmDrum",
  "rhythmBasketball",
  "rhythmSoccer",
  "rhythmCannon",
  "rhythmPaintball",
  "rhythmColor",
  "rhythmDual",
] as const;
export type CatalogueTask = (typeof CATALOGUE_TASKS)[number];
export const RETIRED_TASK = "rhythmEnglish";

/** Protocol version of each of the eight beat games. */
export const BEAT_PROTOCOLS = {
  rhythm: "rhythm-v2",
  rhythmFruit: "rhythm-fruit-v1",
  rhythmDrum: "rhythm-drum-v1",
  rhythmBasketball: "rhythm-basketball-v1",
  rhythmSoccer: "rhythm-soccer-v1",
  rhythmCannon: "rhythm-cannon-v1",
  rhythmContinue: "rhythm-continue-v1",
  rhythmPaintball: "rhythm-paintball-v1",
} as const;
export type BeatTask = keyof typeof BEAT_PROTOCOLS;

export const DUAL_PROTOCOLS = { guided: "rhythm-dual-v4", notation: "rhythm-dual-v3", other: "rhythm-dual-v2" } as const;
export const COLOR_PROTOCOL = "rhythm-color-v4";
export const DRIVE_PROTOCOL = "rhythm-drive-v2";

export const DEFAULT_BPM = 54;
export const DEFAULT_CONFIGURED_SECONDS = 60;

/**
 * One judged beat: a tap matched to it, or a beat that passed without one (its tap
 * time is then half an interval after the beat). Tap times are page-clock
 * milliseconds, already moved back by the input's latency.
 */
export interface BeatTrial {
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
  inputConnectionInterrupted?: boolean;
  [field: string]: unknown;
}

/** A two-hand trial: a beat trial with its hand and guidance fields. */
export interface DualTrial extends BeatTrial {
  hand: "left" | "right";
  patternId?: string;
  cycleIndex?: number;
  deviceId?: string;
  extraTap?: boolean;
  guidanceStage?: string;
  guidanceRound?: number;
}

export type Trial = BeatTrial | DualTrial | ColorTrial | DriveTrial;

export interface SessionRecord {
  id: string;
  participantId: string;
  task: string;
  protocolVersion: string;
  startedAt: string;
  endedAt: string;
  durationSeconds: number;
  trials: Trial[];
  mode: string;
  recordKind?: string;
  configuredDurationSeconds?: number;
  bpm?: number;
  startLevel?: number;
  [field: string]: unknown;
}

/** The score of one record. The key order is part of the contract (the upload sends it). */
export interface RecordSummary {
  completed: number;
  correct: number;
  accuracy: number;
  medianReactionTime: number;
  timingSdMs?: number;
  meanTimingError: number;
  congruentAccuracy: number;
  incongruentAccuracy: number;
  [field: string]: number | boolean | undefined;
}

export const isCatalogueTask = (task: unknown): task is CatalogueTask =>
  typeof task === "string" && (CATALOGUE_TASKS as readonly string[]).includes(task);

export const isRhythmRecordTask = (task: unknown): boolean => isCatalogueTask(task) || task === RETIRED_TASK;

const elapsedSince = (startedAt: string, now: Date) => now.getTime() - Date.parse(startedAt);
/** Real length in seconds with one decimal. */
const tenthsOfSeconds = (ms: number) => Math.round(ms / 100) / 10;

export function buildBeatRecord(
  task: BeatTask,
  participantId: string,
  startedAt: string,
  trials: BeatTrial[],
  mode: string,
  startLevel: number,
  bpm: number = DEFAULT_BPM,
  configuredDurationSeconds: number = DEFAULT_CONFIGURED_SECONDS,
  now: Date = new Date(),
): SessionRecord {
  return {
    id: crypto.randomUUID(),
    participantId,
    task,
    protocolVersion: BEAT_PROTOCOLS[task],
    startedAt,
    endedAt: now.toISOString(),
    durationSeconds: tenthsOfSeconds(elapsedSince(startedAt, now)),
    configuredDurationSeconds,
    mode,
    bpm,
    startLevel,
    trials,
  };
}

export function buildDualRecord(
  participantId: string,
  startedAt: string,
  trials: DualTrial[],
  mode: string,
  startLevel: number,
  bpm: number,
  configuredDurationSeconds: number,
  config: DualRhythmConfig,
  now: Date = new Date(),
): SessionRecord {
  const guided = config.practiceMode === "guided";
  const notation = config.mode === "notation";
  return {
    id: crypto.randomUUID(),
    participantId,
    task: "rhythmDual",
    protocolVersion: guided ? DUAL_PROTOCOLS.guided : notation ? DUAL_PROTOCOLS.notation : DUAL_PROTOCOLS.other,
    startedAt,
    endedAt: now.toISOString(),
    durationSeconds: tenthsOfSeconds(elapsedSince(startedAt, now)),
    configuredDurationSeconds,
    mode,
    bpm,
    startLevel,
    dualRhythmConfig: guided || notation ? normalizeDualConfig(config) : config,
    trials: guided ? guidedTrials(trials) : trials,
  };
}

export function buildColorRecord(
  participantId: string,
  startedAt: string,
  trials: ColorTrial[],
  config: ColorConfig,
  bpm: number,
  configuredDurationSeconds: number,
  elapsedMs: number,
  seed: number,
  now: Date = new Date(),
): SessionRecord {
  return {
    id: crypto.randomUUID(),
    participantId,
    task: "rhythmColor",
    protocolVersion: COLOR_PROTOCOL,
    startedAt,
    endedAt: now.toISOString(),
    durationSeconds: Math.round(elapsedMs / 1000),
    mode: "practice",
    startLevel: config.level,
    bpm,
    configuredDurationSeconds,
    colorConfig: config,
    colorSeed: seed,
    trials,
  };
}

/** What the drive screen reports when its round finishes. */
export interface DriveFinish {
  totalTaps: number;
  distance: number;
  maxLevel: number;
  endReason: string;
}

export function buildDriveRecord(
  participantId: string,
  startedAt: string,
  trials: DriveTrial[],
  config: DriveConfigFields,
  finish: DriveFinish,
  elapsedMs: number,
  now: Date = new Date(),
): SessionRecord {
  const stats = driveStats(trials);
  return {
    id: crypto.randomUUID(),
    participantId,
    task: "rhythmDrive",
    protocolVersion: DRIVE_PROTOCOL,
    startedAt,
    endedAt: now.toISOString(),
    durationSeconds: elapsedMs / 1000,
    configuredDurationSeconds: config.durationSeconds,
    mode: "practice",
    startLevel: config.difficulty,
    driveConfig: config,
    coins: stats.coins,
    collisions: stats.collisions,
    totalTaps: finish.totalTaps,
    distance: finish.distance,
    maxLevel: finish.maxLevel,
    endReason: finish.endReason,
    trials,
  };
}

type LooseTrial = Record<string, unknown>;
const trialsOf = (record: Pick<SessionRecord, "trials">): LooseTrial[] =>
  Array.isArray(record.trials) ? (record.trials as unknown as LooseTrial[]) : [];

function beatSummary(trials: LooseTrial[]): RecordSummary {
  const correct = trials.filter((t) => t.correct === true).length;
  const accuracy = percent(correct, trials.length);
  const errors = trials
    .filter((t) => t.extraTap !== true && t.inputSource !== "none")
    .map((t) => finiteOr(t.timingErrorMs, 0));
  const mean = errors.length ? errors.reduce((s, e) => s + e, 0) / errors.length : 0;
  const sd =
    errors.length >= 2 ? Math.sqrt(errors.reduce((s, e) => s + (e - mean) ** 2, 0) / (errors.length - 1)) : 0;
  return {
    completed: trials.length,
    correct,
    accuracy,
    medianReactionTime: roundedMedian(errors.map(Math.abs)),
    timingSdMs: Math.round(sd),
    meanTimingError: Math.round(mean),
    congruentAccuracy: accuracy,
    incongruentAccuracy: accuracy,
  };
}

function driveSummary(trials: LooseTrial[]): RecordSummary {
  const rate = driveStats(trials as Partial<DriveTrial>[]).decisionRate;
  return {
    completed: trials.length,
    correct: trials.filter((t) => t.correct === true).length,
    accuracy: rate,
    medianReactionTime: 0,
    meanTimingError: 0,
    congruentAccuracy: rate,
    incongruentAccuracy: rate,
  };
}

function colorRecordSummary(record: SessionRecord): RecordSummary {
  const config = record.colorConfig as Partial<ColorConfig> | undefined;
  const { completed, correct, accuracy, ...rest } = colorSummary(trialsOf(record) as Partial<ColorTrial>[], config ?? undefined);
  return {
    completed,
    correct,
    accuracy,
    medianReactionTime: rest.reactionMs !== 0 ? rest.reactionMs : rest.timingMs,
    meanTimingError: 0,
    congruentAccuracy: rest.goAccuracy,
    incongruentAccuracy: rest.stopAccuracy,
    ...rest,
  };
}

/** The one score of a record, used by every screen and by the upload. */
export function summarizeRecord(record: SessionRecord): RecordSummary {
  if (record.task === "rhythmDrive") return driveSummary(trialsOf(record));
  if (record.task === "rhythmColor") return colorRecordSummary(record);
  return beatSummary(trialsOf(record));
}

const ENGLISH_UNITS: Record<string, string> = { "rhythm-english-v1": "题", "rhythm-english-v3": "次回应" };

/** The one-line description of a record in lists. */
export function recordLabelLine(record: SessionRecord): string {
  const seconds = Math.round(finiteOr(record.durationSeconds, 0));
  if (record.task === RETIRED_TASK) {
    const level = (record.englishConfig as { level?: unknown } | undefined)?.level;
    const unit = ENGLISH_UNITS[record.protocolVersion] ?? "拍";
    return `第 ${String(level)} 级 · ${trialsOf(record).length} ${unit} · ${seconds} 秒 · ${String(record.bpm)} BPM`;
  }
  if (record.task === "rhythmDrive") return `${seconds} 秒 · ${String(record.coins)} 枚金币`;
  const bpm = record.bpm ?? DEFAULT_BPM;
  if (record.configuredDurationSeconds === 0) return `不限时 · 实际 ${seconds} 秒 · ${bpm} BPM`;
  return `${record.configuredDurationSeconds ?? seconds} 秒 · ${bpm} BPM`;
}

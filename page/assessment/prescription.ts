// The training prescription: three games with tempo, level and length chosen from an
// assessment's timing profile, made harder or easier after every matching game.
import { correctWindowMs } from "../rhythm/judging";
import { isAssessmentProtocol } from "../play/catalogue";
import { summarizeRecord, type SessionRecord } from "../shell/records";
import type { AgeBand, AssessmentProfile, TimingType } from "./profile";
import { PRESCRIBED_GAMES, PRESCRIPTION_TEXTS } from "./texts";

export const MIN_PRESCRIPTION_BPM = 48;
export const MAX_PRESCRIPTION_BPM = 120;
const TEMPO_STEP = 6;
const TARGET_ACCURACY = 70;
const RAISE_ACCURACY = 85;
const LOW_PREDICTION = 50;
/** Start level of a game record that names none. */
const DEFAULT_START_LEVEL = 2;

const BASE_BPM: Record<AgeBand, number> = { child: 66, teen: 66, adult: 66, senior: 60 };

export type PrescriptionLevel = 1 | 2 | 3;

export interface PrescriptionItem {
  task: string;
  bpm: number;
  level: PrescriptionLevel;
  seconds: number;
  why: string;
  adjustedAt?: string;
  lastAccuracy?: number;
}

export interface PrescriptionBasis {
  medianMs: number;
  sdMs: number;
  missRate: number;
  band: AgeBand;
  predicted: number;
}

export interface TrainingPrescription {
  participantId: string;
  type: TimingType;
  createdAt: string;
  items: PrescriptionItem[];
  basis: PrescriptionBasis;
}

const clampLevel = (level: number): PrescriptionLevel => (level <= 1 ? 1 : level >= 3 ? 3 : 2);

/** The judge window of a prescription level (levels outside 1..3 are clamped). */
export const judgeWindowMs = (level: number): number => correctWindowMs(clampLevel(level));

/** The accuracy in per cent that the profile's errors and misses predict for a judge window. */
export function predictedAccuracy(profile: Pick<AssessmentProfile, "errorsMs" | "missRate">, windowMs: number): number {
  const errors = profile.errorsMs;
  if (errors.length === 0) return 0;
  const within = errors.filter((error) => Math.abs(error) <= windowMs).length / errors.length;
  return Math.round(within * (1 - profile.missRate / 100) * 100);
}

export function buildPrescription(participantId: string, profile: AssessmentProfile, now: Date = new Date()): TrainingPrescription {
  const level = ([3, 2, 1] as const).find((l) => predictedAccuracy(profile, judgeWindowMs(l)) >= TARGET_ACCURACY) ?? 1;
  const predicted = predictedAccuracy(profile, judgeWindowMs(level));

  const base = BASE_BPM[profile.band] ?? BASE_BPM.adult;
  let bpm =
    profile.type === "lost"
      ? MIN_PRESCRIPTION_BPM
      : profile.type === "unsteady"
        ? Math.max(54, base - TEMPO_STEP)
        : profile.type === "steady"
          ? base + TEMPO_STEP
          : base;
  if (predicted < LOW_PREDICTION) bpm -= TEMPO_STEP;
  bpm = Math.min(MAX_PRESCRIPTION_BPM, Math.max(MIN_PRESCRIPTION_BPM, bpm));

  const seconds = profile.type === "lost" ? 30 : profile.band === "senior" || profile.band === "child" ? 45 : 60;
  return {
    participantId,
    type: profile.type,
    createdAt: now.toISOString(),
    items: PRESCRIBED_GAMES[profile.type].map(([task, why]) => ({ task, bpm, level, seconds, why })),
    basis: { medianMs: profile.meanMs, sdMs: profile.sdMs, missRate: profile.missRate, band: profile.band, predicted },
  };
}

/** The item made harder after a good game, easier after a poor one. */
export function adjustPrescriptionItem(item: PrescriptionItem, accuracy: number, now: Date = new Date()): PrescriptionItem {
  let { bpm, level } = item;
  if (accuracy >= RAISE_ACCURACY) {
    if (level < 3) level = clampLevel(level + 1);
    else bpm = Math.min(MAX_PRESCRIPTION_BPM, bpm + TEMPO_STEP);
  } else if (accuracy < TARGET_ACCURACY) {
    if (level > 1) level = clampLevel(level - 1);
    else bpm = Math.max(MIN_PRESCRIPTION_BPM, bpm - TEMPO_STEP);
  }
  return { ...item, bpm, level, adjustedAt: now.toISOString(), lastAccuracy: Math.round(accuracy) };
}

/** Training games only: an assessment record never counts as practice of a prescribed item. */
const isTrainingGame = (record: SessionRecord) => !isAssessmentProtocol(record);

/**
 * Applies a saved game to the prescription: the first item of the game's task, tempo and start
 * level is adjusted by the game's accuracy. Null when the game does not apply.
 */
export function applySessionToPrescription(
  prescription: TrainingPrescription,
  record: SessionRecord,
  now: Date = new Date(),
): TrainingPrescription | null {
  if (record.participantId !== prescription.participantId || !isTrainingGame(record)) return null;
  if (record.rhythmLevel !== undefined && record.rhythmLevel !== null) return null;
  const started = Date.parse(record.startedAt);
  const created = Date.parse(prescription.createdAt);
  if (!Number.isFinite(started) || !Number.isFinite(created) || started < created) return null;
  if (!Array.isArray(record.trials) || record.trials.length === 0) return null;
  const startLevel = record.startLevel ?? DEFAULT_START_LEVEL;
  const index = prescription.items.findIndex(
    (item) => item.task === record.task && item.bpm === record.bpm && item.level === startLevel,
  );
  if (index < 0) return null;
  const accuracy = summarizeRecord(record).accuracy;
  const items = prescription.items.map((item, i) => (i === index ? adjustPrescriptionItem(item, accuracy, now) : item));
  return { ...prescription, items };
}

/** Local midnight of the day of `now`. */
const localMidnight = (now: Date) => new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();

/** One flag per item: a training game of its task started today and after the prescription was made. */
export function prescriptionDoneToday(
  prescription: TrainingPrescription,
  games: readonly SessionRecord[],
  now: Date = new Date(),
): boolean[] {
  const created = Date.parse(prescription.createdAt);
  const from = Math.max(localMidnight(now), Number.isFinite(created) ? created : Number.POSITIVE_INFINITY);
  return prescription.items.map((item) =>
    games.some((game) => {
      if (game.task !== item.task || !isTrainingGame(game)) return false;
      const started = Date.parse(game.startedAt);
      return Number.isFinite(started) && started >= from;
    }),
  );
}

/** The one-line hint shown when a prescribed item is opened. */
export function prescriptionLabel(prescription: TrainingPrescription | null | undefined, item: PrescriptionItem): string {
  const t = PRESCRIPTION_TEXTS;
  if (!prescription) return t.labelPrefix + item.why;
  const median = prescription.basis.medianMs;
  const basis = median < 0 ? t.basisEarly(Math.abs(median)) : median > 0 ? t.basisLate(median) : "";
  const last = item.lastAccuracy !== undefined ? t.lastAccuracy(item.lastAccuracy) : "";
  return (
    t.labelPrefix + item.why + t.separator + basis + t.judgeWindow(judgeWindowMs(item.level)) + t.separator + t.tempo(item.bpm) + last
  );
}

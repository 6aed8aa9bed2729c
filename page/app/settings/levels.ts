// The level table shared by the eight beat games, the star rule of one run, a subject's level
// progress, and the tempo suggestion drawn from the last two free-practice runs.
import { isAssessmentProtocol } from "../../play/catalogue";
import { summarizeRecord, type SessionRecord } from "../../shell/records";
import { SUGGEST_FASTER, SUGGEST_HARDER, SUGGEST_SLOWER, SUGGEST_EASIER } from "./texts";

export interface LevelRow {
  level: number;
  bpm: number;
  /** Difficulty 1 to 3. */
  difficulty: number;
  seconds: number;
}

export const rhythmLevels: readonly LevelRow[] = [
  { level: 1, bpm: 54, difficulty: 1, seconds: 30 },
  { level: 2, bpm: 60, difficulty: 1, seconds: 30 },
  { level: 3, bpm: 66, difficulty: 1, seconds: 45 },
  { level: 4, bpm: 54, difficulty: 2, seconds: 45 },
  { level: 5, bpm: 66, difficulty: 2, seconds: 45 },
  { level: 6, bpm: 72, difficulty: 2, seconds: 60 },
  { level: 7, bpm: 84, difficulty: 2, seconds: 60 },
  { level: 8, bpm: 72, difficulty: 3, seconds: 60 },
  { level: 9, bpm: 84, difficulty: 3, seconds: 60 },
  { level: 10, bpm: 96, difficulty: 3, seconds: 60 },
];

export const LEVEL_COUNT = rhythmLevels.length;
export const MAX_STARS = LEVEL_COUNT * 3;

/** Tempo range of the beat games and the two-hand game (BPM). */
export const MIN_BEAT_BPM = 40;
export const MAX_BEAT_BPM = 120;

/** The row of level n, or undefined outside 1 to 10 (and for a non-integer). */
export function levelRow(n: number): LevelRow | undefined {
  return Number.isInteger(n) ? rhythmLevels[n - 1] : undefined;
}

/** A tempo clamped to the beat games' 40..120 (a non-finite tempo gives the default 54). */
export function clampBeatBpm(bpm: number): number {
  if (!Number.isFinite(bpm)) return 54;
  return Math.min(MAX_BEAT_BPM, Math.max(MIN_BEAT_BPM, Math.round(bpm)));
}

/** Stars of one run from its accuracy (per cent). */
export function starsForAccuracy(accuracy: number): number {
  if (accuracy >= 90) return 3;
  if (accuracy >= 75) return 2;
  if (accuracy >= 60) return 1;
  return 0;
}

export interface LevelProgress {
  /** Best stars per level; index 0 is level 1. */
  stars: number[];
  /** Highest open level, 1 to 10. */
  unlocked: number;
  total: number;
}

/** Level progress of one subject in one game, from the records that carry `rhythmLevel`. */
export function levelProgress(records: readonly SessionRecord[], task: string): LevelProgress {
  const stars = rhythmLevels.map(() => 0);
  for (const record of records) {
    if (record.task !== task) continue;
    const level = record.rhythmLevel;
    if (typeof level !== "number" || !Number.isInteger(level) || level < 1 || level > LEVEL_COUNT) continue;
    const earned = starsForAccuracy(summarizeRecord(record).accuracy);
    if (earned > stars[level - 1]!) stars[level - 1] = earned;
  }
  let unlocked = 1;
  while (unlocked < LEVEL_COUNT && stars[unlocked - 1]! >= 1) unlocked += 1;
  return { stars, unlocked, total: stars.reduce((sum, s) => sum + s, 0) };
}

/** A free-practice run of the task: no level, and never an assessment. */
export function isFreePracticeOf(record: SessionRecord, task: string): boolean {
  if (record.task !== task) return false;
  if (record.rhythmLevel !== undefined && record.rhythmLevel !== null) return false;
  return !isAssessmentProtocol(record);
}

const startedAtMs = (record: SessionRecord) => {
  const ms = Date.parse(record.startedAt);
  return Number.isFinite(ms) ? ms : -Infinity;
};

/** The task's free-practice records, newest first. */
export function freePracticeNewestFirst(records: readonly SessionRecord[], task: string): SessionRecord[] {
  return records.filter((r) => isFreePracticeOf(r, task)).sort((a, b) => startedAtMs(b) - startedAtMs(a));
}

export interface TempoSuggestion {
  bpm: number;
  level: number;
  text: string;
}

/** The tempo suggestion from the last two free-practice runs, or null for none. */
export function suggestTempo(
  records: readonly SessionRecord[],
  task: string,
  baseBpm: number,
  baseLevel: number,
): TempoSuggestion | null {
  const recent = freePracticeNewestFirst(records, task).slice(0, 2);
  if (recent.length === 0) return null;
  const a1 = summarizeRecord(recent[0]!).accuracy;
  if (recent.length === 2 && a1 >= 85 && summarizeRecord(recent[1]!).accuracy >= 85) {
    if (baseBpm + 6 <= MAX_BEAT_BPM) return { bpm: baseBpm + 6, level: baseLevel, text: SUGGEST_FASTER(baseBpm + 6) };
    if (baseLevel < 3) return { bpm: baseBpm, level: baseLevel + 1, text: SUGGEST_HARDER };
    return null;
  }
  if (a1 < 60) {
    if (baseBpm - 6 >= MIN_BEAT_BPM) return { bpm: baseBpm - 6, level: baseLevel, text: SUGGEST_SLOWER(baseBpm - 6) };
    if (baseLevel > 1) return { bpm: baseBpm, level: baseLevel - 1, text: SUGGEST_EASIER };
    return null;
  }
  return null;
}

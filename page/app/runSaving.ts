// The save of a finished run: the fields added when a record is stored, and the write
// to the training subject's owning account with its verification.
import { correctWindowMs } from "../rhythm/judging";
import { APP_VERSION } from "../shell/settings";
import type { SessionRecord } from "../shell/records";
import type { Participant, TrainingData } from "../shell/trainingData";
import { isAssessmentProtocol, isBeatGame } from "../play/catalogue";
import { DEFAULT_LEVEL } from "./trainingFlow";

export const RECORD_KIND = "participant";
export const BUTTON_LATENCY_MS = 39;

export interface SaveContext {
  /** Total paused time of the last engine run (ms). */
  pausedMs: number;
  /** The level being played, or null for free practice. */
  levelBeingPlayed: number | null;
}

/** A run is worth saving only when it kept at least one trial. */
export function hasKeptTrials(record: SessionRecord): boolean {
  return Array.isArray(record.trials) && record.trials.length > 0;
}

/** The record as it is stored: the game's record plus the application's fields. */
export function storedRecord(record: SessionRecord, context: SaveContext): SessionRecord {
  // Already stored once (a save tried again): its paused time is taken off already.
  if (record.recordKind === RECORD_KIND) return record;
  const stored: SessionRecord = { ...record, recordKind: RECORD_KIND, appVersion: APP_VERSION };
  // An assessment keeps its own tolerance, timing and length.
  if (isAssessmentProtocol(record) || !isBeatGame(record.task)) return stored;
  const startLevel = typeof record.startLevel === "number" ? record.startLevel : DEFAULT_LEVEL;
  stored.timingToleranceMs = correctWindowMs(startLevel);
  stored.buttonLatencyMs = BUTTON_LATENCY_MS;
  const paused = Math.round(Number.isFinite(context.pausedMs) ? context.pausedMs : 0);
  if (paused > 0) {
    stored.pausedDurationMs = paused;
    stored.durationSeconds = Math.max(0, Math.round((record.durationSeconds - paused / 1000) * 10) / 10);
  }
  if (context.levelBeingPlayed !== null) stored.rhythmLevel = context.levelBeingPlayed;
  return stored;
}

export interface SaveDeps {
  loadTrainingData(accountId: string): Promise<TrainingData>;
  appendSession(data: TrainingData, record: SessionRecord, accountId: string): Promise<TrainingData>;
}

/** The account that owns a subject's records: the subject's own account, else the signed-in one. */
export function owningAccount(subject: Pick<Participant, "accountId"> | undefined, currentAccountId: string): string {
  return subject?.accountId || currentAccountId;
}

/**
 * Appends the record to its owner's data (never to merged data) and verifies it.
 * Resolves with null on success or with the failure's message.
 */
export async function writeRun(
  record: SessionRecord,
  ownerAccountId: string,
  deps: SaveDeps,
): Promise<string | null> {
  try {
    const data = await deps.loadTrainingData(ownerAccountId);
    await deps.appendSession(data, record, ownerAccountId);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

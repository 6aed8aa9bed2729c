// The stored record of one timing assessment, and the check that a stored value is one.
import { ASSESSMENT_PROTOCOL, isAssessmentProtocol } from "../play/catalogue";
import type { SessionRecord } from "../shell/records";
import {
  ASSESSMENT_BPM,
  ASSESSMENT_DURATION_SECONDS,
  ASSESSMENT_TARGET_WINDOW_MS,
  ASSESSMENT_TOTAL_MS,
  clampedElapsedMs,
  isAssessmentInputMode,
  matchesAssessmentProtocol,
  summarizeAssessment,
  tapCounts,
  type AssessmentRawResult,
  type AssessmentTrial,
} from "./scoring";
import { ASSESSMENT_TEXTS } from "./texts";

export interface AssessmentRecord extends SessionRecord {
  task: "rhythm";
  protocolVersion: typeof ASSESSMENT_PROTOCOL;
  mode: "assessment";
  bpm: number;
  configuredDurationSeconds: number;
  timingToleranceMs: number;
  rhythmAssessment: AssessmentRawResult;
  trials: AssessmentTrial[];
}

export type AssessmentRecordResult = { ok: true; record: AssessmentRecord } | { ok: false; error: string };

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The raw result as it is stored: clamped length, settled status, only the taps that count. */
function storedRawResult(raw: AssessmentRawResult): AssessmentRawResult {
  const elapsedMs = clampedElapsedMs(raw.elapsedMs);
  const taps: unknown[] = Array.isArray(raw.taps) ? raw.taps : [];
  return {
    ...raw,
    elapsedMs,
    status: raw.status === "completed" && elapsedMs === ASSESSMENT_TOTAL_MS ? "completed" : "interrupted",
    expectedAtMs: Array.isArray(raw.expectedAtMs) ? [...raw.expectedAtMs] : [],
    taps: taps.filter((tap) => tapCounts(tap, elapsedMs)).map((tap) => ({ ...tap })),
  };
}

/**
 * Builds the record of an assessment that started (beat slot 0) at `startedAt`.
 * `endedAt` defaults to the start plus the elapsed time.
 */
export function buildAssessmentRecord(
  participantId: string,
  raw: AssessmentRawResult,
  startedAt: string | Date,
  endedAt?: string | Date,
): AssessmentRecordResult {
  const startMs = startedAt instanceof Date ? startedAt.getTime() : Date.parse(startedAt);
  if (!Number.isFinite(startMs)) return { ok: false, error: ASSESSMENT_TEXTS.invalidStart };
  const stored = storedRawResult(raw);
  const trials = summarizeAssessment(stored).trials.map((trial) => ({
    ...trial,
    answeredAt: new Date(startMs + trial.tapAtMs).toISOString(),
  }));
  const endMs = endedAt === undefined ? NaN : endedAt instanceof Date ? endedAt.getTime() : Date.parse(endedAt);
  return {
    ok: true,
    record: {
      id: `rhythm-assessment-${encodeURIComponent(participantId)}-${startMs}`,
      participantId,
      task: "rhythm",
      protocolVersion: ASSESSMENT_PROTOCOL,
      mode: "assessment",
      bpm: ASSESSMENT_BPM,
      configuredDurationSeconds: ASSESSMENT_DURATION_SECONDS,
      timingToleranceMs: ASSESSMENT_TARGET_WINDOW_MS,
      startedAt: new Date(startMs).toISOString(),
      endedAt: new Date(Number.isFinite(endMs) ? endMs : startMs + stored.elapsedMs).toISOString(),
      durationSeconds: stored.elapsedMs / 1000,
      rhythmAssessment: stored,
      trials,
    },
  };
}

/** True when `value` is a complete assessment record that a report can be shown for. */
export function isAssessmentRecord(value: unknown): value is AssessmentRecord {
  if (!isObject(value)) return false;
  const raw = value.rhythmAssessment;
  return (
    isAssessmentProtocol(value) &&
    value.mode === "assessment" &&
    matchesAssessmentProtocol(raw) &&
    isObject(raw) &&
    typeof value.id === "string" &&
    typeof value.participantId === "string" &&
    typeof value.startedAt === "string" &&
    typeof value.endedAt === "string" &&
    isFiniteNumber(value.durationSeconds) &&
    value.durationSeconds >= 0 &&
    isFiniteNumber(raw.elapsedMs) &&
    raw.elapsedMs >= 0 &&
    (raw.status === "completed" || raw.status === "interrupted") &&
    isAssessmentInputMode(raw.inputMode) &&
    Array.isArray(raw.taps) &&
    Array.isArray(value.trials)
  );
}

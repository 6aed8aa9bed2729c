// Scoring of the 60-second timing assessment: which tap belongs to which beat, the counts
// and rates, and whether the device timing can be trusted. Pure functions over plain data;
// the raw result may come from storage, so every field is checked before it is used.
import type { BeatTrial } from "../shell/records";

export const ASSESSMENT_BPM = 54;
export const ASSESSMENT_DURATION_SECONDS = 60;
export const ASSESSMENT_TARGET_WINDOW_MS = 100;
export const ASSESSMENT_TARGET_COUNT = 54;
export const ASSESSMENT_TOTAL_MS = ASSESSMENT_DURATION_SECONDS * 1000;
export const ASSESSMENT_BEAT_MS = ASSESSMENT_TOTAL_MS / ASSESSMENT_TARGET_COUNT;
export const ASSESSMENT_LATENCY_LIMIT_MS = 250;
/** Two times closer than this are the same time. */
export const ASSESSMENT_TOLERANCE_MS = 1e-7;

export type AssessmentInputMode = "keyboard" | "screen" | "wrist";
export type AssessmentStatus = "completed" | "interrupted";
export type AssessmentTransport = "bluetooth" | "usb";

export interface AssessmentTap {
  /** Milliseconds after the start of beat slot 0, on the audio clock. */
  atMs: number;
  source: AssessmentInputMode;
  latencyMs?: number;
  deviceId?: string;
  deviceName?: string;
  transport?: AssessmentTransport;
  connectionInterrupted?: boolean;
}

export interface AssessmentRawResult {
  bpm: number;
  durationSeconds: number;
  targetWindowMs: number;
  targetCount: number;
  elapsedMs: number;
  status: AssessmentStatus;
  inputMode: AssessmentInputMode;
  inputTransport?: AssessmentTransport;
  inputDeviceId?: string;
  inputDeviceName?: string;
  taps: AssessmentTap[];
  expectedAtMs: number[];
  interruptionReason?: string;
}

/** One beat of the assessment: a matched tap, an extra tap or a missed beat. */
export interface AssessmentTrial extends BeatTrial {
  extraTap?: true;
}

export interface AssessmentSummary {
  /** Settled targets: all 54 when completed, else those whose whole slot has passed. */
  targetCount: number;
  matchedCount: number;
  hitCount: number;
  missedCount: number;
  extraCount: number;
  earlyCount: number;
  lateCount: number;
  exactCount: number;
  hitRate: number | null;
  earlyRate: number | null;
  lateRate: number | null;
  exactRate: number | null;
  validTiming: boolean;
  completed: boolean;
  trials: AssessmentTrial[];
}

const INPUT_MODES: readonly string[] = ["keyboard", "screen", "wrist"];

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export const isAssessmentInputMode = (value: unknown): value is AssessmentInputMode =>
  typeof value === "string" && INPUT_MODES.includes(value);

/** The 54 beat times: each in the middle of its slot. */
export function expectedAssessmentBeats(): number[] {
  return Array.from({ length: ASSESSMENT_TARGET_COUNT }, (_, k) => (k + 0.5) * ASSESSMENT_BEAT_MS);
}

/** True when the protocol values and the expected beat times are this protocol's. */
export function matchesAssessmentProtocol(raw: unknown): boolean {
  if (!isObject(raw)) return false;
  if (
    raw.bpm !== ASSESSMENT_BPM ||
    raw.durationSeconds !== ASSESSMENT_DURATION_SECONDS ||
    raw.targetWindowMs !== ASSESSMENT_TARGET_WINDOW_MS ||
    raw.targetCount !== ASSESSMENT_TARGET_COUNT
  ) {
    return false;
  }
  const expected = raw.expectedAtMs;
  if (!Array.isArray(expected) || expected.length !== ASSESSMENT_TARGET_COUNT) return false;
  const beats = expectedAssessmentBeats();
  return expected.every(
    (time, k) => isFiniteNumber(time) && Math.abs(time - (beats[k] as number)) <= ASSESSMENT_TOLERANCE_MS,
  );
}

/** The elapsed time clamped to the protocol's length; 0 when it is not a finite non-negative number. */
export function clampedElapsedMs(value: unknown): number {
  return isFiniteNumber(value) && value >= 0 ? Math.min(value, ASSESSMENT_TOTAL_MS) : 0;
}

/** Whether a stored tap counts at all: a real time inside the run, from a known input. */
export function tapCounts(tap: unknown, elapsedMs: number): tap is AssessmentTap {
  return (
    isObject(tap) &&
    isFiniteNumber(tap.atMs) &&
    tap.atMs >= 0 &&
    tap.atMs < ASSESSMENT_TOTAL_MS &&
    tap.atMs <= elapsedMs &&
    isAssessmentInputMode(tap.source)
  );
}

/** A tap's timing can be trusted unless its connection broke or its latency is unknown-large. */
export function tapTimingTrusted(tap: AssessmentTap): boolean {
  if (tap.connectionInterrupted === true) return false;
  const latency: unknown = tap.latencyMs;
  return latency === undefined || (isFiniteNumber(latency) && latency >= 0 && latency < ASSESSMENT_LATENCY_LIMIT_MS);
}

/**
 * Whole percentages of `counts` that add up to exactly 100: the floor of each share, then one
 * point each to the largest remainders, ties going to the earlier count.
 */
export function largestRemainderPercents(counts: readonly number[]): number[] {
  const total = counts.reduce((sum, count) => sum + count, 0);
  if (total <= 0) return counts.map(() => 0);
  // Integer arithmetic: share = (count × 100) / total, remainder compared by its numerator.
  const floors = counts.map((count) => Math.floor((count * 100) / total));
  const remainders = counts.map((count) => (count * 100) % total);
  let missing = 100 - floors.reduce((sum, value) => sum + value, 0);
  const order = counts.map((_, i) => i).sort((a, b) => (remainders[b] as number) - (remainders[a] as number) || a - b);
  for (const index of order) {
    if (missing <= 0) break;
    floors[index] = (floors[index] as number) + 1;
    missing -= 1;
  }
  return floors;
}

const signedError = (tapAt: number, beatAt: number) => {
  const error = tapAt - beatAt;
  return Math.abs(error) <= ASSESSMENT_TOLERANCE_MS ? 0 : error;
};

function tapTrial(id: string, beatAt: number, tap: AssessmentTap, extra: boolean): AssessmentTrial {
  const error = signedError(tap.atMs, beatAt);
  const trial: AssessmentTrial = {
    id,
    expectedAtMs: beatAt,
    tapAtMs: tap.atMs,
    timingErrorMs: error,
    correct: !extra && Math.abs(error) <= ASSESSMENT_TARGET_WINDOW_MS + ASSESSMENT_TOLERANCE_MS,
    reactionTimeMs: Math.abs(error),
    answeredAt: "",
    inputSource: tap.source,
  };
  if (tap.latencyMs !== undefined) trial.inputLatencyMs = tap.latencyMs;
  if (tap.deviceName !== undefined) trial.inputDeviceName = tap.deviceName;
  if (tap.connectionInterrupted !== undefined) trial.inputConnectionInterrupted = tap.connectionInterrupted;
  if (extra) trial.extraTap = true;
  return trial;
}

const missedTrial = (k: number, beatAt: number): AssessmentTrial => ({
  id: `assessment-beat-${k}`,
  expectedAtMs: beatAt,
  tapAtMs: beatAt,
  timingErrorMs: 0,
  correct: false,
  reactionTimeMs: 0,
  answeredAt: "",
  inputSource: "none",
});

/** Scores a raw result. Never stored: recomputed whenever a record is shown. */
export function summarizeAssessment(raw: AssessmentRawResult): AssessmentSummary {
  const source: Record<string, unknown> = isObject(raw) ? raw : {};
  const elapsed = clampedElapsedMs(source.elapsedMs);
  const completed = source.status === "completed" && elapsed === ASSESSMENT_TOTAL_MS;
  const settled = completed
    ? ASSESSMENT_TARGET_COUNT
    : Math.min(ASSESSMENT_TARGET_COUNT, Math.floor((elapsed + ASSESSMENT_TOLERANCE_MS) / ASSESSMENT_BEAT_MS));

  const taps = (Array.isArray(source.taps) ? (source.taps as unknown[]) : [])
    .filter((tap): tap is AssessmentTap => tapCounts(tap, elapsed))
    .sort((a, b) => a.atMs - b.atMs);
  const validTiming =
    isFiniteNumber(source.elapsedMs) &&
    source.elapsedMs >= 0 &&
    matchesAssessmentProtocol(source) &&
    taps.every(tapTimingTrusted);

  const slots: AssessmentTap[][] = Array.from({ length: settled }, () => []);
  for (const tap of taps) {
    const slot = Math.min(ASSESSMENT_TARGET_COUNT - 1, Math.floor(tap.atMs / ASSESSMENT_BEAT_MS));
    slots[slot]?.push(tap); // taps in slots that have not passed yet are dropped
  }

  const beats = expectedAssessmentBeats();
  const trials: AssessmentTrial[] = [];
  let matched = 0;
  let hits = 0;
  let extras = 0;
  let early = 0;
  let late = 0;
  let exact = 0;
  slots.forEach((slotTaps, k) => {
    const beatAt = beats[k] as number;
    if (slotTaps.length === 0) {
      trials.push(missedTrial(k, beatAt));
      return;
    }
    const ordered = [...slotTaps].sort(
      (a, b) => Math.abs(a.atMs - beatAt) - Math.abs(b.atMs - beatAt) || a.atMs - b.atMs,
    );
    const [first, ...rest] = ordered as [AssessmentTap, ...AssessmentTap[]];
    const trial = tapTrial(`assessment-beat-${k}`, beatAt, first, false);
    trials.push(trial);
    matched += 1;
    if (trial.correct) hits += 1;
    if (trial.timingErrorMs < 0) early += 1;
    else if (trial.timingErrorMs > 0) late += 1;
    else exact += 1;
    rest.forEach((tap, j) => trials.push(tapTrial(`assessment-extra-${k}-${j}`, beatAt, tap, true)));
    extras += rest.length;
  });
  trials.sort((a, b) => a.expectedAtMs - b.expectedAtMs || a.tapAtMs - b.tapAtMs);

  const conclusive = completed && validTiming;
  const rates = conclusive && matched > 0 ? largestRemainderPercents([early, late, exact]) : null;
  return {
    targetCount: settled,
    matchedCount: matched,
    hitCount: hits,
    missedCount: settled - matched,
    extraCount: extras,
    earlyCount: early,
    lateCount: late,
    exactCount: exact,
    hitRate: conclusive ? Math.round((hits / settled) * 100) : null,
    earlyRate: rates ? (rates[0] as number) : null,
    lateRate: rates ? (rates[1] as number) : null,
    exactRate: rates ? (rates[2] as number) : null,
    validTiming,
    completed,
    trials,
  };
}

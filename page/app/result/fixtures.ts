// Small records for the result and records tests.
import type { SessionRecord } from "../../shell/records";

let counter = 0;

export interface BeatOptions {
  task?: string;
  startedAt?: string;
  /** Timing errors of tapped trials; null for a missed beat. */
  errors?: (number | null)[];
  /** Correct flags (defaults to |error| ≤ 110 for tapped trials). */
  correct?: boolean[];
  startLevel?: number;
  bpm?: number;
  rhythmLevel?: number;
  participantId?: string;
  extra?: Partial<SessionRecord>;
}

export function beatRecord(options: BeatOptions = {}): SessionRecord {
  counter += 1;
  const errors = options.errors ?? [0, 10, -10];
  const trials = errors.map((error, i) => ({
    id: `t${counter}-${i}`,
    expectedAtMs: i * 1000,
    tapAtMs: error === null ? null : i * 1000 + error,
    timingErrorMs: error ?? 0,
    correct: options.correct?.[i] ?? (error !== null && Math.abs(error) <= 110),
    reactionTimeMs: Math.abs(error ?? 0),
    answeredAt: "",
    inputSource: error === null ? "none" : "screen",
  }));
  return {
    id: `r${counter}`,
    participantId: options.participantId ?? "p1",
    task: options.task ?? "rhythm",
    protocolVersion: "rhythm-v2",
    startedAt: options.startedAt ?? "2026-03-10T10:00:00.000Z",
    endedAt: options.startedAt ?? "2026-03-10T10:01:00.000Z",
    durationSeconds: 60,
    configuredDurationSeconds: 60,
    mode: "practice",
    bpm: options.bpm ?? 60,
    startLevel: options.startLevel ?? 2,
    ...(options.rhythmLevel !== undefined ? { rhythmLevel: options.rhythmLevel } : {}),
    trials,
    ...options.extra,
  } as SessionRecord;
}

/** A colour record whose go accuracy is `correctGo` of `go` go cues. */
export function colorRecord(go: number, correctGo: number, startedAt: string, extra: Partial<SessionRecord> = {}): SessionRecord {
  counter += 1;
  const trials = Array.from({ length: go }, (_, i) => ({
    id: `c${counter}-${i}`,
    beatIndex: i,
    shouldRespond: true,
    responded: i < correctGo,
    correct: i < correctGo,
    timingErrorMs: 0,
    inputSource: "screen",
    trainingTask: "sync",
    timingTask: "rhythm",
  }));
  return {
    id: `c${counter}`,
    participantId: "p1",
    task: "rhythmColor",
    protocolVersion: "rhythm-color-v4",
    startedAt,
    endedAt: startedAt,
    durationSeconds: 60,
    mode: "practice",
    bpm: 60,
    startLevel: 1,
    colorConfig: { level: 1, play: "practice", task: "sync" },
    trials,
    ...extra,
  } as SessionRecord;
}

/** Errors whose median absolute value is `median` (three taps). */
export const errorsWithMedian = (median: number) => [median - 5, median, median + 5];

// The four figures of the home screen over a subject's training records.
import { isRhythmRecordTask, type SessionRecord } from "../shell/records";
import { isAssessmentProtocol } from "./catalogue";

export type Tendency = "偏快" | "偏慢" | "快慢相近" | "暂无数据";

export interface HomeFigures {
  count: number;
  accuracy: number;
  medianErrorMs: number;
  tendency: Tendency;
  tapped: number;
}

type LooseTrial = Record<string, unknown>;

/** Training records of the rhythm application: no assessments. */
export function trainingRecords(records: readonly SessionRecord[]): SessionRecord[] {
  return records.filter((r) => isRhythmRecordTask(r.task) && !isAssessmentProtocol(r));
}

function countedTrials(record: SessionRecord): LooseTrial[] {
  const trials = (Array.isArray(record.trials) ? record.trials : []) as unknown as LooseTrial[];
  if (record.task === "rhythmColor") {
    const mode = (record.colorConfig as { mode?: unknown } | undefined)?.mode;
    return trials.filter(
      (t) => t.shouldRespond === true && (t.timingTask === undefined ? mode === "inhibit" : t.timingTask === "rhythm"),
    );
  }
  if (record.task === "rhythmEnglish") {
    return trials.map((t) => (typeof t.timingCorrect === "boolean" ? { ...t, correct: t.timingCorrect } : t));
  }
  return trials;
}

/** The trials the figures are made of: every training record but the drive game's. */
export function figureTrials(records: readonly SessionRecord[]): LooseTrial[] {
  return trainingRecords(records)
    .filter((r) => r.task !== "rhythmDrive")
    .flatMap(countedTrials);
}

export function trialFigures(trials: readonly LooseTrial[]): Omit<HomeFigures, "count"> {
  const correct = trials.filter((t) => t.correct === true).length;
  const accuracy = trials.length ? Math.round((correct / trials.length) * 100) : 0;
  const tapped = trials.filter((t) => t.inputSource !== "none");
  const errors = tapped
    .filter((t) => t.extraTap !== true)
    .map((t) => (typeof t.timingErrorMs === "number" && Number.isFinite(t.timingErrorMs) ? t.timingErrorMs : 0));
  const sorted = errors.map(Math.abs).sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  const median = sorted.length === 0 ? 0 : sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
  const early = errors.filter((e) => e < 0).length;
  const late = errors.filter((e) => e > 0).length;
  const tendency: Tendency =
    errors.length === 0 ? "暂无数据" : early === late ? "快慢相近" : early > late ? "偏快" : "偏慢";
  return { accuracy, medianErrorMs: Math.round(median), tendency, tapped: tapped.length };
}

export function homeFigures(records: readonly SessionRecord[]): HomeFigures {
  return { count: trainingRecords(records).length, ...trialFigures(figureTrials(records)) };
}

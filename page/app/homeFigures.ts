// The four figures of the home screen over a subject's training records.
import { isRhythmRecordTask, type SessionRecord } from "../shell/records";
import { isAssessmentProtocol } from "../play/catalogue";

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
  // One pass: large histories (thousands of runs) are summed on every start.
  let correct = 0;
  let tapped = 0;
  let early = 0;
  let late = 0;
  const errors: number[] = [];
  for (const t of trials) {
    if (t.correct === true) correct += 1;
    if (t.inputSource === "none") continue;
    tapped += 1;
    if (t.extraTap === true) continue;
    const error = typeof t.timingErrorMs === "number" && Number.isFinite(t.timingErrorMs) ? t.timingErrorMs : 0;
    if (error < 0) early += 1;
    else if (error > 0) late += 1;
    errors.push(Math.abs(error));
  }
  const accuracy = trials.length ? Math.round((correct / trials.length) * 100) : 0;
  errors.sort((a, b) => a - b);
  const mid = Math.floor(errors.length / 2);
  const median = errors.length === 0 ? 0 : errors.length % 2 ? errors[mid]! : (errors[mid - 1]! + errors[mid]!) / 2;
  const tendency: Tendency =
    errors.length === 0 ? "暂无数据" : early === late ? "快慢相近" : early > late ? "偏快" : "偏慢";
  return { accuracy, medianErrorMs: Math.round(median), tendency, tapped };
}

export function homeFigures(records: readonly SessionRecord[]): HomeFigures {
  return { count: trainingRecords(records).length, ...trialFigures(figureTrials(records)) };
}

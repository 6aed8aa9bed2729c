// What the report shows, computed from a record: header lines, figures, the records table,
// the strip chart's geometry and the export file name. The screen and the PDF both use it.
import { AGE_BAND_INFO, TIMING_TYPE_INFO, ageAt, classifyAssessment } from "./classify";
import type { AssessmentProfile } from "./profile";
import type { AssessmentRecord } from "./record";
import { summarizeAssessment, type AssessmentSummary, type AssessmentTrial } from "./scoring";
import { EXPORT_TEXTS, REPORT_TEXTS as T } from "./texts";
import { cleanName, shortName } from "../shell/names";

export const TIMING_COLOURS = { early: "#4aa3ff", late: "#ff6b5e", onTime: "#ffd66b", miss: "#9aa9c2" } as const;

export interface ReportParticipant {
  id: string;
  name?: string | null;
  birthDate?: string | null;
}

export interface ReportModel {
  name: string;
  age: number | null;
  timeText: string;
  summary: AssessmentSummary;
  conclusive: boolean;
  profile: AssessmentProfile;
  notice: string | null;
}

const TIME_OPTIONS: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
  hour12: false,
};

/** The start time on the computer's own clock, as every other time in the application is shown. */
export function formatReportTime(iso: unknown): string {
  const when = typeof iso === "string" ? new Date(iso) : new Date(NaN);
  return Number.isFinite(when.getTime()) ? new Intl.DateTimeFormat("zh-CN", TIME_OPTIONS).format(when) : T.noTime;
}

export function displayName(name: string | null | undefined): string {
  return cleanName(name) ? shortName(name) : T.unnamed;
}

export function buildReportModel(participant: ReportParticipant, record: AssessmentRecord): ReportModel {
  const summary = summarizeAssessment(record.rhythmAssessment);
  const conclusive = summary.completed && summary.validTiming;
  const age = ageAt(participant.birthDate, record.startedAt);
  return {
    name: displayName(participant.name),
    age,
    timeText: formatReportTime(record.startedAt),
    summary,
    conclusive,
    profile: classifyAssessment(summary.trials, summary.targetCount, age),
    notice: !summary.completed ? T.notCompleted : !summary.validTiming ? T.notTrusted : null,
  };
}

export const headerLine = (model: ReportModel): string =>
  (model.age !== null ? `${model.age}${T.ageSuffix}` : "") + model.timeText;

export const rateText = (rate: number | null): string => (rate === null ? T.dash : `${rate}${T.percent}`);

/** "多数时候": the rounded median offset; "—" when no tap after the warm-up beats was counted. */
export function offsetText(model: ReportModel, withUnit = true): string {
  if (model.summary.matchedCount === 0 || model.profile.errorsMs.length === 0) return T.dash;
  const ms = model.profile.meanMs;
  if (ms === 0) return T.exact;
  return `${ms < 0 ? T.early : T.late} ${Math.abs(ms)}${withUnit ? T.ms : ""}`;
}

/** The spread needs two errors counted after the warm-up beats; with fewer it is unknown, not 0. */
export function spreadText(model: ReportModel): string {
  return model.summary.matchedCount > 1 && model.profile.errorsMs.length > 1
    ? `${T.plusMinus}${model.profile.sdMs}${T.ms}`
    : T.dash;
}

export const typeName = (model: ReportModel): string => (model.conclusive ? model.profile.name : T.dash);
export const typeColour = (model: ReportModel): string => TIMING_TYPE_INFO[model.profile.type].colour;
export const bandLabel = (model: ReportModel): string => AGE_BAND_INFO[model.profile.band].label;

export const countsLine = (summary: AssessmentSummary): string =>
  (summary.completed ? T.countsCompleted(summary.targetCount) : T.countsSettled(summary.targetCount)) +
  T.countsRest(summary.matchedCount, summary.missedCount, summary.extraCount);

export type RowKind = "extra" | "missed" | "hit" | "far";

/** Which way a tap was off: it picks the colour of its text. */
export type TimingTone = "early" | "late" | "onTime";

export interface RecordRow {
  key: string;
  kind: RowKind;
  beat: string;
  expected: string;
  tapped: string;
  result: string;
  offset: string;
  /** The timing colour of the offset cell, when it has one. */
  offsetTone: TimingTone | null;
}

const isMissed = (trial: AssessmentTrial) => trial.inputSource === "none";
const seconds = (ms: number) => `${(ms / 1000).toFixed(3)}${T.seconds}`;

export function errorTone(error: number): TimingTone {
  return error < 0 ? "early" : error > 0 ? "late" : "onTime";
}

export function recordRows(trials: readonly AssessmentTrial[], expectedAtMs: readonly number[]): RecordRow[] {
  return trials.map((trial, i) => {
    const k = expectedAtMs.findIndex((at) => Math.abs(at - trial.expectedAtMs) <= 0.001) + 1;
    const extra = trial.extraTap === true;
    const missed = !extra && isMissed(trial);
    const error = trial.timingErrorMs;
    let offset: string;
    let offsetTone: TimingTone | null = null;
    if (extra || missed) offset = T.dash;
    else if (!Number.isFinite(error)) offset = T.checkTime;
    else if (error === 0) {
      offset = T.onTime;
      offsetTone = "onTime";
    } else {
      const abs = Math.abs(error);
      offset = `${error < 0 ? T.earlier : T.later} ${abs < 1 ? abs.toFixed(2) : abs.toFixed(1)}${T.ms}`;
      offsetTone = errorTone(error);
    }
    return {
      key: `${trial.id}-${i}`,
      kind: extra ? "extra" : missed ? "missed" : trial.correct ? "hit" : "far",
      beat: T.beatNumber(k) + (extra ? T.extraSuffix : ""),
      expected: seconds(trial.expectedAtMs),
      tapped: missed ? T.dash : seconds(trial.tapAtMs),
      result: extra ? T.resultExtra : missed ? T.resultMissed : trial.correct ? T.resultCorrect : T.resultFar,
      offset,
      offsetTone,
    };
  });
}

export interface ChartDot {
  x: number;
  y: number;
  r: number;
  missed: boolean;
  colour: string;
}

export interface ChartGeometry {
  u: number;
  bandTop: number;
  bandBottom: number;
  middle: number;
  dots: ChartDot[];
}

export function stripChart(trials: readonly AssessmentTrial[], width: number, height: number): ChartGeometry {
  const shown = trials.filter((t) => t.extraTap !== true);
  const n = shown.length;
  const u = Math.max(6, width / 200);
  const y = (e: number) => height / 2 + (Math.min(220, Math.max(-220, e)) / 220) * (height / 2 - u - 4);
  const dots = shown.map((t, i): ChartDot => {
    const x = 26 + (i / Math.max(1, n - 1)) * (width - 40);
    if (isMissed(t)) return { x, y: height - u - 2, r: 0.7 * u, missed: true, colour: TIMING_COLOURS.miss };
    const e = Number.isFinite(t.timingErrorMs) ? t.timingErrorMs : 0;
    return { x, y: y(e), r: u, missed: false, colour: TIMING_COLOURS[errorTone(e)] };
  });
  return { u, bandTop: y(-100), bandBottom: y(100), middle: height / 2, dots };
}

const UNSAFE_NAME = /[\\/:*?"<>|\u0000-\u001f\u007f]/g;

/** The export's file name; the name is cut by characters (never inside a surrogate pair). */
export function exportFileName(name: string | null | undefined, timeText: string): string {
  const safe = Array.from((name && name.trim() ? name : T.unnamed).replace(UNSAFE_NAME, "_")).slice(0, 48).join("");
  return EXPORT_TEXTS.fileName(safe, timeText.replace(/[/\s:]/g, "-"));
}

/** The chosen save path with ".pdf" added when it lacks the extension. */
export const withPdfExtension = (path: string): string => (/\.pdf$/i.test(path) ? path : `${path}.pdf`);

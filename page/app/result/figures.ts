// The numbers of the result screen: kinds, headline and primary values, stars, the unified
// score, comparisons with earlier runs of the same kind, tiles and the beat distribution.
import { summarizeRecord, type RecordSummary, type SessionRecord } from "../../shell/records";
import { finiteOr, longestRun } from "../../shell/stats";
import { largestRemainderPercents } from "../../assessment/scoring";
import { isAssessmentProtocol, isBeatGame } from "../../play/catalogue";
import { correctWindowMs } from "../../rhythm/judging";
import { starsForAccuracy } from "../settings/levels";
import { currentStreak, dayNumbersOf, timeOf } from "../records/dates";
import { RESULT_TEXTS as T } from "./texts";

export type GameKind = "drive" | "color" | "rhythm";

export const gameKind = (task: string): GameKind =>
  task === "rhythmDrive" ? "drive" : task === "rhythmColor" ? "color" : "rhythm";

const summaries = new WeakMap<object, RecordSummary>();

/** `summarizeRecord`, computed once per record object. */
export function summaryOf(record: SessionRecord): RecordSummary {
  let found = summaries.get(record);
  if (!found) {
    found = summarizeRecord(record);
    summaries.set(record, found);
  }
  return found;
}

type LooseTrial = Record<string, unknown>;
export const trialsOf = (record: SessionRecord): LooseTrial[] =>
  Array.isArray(record.trials) ? (record.trials as unknown as LooseTrial[]) : [];

export const hasInput = (t: LooseTrial) =>
  typeof t.inputSource === "string" && t.inputSource !== "" && t.inputSource !== "none";

/** What the lists need of a record's trials, from one pass over them. */
export interface TrialStats {
  all: number;
  correct: number;
  /** Trials with an input (taps). */
  inputs: number;
  /** Timed trials: with an input, not extra taps. */
  timed: number;
}

const trialStatsCache = new WeakMap<object, TrialStats>();

export function trialStats(record: SessionRecord): TrialStats {
  let found = trialStatsCache.get(record);
  if (found) return found;
  found = { all: 0, correct: 0, inputs: 0, timed: 0 };
  for (const t of trialsOf(record)) {
    found.all += 1;
    if (t.correct === true) found.correct += 1;
    if (!hasInput(t)) continue;
    found.inputs += 1;
    if (t.extraTap !== true) found.timed += 1;
  }
  trialStatsCache.set(record, found);
  return found;
}

/**
 * `accuracy` of `summarizeRecord`: for every kind but drive and colour it is the share of
 * correct trials, taken here from the one pass over the trials.
 */
export function accuracyOf(record: SessionRecord): number {
  const kind = gameKind(record.task);
  if (kind !== "rhythm") return summaryOf(record).accuracy;
  const { all, correct } = trialStats(record);
  return all > 0 ? Math.round((correct / all) * 100) : 0;
}
/** Trials with an input and not extra taps: the ones with a timing. */
export const timedTrials = (record: SessionRecord): LooseTrial[] =>
  trialsOf(record).filter((t) => hasInput(t) && t.extraTap !== true);

/** |timing error| of the timed trials, in trial order. */
export const absErrorsOf = (record: SessionRecord): number[] =>
  timedTrials(record).map((t) => Math.abs(finiteOr(t.timingErrorMs, 0)));

const numberField = (record: SessionRecord, key: string): number | undefined => {
  const value = record[key];
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
};

/** Headline value: coins, go-cue accuracy (0 when absent) or accuracy. */
export function headlineValue(record: SessionRecord): number {
  const kind = gameKind(record.task);
  if (kind === "drive") return finiteOr(record.coins, 0);
  if (kind === "color") return finiteOr(summaryOf(record).goAccuracy, 0);
  return accuracyOf(record);
}

/** Primary value for trends, comparisons and bests; undefined when the record has none. */
export function primaryValue(record: SessionRecord): number | undefined {
  const kind = gameKind(record.task);
  if (kind === "drive") return numberField(record, "coins");
  if (kind === "color") {
    const go = summaryOf(record).goAccuracy;
    return typeof go === "number" && Number.isFinite(go) ? go : undefined;
  }
  return trialStats(record).timed > 0 ? summaryOf(record).medianReactionTime : undefined;
}

export const higherIsBetter = (kind: GameKind) => kind !== "rhythm";

/** Stars of a record: beat games and the two-hand game only, never assessments. */
export function runStars(record: SessionRecord): number | null {
  if (isAssessmentProtocol(record)) return null;
  if (!isBeatGame(record.task) && record.task !== "rhythmDual") return null;
  return starsForAccuracy(accuracyOf(record));
}

/** The perfect window of the record's start level. */
export function perfectWindowMs(record: SessionRecord): number {
  const level = numberField(record, "startLevel");
  if (level === undefined || level === 2) return 50;
  return level <= 1 ? 80 : 30;
}

/**
 * The window (ms) within which a tap of the record counts as on time: the one that makes it
 * correct, keeps the combo and counts for the accuracy, by the run's start level.
 */
export function onTimeWindowMs(record: SessionRecord): number {
  return correctWindowMs(numberField(record, "startLevel") ?? 2);
}

// ---- unified score ----

export type AxisId = "precision" | "speed" | "stability";
export type Grade = "S" | "A" | "B" | "C" | "D";

export interface UnifiedScore {
  axes: Record<AxisId, number | undefined>;
  total: number | undefined;
  grade: Grade;
  gradeLabel: string;
}

const WEIGHTS: Record<AxisId, number> = { precision: 0.4, stability: 0.4, speed: 0.2 };
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function gradeOf(total: number | undefined): { grade: Grade; label: string } {
  if (total === undefined) return { grade: "D", label: T.grades.none };
  if (total >= 90) return { grade: "S", label: T.grades.S };
  if (total >= 80) return { grade: "A", label: T.grades.A };
  if (total >= 65) return { grade: "B", label: T.grades.B };
  if (total >= 50) return { grade: "C", label: T.grades.C };
  return { grade: "D", label: T.grades.D };
}

export function unifiedScore(record: SessionRecord): UnifiedScore {
  const summary = summaryOf(record);
  const kind = gameKind(record.task);
  const precision = clamp(finiteOr(summary.accuracy, 0), 0, 100);
  const sd = kind === "rhythm" ? finiteOr(summary.timingSdMs, 0) : 0;
  const stability = sd > 0 ? Math.round(clamp(100 - ((sd - 40) / 120) * 80, 20, 100)) : undefined;
  const axes: Record<AxisId, number | undefined> = { precision, speed: undefined, stability };
  let weighted = 0;
  let weights = 0;
  for (const id of Object.keys(WEIGHTS) as AxisId[]) {
    const value = axes[id];
    if (value === undefined) continue;
    weighted += value * WEIGHTS[id];
    weights += WEIGHTS[id];
  }
  const total = weights > 0 ? Math.round((weighted / weights) * 10) / 10 : undefined;
  const { grade, label } = gradeOf(total);
  return { axes, total, grade, gradeLabel: label };
}

// ---- run summary against the subject's records ----

export interface Tile {
  value: string;
  label: string;
  good?: boolean;
}

export interface Comparison {
  label: string;
  value: string;
  delta?: string;
  good: boolean;
}

export interface Distribution {
  windowMs: number;
  early: number;
  good: number;
  late: number;
  note: string;
}

export interface TrendPoint {
  at: string;
  value: number;
}

export interface RunSummary {
  kind: GameKind;
  headlineLabel: string;
  headline: number;
  headlineUnit: string;
  /** The run's number among every run of this game, whatever its settings. */
  runNumber: number;
  /** The game was played before, but never at these settings: the trend has no earlier point. */
  firstAtTheseSettings: boolean;
  streak: number;
  newBest: boolean;
  points: TrendPoint[];
  firstComparison: Tile;
  summaryTiles: Tile[];
  trend: { title: string; hint: string; unit: string };
  higherBetter: boolean;
  comparison?: Comparison;
  tiles: Tile[];
  distribution?: Distribution;
}

const sameOptional = (a: unknown, b: unknown) => (a === undefined || a === null ? b === undefined || b === null : a === b);

/** The records of the same kind as `record` (itself included once), oldest first. */
export function sameKindSeries(record: SessionRecord, records: readonly SessionRecord[]): SessionRecord[] {
  const kind = gameKind(record.task);
  const level = record.rhythmLevel;
  const matches = (r: SessionRecord) => {
    if (r.task !== record.task || isAssessmentProtocol(r)) return false;
    if (kind !== "rhythm") return true;
    if (level !== undefined && level !== null) return r.rhythmLevel === level;
    return (r.rhythmLevel === undefined || r.rhythmLevel === null) && sameOptional(r.bpm, record.bpm) && sameOptional(r.startLevel, record.startLevel);
  };
  const series = records.filter((r) => r.id !== record.id && matches(r));
  series.push(record);
  return series
    .map((r, i) => ({ r, i, t: timeOf(r.startedAt) }))
    .sort((a, b) => (a.t - b.t) || a.i - b.i)
    .map((e) => e.r);
}

const withUnit = (value: number | string, unit: string) => (unit === "%" ? `${value}%` : `${value} ${unit}`);
const signed = (n: number) => (n >= 0 ? `+${n}` : String(n));

export function summarizeRun(record: SessionRecord, records: readonly SessionRecord[], now: Date = new Date()): RunSummary {
  const kind = gameKind(record.task);
  const higherBetter = higherIsBetter(kind);
  const series = sameKindSeries(record, records);
  const startedAt = timeOf(record.startedAt);
  const earlier = series.filter((r) => r !== record && timeOf(r.startedAt) <= startedAt);

  const points: TrendPoint[] = [];
  for (const r of series) {
    const value = primaryValue(r);
    if (value !== undefined) points.push({ at: r.startedAt, value });
  }
  const values = points.map((p) => p.value);
  const first = values[0];
  const best = values.length ? (higherBetter ? Math.max(...values) : Math.min(...values)) : undefined;
  const lastFive = values.slice(-5);
  const average = lastFive.length ? Math.round(lastFive.reduce((s, v) => s + v, 0) / lastFive.length) : undefined;

  const headline = headlineValue(record);
  const newBest = earlier.length > 0 && headline > Math.max(...earlier.map(headlineValue));
  let previous: number | undefined;
  for (let i = earlier.length - 1; i >= 0 && previous === undefined; i -= 1) previous = primaryValue(earlier[i]!);

  const own = primaryValue(record);
  let firstComparison: Tile = { value: T.dash, label: T.firstComparisonLabel };
  if (own !== undefined && first !== undefined && points.length >= 2) {
    if (kind === "rhythm") {
      if (first > 0) {
        const e = Math.round(((first - own) / first) * 100);
        firstComparison = {
          value: `${e >= 0 ? "↓" : "↑"} ${Math.abs(e)}%`,
          label: e >= 0 ? T.firstMoreAccurate : T.firstLessAccurate,
          good: e >= 0,
        };
      }
    } else {
      const e = own - first;
      firstComparison = {
        value: `${signed(e)}${kind === "color" ? "%" : ` ${T.unitCoins}`}`,
        label: T.firstCompared,
        good: e >= 0,
      };
    }
  }

  const shownUnit = kind === "drive" ? T.unitCoins : kind === "color" ? T.unitPercent : T.unitMs;
  const tileValue = (v: number | undefined) => (v === undefined ? T.dash : withUnit(v, shownUnit));
  const summaryTiles: Tile[] = [
    firstComparison,
    { value: tileValue(average), label: T.averageFive },
    { value: tileValue(best), label: T.personalBest },
  ];

  const gameRuns = records.filter(
    (r) => r.id !== record.id && r.task === record.task && !isAssessmentProtocol(r) && timeOf(r.startedAt) <= startedAt,
  ).length;

  const streak = currentStreak(dayNumbersOf([...records.filter((r) => r.id !== record.id), record].map((r) => r.startedAt)), now);

  const base = {
    kind,
    headline,
    runNumber: gameRuns + 1,
    firstAtTheseSettings: gameRuns > 0 && earlier.length === 0,
    streak,
    newBest,
    points,
    firstComparison,
    summaryTiles,
    trend: T.trend[kind],
    higherBetter,
  };
  if (kind === "drive") return { ...base, ...driveDetails(record, headline, previous) };
  if (kind === "color") return { ...base, ...colorDetails(record, own, previous) };
  return { ...base, ...rhythmDetails(record, own, previous) };
}

type KindDetails = Pick<RunSummary, "headlineLabel" | "headlineUnit" | "comparison" | "tiles" | "distribution">;

function driveDetails(record: SessionRecord, headline: number, previous: number | undefined): KindDetails {
  const summary = summaryOf(record);
  const comparison: Comparison | undefined =
    previous === undefined
      ? undefined
      : {
          label: T.drive.previous,
          value: `${previous} ${T.unitCoins}`,
          delta: `${headline - previous >= 0 ? T.drive.more : T.drive.less} ${Math.abs(headline - previous)} ${T.unitCoins}`,
          good: headline >= previous,
        };
  return {
    headlineLabel: T.drive.headline,
    headlineUnit: T.unitCoins,
    comparison,
    tiles: [
      { value: `${Math.round(finiteOr(record.durationSeconds, 0))} ${T.drive.seconds}`, label: T.drive.durationLabel },
      { value: `${summary.accuracy}%`, label: T.drive.decisionLabel },
      { value: `${finiteOr(record.collisions, 0)} / 3`, label: T.drive.collisionsLabel },
    ],
  };
}

function colorDetails(record: SessionRecord, own: number | undefined, previous: number | undefined): KindDetails {
  const s = summaryOf(record);
  const n = (key: string) => finiteOr(s[key], 0);
  const comparison: Comparison | undefined =
    previous === undefined || own === undefined
      ? undefined
      : { label: T.color.previous, value: `${signed(own - previous)}%`, good: own >= previous };
  const timing: Tile =
    n("validReactionCount") > 0
      ? { value: `${n("reactionMs")} ms`, label: T.color.reactionLabel }
      : n("timingCount") > 0
        ? { value: `${n("timingMs")} ms`, label: T.color.timingLabel }
        : { value: T.dash, label: T.color.timingLabel };
  return {
    headlineLabel: T.color.headline,
    headlineUnit: T.unitPercent,
    comparison,
    tiles: [
      { value: n("stopCount") > 0 ? `${n("stopAccuracy")}%` : T.dash, label: T.color.stopLabel },
      timing,
      { value: String(n("bestStreak")), label: T.color.streakLabel },
    ],
  };
}

function rhythmDetails(record: SessionRecord, median: number | undefined, previous: number | undefined): KindDetails {
  const summary = summaryOf(record);
  const timed = timedTrials(record);
  const w = perfectWindowMs(record);
  const errors = timed.map((t) => finiteOr(t.timingErrorMs, 0));
  let comparison: Comparison | undefined;
  if (median !== undefined) {
    const differs = previous !== undefined && previous !== median;
    comparison = {
      label: T.rhythm.medianLabel,
      value: `${median} ${T.unitMs}`,
      ...(differs
        ? {
            delta: `${T.rhythm.versusLast}${median < previous! ? T.rhythm.moreAccurate : T.rhythm.lessAccurate} ${Math.abs(previous! - median)} ${T.unitMs}`,
          }
        : {}),
      good: previous === undefined || median <= previous,
    };
  }
  const tiles: Tile[] = [
    { value: timed.length > 1 ? `±${finiteOr(summary.timingSdMs, 0)}` : T.dash, label: T.rhythm.swingLabel },
    { value: String(errors.filter((e) => Math.abs(e) <= w).length), label: T.rhythm.perfectLabel },
    { value: String(longestRun(trialsOf(record).map((t) => t.correct === true))), label: T.rhythm.comboLabel },
  ];
  let distribution: Distribution | undefined;
  if (timed.length > 0) {
    // early and late are the taps outside the window that makes a tap correct, so that the
    // distribution's share on time agrees with the accuracy and the combo
    const onTime = onTimeWindowMs(record);
    const early = errors.filter((e) => e < -onTime).length;
    const late = errors.filter((e) => e > onTime).length;
    // Whole per cents that add up to 100 and are never negative.
    const [earlyShare, goodShare, lateShare] = largestRemainderPercents([early, timed.length - early - late, late]);
    const mean = Math.round(errors.reduce((s, e) => s + e, 0) / errors.length);
    const missed = trialsOf(record).filter((t) => !hasInput(t)).length;
    const note =
      (mean === 0 ? T.rhythm.averageExact : `${T.rhythm.average}${mean < 0 ? T.rhythm.early : T.rhythm.late} ${Math.abs(mean)} ${T.unitMs}`) +
      (missed > 0 ? `${T.rhythm.missed}${missed}` : "");
    distribution = { windowMs: onTime, early: earlyShare!, good: goodShare!, late: lateShare!, note };
  }
  return { headlineLabel: T.rhythm.headline, headlineUnit: T.unitPercent, comparison, tiles, distribution };
}

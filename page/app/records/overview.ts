// What the records screen computes over one subject's records: overview figures, the stage
// comparison of the beat games, and one summary row per game.
import type { SessionRecord } from "../../shell/records";
import { isAssessmentProtocol } from "../../play/catalogue";
import { absErrorsOf, headlineValue, trialStats } from "../result/figures";
import { addLocalDays, currentStreak, dayNumbersOf, localDayNumber, monthDayOfDayNumber, timeOf, weekDayNumber } from "./dates";
import { RECORDS_TEXTS as T } from "./texts";

const RETIRED = "rhythmEnglish";

/** Records sorted by start time, oldest first (stable). */
export function oldestFirst(records: readonly SessionRecord[]): SessionRecord[] {
  return records
    .map((r, i) => ({ r, i, t: timeOf(r.startedAt) }))
    .sort((a, b) => a.t - b.t || a.i - b.i)
    .map((e) => e.r);
}

export interface TrainingOverview {
  total: number;
  days: number;
  lastSevenDays: number;
  minutes: number;
  streak: number;
  firstStartedAt: string | null;
}

export function trainingOverview(records: readonly SessionRecord[], now: Date = new Date()): TrainingOverview {
  const training = records.filter((r) => !isAssessmentProtocol(r));
  const days = dayNumbersOf(training.map((r) => r.startedAt));
  const weekStart = addLocalDays(now, -6).getTime();
  let seconds = 0;
  let lastSevenDays = 0;
  let first: { at: string; t: number } | null = null;
  for (const r of training) {
    const t = timeOf(r.startedAt);
    if (t >= weekStart) lastSevenDays += 1;
    const d = r.durationSeconds;
    if (typeof d === "number" && Number.isFinite(d)) seconds += d;
    if (!Number.isNaN(t) && (first === null || t < first.t)) first = { at: r.startedAt, t };
  }
  return {
    total: training.length,
    days: days.size,
    lastSevenDays,
    minutes: Math.round(seconds / 60),
    streak: currentStreak(days, now),
    firstStartedAt: first?.at ?? null,
  };
}

export interface StageGroup {
  label: string;
  at: string;
  accuracy: number;
  count: number;
  /** The group's records, oldest first; its median error comes from `medianErrorOf`. */
  records: readonly SessionRecord[];
}

export interface StageComparison {
  unit: string;
  groups: StageGroup[];
}

const isStageRecord = (r: SessionRecord) =>
  !isAssessmentProtocol(r) && r.task !== "rhythmDrive" && r.task !== "rhythmColor" && r.task !== RETIRED;

const middleOfSorted = (a: Float64Array): number => {
  const n = a.length;
  if (!n) return 0;
  const mid = n >> 1;
  return Math.round(n % 2 ? a[mid]! : (a[mid - 1]! + a[mid]!) / 2);
};

/** The middle value (mean of the two middle values for an even count), rounded; 0 for none. */
export function median(values: readonly number[]): number {
  // The typed array sorts numerically in native code, fast also before the page is warmed up.
  return middleOfSorted(Float64Array.from(values).sort());
}

const medianErrors = new WeakMap<StageGroup, number>();

/**
 * Median absolute timing error of a group's timed trials, as the home figures count it.
 * Computed when first asked for: the screen shows accuracies until the error is chosen.
 */
export function medianErrorOf(group: StageGroup): number {
  let found = medianErrors.get(group);
  if (found === undefined) {
    const lists = group.records.map(absErrorsOf);
    const errors = new Float64Array(lists.reduce((n, list) => n + list.length, 0));
    let k = 0;
    for (const list of lists) for (const e of list) errors[k++] = e;
    found = middleOfSorted(errors.sort());
    medianErrors.set(group, found);
  }
  return found;
}

function stageGroup(label: string, records: SessionRecord[]): StageGroup {
  let all = 0;
  let correct = 0;
  for (const r of records) {
    const stats = trialStats(r);
    all += stats.all;
    correct += stats.correct;
  }
  return {
    label,
    at: records[0]!.startedAt,
    accuracy: all ? Math.round((correct / all) * 100) : 0,
    count: records.length,
    records,
  };
}

function groupBy(records: SessionRecord[], keys: readonly number[]): { key: number; records: SessionRecord[] }[] {
  const groups = new Map<number, SessionRecord[]>();
  records.forEach((r, i) => {
    const list = groups.get(keys[i]!);
    if (list) list.push(r);
    else groups.set(keys[i]!, [r]);
  });
  return [...groups].map(([key, list]) => ({ key, records: list }));
}

/** Beat and two-hand records by week (three or more), else by day (two or more), else by run. */
export const stageComparison = (records: readonly SessionRecord[]): StageComparison =>
  stageComparisonOfSorted(oldestFirst(records));

/** `stageComparison` of records already sorted oldest first. */
export function stageComparisonOfSorted(sorted: readonly SessionRecord[]): StageComparison {
  const stage = sorted.filter((r) => isStageRecord(r) && !Number.isNaN(timeOf(r.startedAt)));
  const days = stage.map((r) => localDayNumber(r.startedAt));
  const weeks = groupBy(stage, days.map(weekDayNumber));
  if (weeks.length >= 3) {
    return { unit: T.stage.unitWeek, groups: weeks.map((g) => stageGroup(T.stage.week(monthDayOfDayNumber(g.key)), g.records)) };
  }
  const byDay = groupBy(stage, days);
  if (byDay.length >= 2) return { unit: T.stage.unitDay, groups: byDay.map((g) => stageGroup(monthDayOfDayNumber(g.key), g.records)) };
  return { unit: T.stage.unitRun, groups: stage.map((r, i) => stageGroup(T.stage.nth(i + 1), [r])) };
}

export interface GameRow {
  task: string;
  count: number;
  latest: number;
  best: number;
  unit: string;
  recent: number[];
  last: SessionRecord;
}

export const headlineUnit = (task: string) => (task === "rhythmDrive" ? "枚" : "%");

/** One row per game, the game played last first. */
export const perGameSummary = (records: readonly SessionRecord[]): GameRow[] => perGameSummaryOfSorted(oldestFirst(records));

/** `perGameSummary` of records already sorted oldest first. */
export function perGameSummaryOfSorted(sorted: readonly SessionRecord[]): GameRow[] {
  const byTask = new Map<string, SessionRecord[]>();
  for (const r of sorted) {
    if (isAssessmentProtocol(r) || r.task === RETIRED) continue;
    const list = byTask.get(r.task);
    if (list) list.push(r);
    else byTask.set(r.task, [r]);
  }
  const rows: GameRow[] = [];
  for (const [task, list] of byTask) {
    const values = list.map(headlineValue);
    let best = -Infinity;
    for (const v of values) if (v > best) best = v;
    rows.push({
      task,
      count: list.length,
      latest: values[values.length - 1]!,
      best,
      unit: headlineUnit(task),
      recent: values.slice(-12),
      last: list[list.length - 1]!,
    });
  }
  return rows.sort((a, b) => timeOf(b.last.startedAt) - timeOf(a.last.startedAt));
}

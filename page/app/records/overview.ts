// What the records screen computes over one subject's records: overview figures, the stage
// comparison of the beat games, and one summary row per game.
import type { SessionRecord } from "../../shell/records";
import { isAssessmentProtocol } from "../catalogue";
import { headlineValue, trialStats } from "../result/figures";
import { addLocalDays, currentStreak, dayNumbersOf, localDayNumber, monthDayOfDayNumber, timeOf, weekDayNumber } from "./dates";
import { RECORDS_TEXTS as T } from "./texts";

const RETIRED = "rhythmEnglish";

/** Records sorted by start time, oldest first (stable). */
export function oldestFirst(records: readonly SessionRecord[]): SessionRecord[] {
  return records
    .map((r, i) => ({ r, i, t: timeOf(r.startedAt) }))
    .sort((a, b) => (a.t - b.t) || a.i - b.i)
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
  medianErrorMs: number;
  count: number;
}

export interface StageComparison {
  unit: string;
  groups: StageGroup[];
}

const isStageRecord = (r: SessionRecord) =>
  !isAssessmentProtocol(r) && r.task !== "rhythmDrive" && r.task !== "rhythmColor" && r.task !== RETIRED;

/** The k-th smallest value (0-based) of `a`, rearranging `a` (quickselect). */
function selectKth(a: Float64Array, k: number): number {
  let lo = 0;
  let hi = a.length - 1;
  while (lo < hi) {
    const pivot = a[(lo + hi) >> 1]!;
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (a[i]! < pivot) i += 1;
      while (a[j]! > pivot) j -= 1;
      if (i <= j) {
        const t = a[i]!;
        a[i] = a[j]!;
        a[j] = t;
        i += 1;
        j -= 1;
      }
    }
    if (k <= j) hi = j;
    else if (k >= i) lo = i;
    else return a[k]!;
  }
  return a[k]!;
}

/** The middle value (mean of the two middle values for an even count), rounded; 0 for none. */
export function median(values: readonly number[]): number {
  const n = values.length;
  if (!n) return 0;
  const a = Float64Array.from(values);
  const mid = n >> 1;
  const upper = selectKth(a, mid);
  if (n % 2) return Math.round(upper);
  // After selecting, everything before `mid` is at most `upper`: the lower middle is their largest.
  let lower = -Infinity;
  for (let i = 0; i < mid; i += 1) if (a[i]! > lower) lower = a[i]!;
  return Math.round((lower + upper) / 2);
}

function groupFigures(label: string, records: SessionRecord[]): StageGroup {
  let all = 0;
  let correct = 0;
  const errors: number[] = [];
  for (const r of records) {
    const stats = trialStats(r);
    all += stats.all;
    correct += stats.correct;
    for (const e of stats.absErrors) errors.push(e);
  }
  return {
    label,
    at: records[0]!.startedAt,
    accuracy: all ? Math.round((correct / all) * 100) : 0,
    medianErrorMs: median(errors),
    count: records.length,
  };
}

function groupBy(records: SessionRecord[], keys: number[]): { key: number; records: SessionRecord[] }[] {
  const groups = new Map<number, SessionRecord[]>();
  records.forEach((r, i) => {
    const list = groups.get(keys[i]!);
    if (list) list.push(r);
    else groups.set(keys[i]!, [r]);
  });
  return [...groups].map(([key, list]) => ({ key, records: list }));
}

/** Beat and two-hand records by week (three or more), else by day (two or more), else by run. */
export function stageComparison(records: readonly SessionRecord[]): StageComparison {
  const stage = oldestFirst(records.filter(isStageRecord)).filter((r) => !Number.isNaN(timeOf(r.startedAt)));
  const days = stage.map((r) => localDayNumber(r.startedAt));
  const weeks = groupBy(stage, days.map(weekDayNumber));
  if (weeks.length >= 3) {
    return { unit: T.stage.unitWeek, groups: weeks.map((g) => groupFigures(T.stage.week(monthDayOfDayNumber(g.key)), g.records)) };
  }
  const byDay = groupBy(stage, days);
  if (byDay.length >= 2) return { unit: T.stage.unitDay, groups: byDay.map((g) => groupFigures(monthDayOfDayNumber(g.key), g.records)) };
  return { unit: T.stage.unitRun, groups: stage.map((r, i) => groupFigures(T.stage.nth(i + 1), [r])) };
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
export function perGameSummary(records: readonly SessionRecord[]): GameRow[] {
  const byTask = new Map<string, SessionRecord[]>();
  for (const r of oldestFirst(records)) {
    if (isAssessmentProtocol(r) || r.task === RETIRED) continue;
    const list = byTask.get(r.task);
    if (list) list.push(r);
    else byTask.set(r.task, [r]);
  }
  const rows: GameRow[] = [];
  for (const [task, list] of byTask) {
    const values = list.map(headlineValue);
    rows.push({
      task,
      count: list.length,
      latest: values[values.length - 1]!,
      best: Math.max(...values),
      unit: headlineUnit(task),
      recent: values.slice(-12),
      last: list[list.length - 1]!,
    });
  }
  return rows.sort((a, b) => timeOf(b.last.startedAt) - timeOf(a.last.startedAt));
}

// Weekly leaderboards: ranking, the current subject's place, gap and goal, and the week's period.
import type { SessionRecord } from "../../shell/records";
import { isAssessmentProtocol, isBeatGame } from "../../play/catalogue";
import { accuracyOf, summaryOf } from "../result/figures";
import { addLocalDays, dayNumbersOf, liveStreak, startOfLocalWeek, timeOf } from "./dates";
import { AGE_BANDS, BOARD_TEXTS as T } from "./texts";

export type BoardId = "age" | "all" | "progress" | "streak";
export type BandId = (typeof AGE_BANDS)[number]["id"];

export interface RankSubject {
  id: string;
  name: string;
  age: number | null;
}

export interface BoardEntry {
  subject: RankSubject;
  value: number;
  /** Lower is better among equal values (timing deviation); absent counts as 0. */
  tie?: number;
}

export interface BoardChoice {
  board: BoardId;
  game: string;
  level: number;
  band: BandId;
}

export function bandOfAge(age: number | null | undefined): BandId | null {
  if (typeof age !== "number" || !Number.isFinite(age)) return null;
  return AGE_BANDS.find((b) => age >= b.min && age <= b.max)?.id ?? null;
}

const collator = new Intl.Collator("zh-CN");

function compareEntries(a: BoardEntry, b: BoardEntry): number {
  return b.value - a.value || (a.tie ?? 0) - (b.tie ?? 0) || collator.compare(a.subject.name, b.subject.name);
}

/** Records grouped by subject id, made once per record list. */
export function recordsBySubject(records: readonly SessionRecord[]): Map<string, SessionRecord[]> {
  const map = new Map<string, SessionRecord[]>();
  for (const r of records) {
    const list = map.get(r.participantId);
    if (list) list.push(r);
    else map.set(r.participantId, [r]);
  }
  return map;
}

const mean = (values: number[]) => values.reduce((s, v) => s + v, 0) / values.length;

function bestOfWeek(records: SessionRecord[], choice: BoardChoice, from: number, to: number): Omit<BoardEntry, "subject"> | null {
  let best: Omit<BoardEntry, "subject"> | null = null;
  for (const r of records) {
    if (r.task !== choice.game || r.rhythmLevel !== choice.level || isAssessmentProtocol(r)) continue;
    const t = timeOf(r.startedAt);
    if (!(t >= from && t < to)) continue;
    const candidate = { value: accuracyOf(r), tie: summaryOf(r).timingSdMs ?? 0 };
    if (!best || candidate.value > best.value || (candidate.value === best.value && candidate.tie < (best.tie ?? 0))) best = candidate;
  }
  return best;
}

function progressOf(records: SessionRecord[], lastWeek: number, thisWeek: number, nextWeek: number): number | null {
  const groups = new Map<string, { now: number[]; before: number[] }>();
  for (const r of records) {
    if (!isBeatGame(r.task) || isAssessmentProtocol(r)) continue;
    const t = timeOf(r.startedAt);
    if (!(t >= lastWeek && t < nextWeek)) continue;
    const key =
      typeof r.rhythmLevel === "number"
        ? `${r.task}|level|${r.rhythmLevel}`
        : `${r.task}|free|${String(r.bpm ?? "")}|${String(r.startLevel ?? "")}`;
    const group = groups.get(key) ?? { now: [], before: [] };
    (t >= thisWeek ? group.now : group.before).push(accuracyOf(r));
    groups.set(key, group);
  }
  const differences = [...groups.values()].filter((g) => g.now.length && g.before.length).map((g) => mean(g.now) - mean(g.before));
  return differences.length ? Math.round(mean(differences)) : null;
}

/** The ranking of one board for the week that holds `now`. */
export function rankBoard(
  choice: BoardChoice,
  bySubject: ReadonlyMap<string, SessionRecord[]>,
  subjects: readonly RankSubject[],
  now: Date = new Date(),
): BoardEntry[] {
  const thisWeek = startOfLocalWeek(now).getTime();
  const lastWeek = addLocalDays(thisWeek, -7).getTime();
  const nextWeek = addLocalDays(thisWeek, 7).getTime();
  const band = AGE_BANDS.find((b) => b.id === choice.band);
  const entries: BoardEntry[] = [];
  for (const subject of subjects) {
    if (choice.board === "age") {
      if (subject.age === null || !band || subject.age < band.min || subject.age > band.max) continue;
    }
    const records = bySubject.get(subject.id) ?? [];
    if (choice.board === "age" || choice.board === "all") {
      const best = bestOfWeek(records, choice, thisWeek, nextWeek);
      if (best) entries.push({ subject, ...best });
    } else if (choice.board === "progress") {
      const value = progressOf(records, lastWeek, thisWeek, nextWeek);
      if (value !== null) entries.push({ subject, value });
    } else {
      const value = liveStreak(dayNumbersOf(records.map((r) => r.startedAt)), now);
      if (value > 0) entries.push({ subject, value });
    }
  }
  return entries.sort(compareEntries);
}

export interface BoardPosition {
  place: number;
  entry: BoardEntry;
  /** Distance to the reference place; 0 on place 1. */
  gap: number;
  goal: string;
}

/** The subject's place (from 1), its gap to the place it aims at, and the goal text; null when not listed. */
export function boardPosition(ranking: readonly BoardEntry[], subjectId: string): BoardPosition | null {
  const index = ranking.findIndex((e) => e.subject.id === subjectId);
  if (index < 0) return null;
  const place = index + 1;
  const entry = ranking[index]!;
  if (place === 1) return { place, entry, gap: 0, goal: "" };
  const reference = ranking[place > 20 ? 19 : index - 1]!;
  const difference = reference.value - entry.value;
  const gap = Math.max(1, difference + (difference === 0 ? 1 : 0));
  return { place, entry, gap, goal: place > 20 ? T.goalTop20 : T.goalPass(place - 1) };
}

/** "M月D日–D日" of the week that holds `now` (the month again when Sunday is in another month). */
export function weekPeriod(now: Date): string {
  const monday = startOfLocalWeek(now);
  const sunday = addLocalDays(monday, 6);
  const sameMonth = monday.getMonth() === sunday.getMonth();
  return `${monday.getMonth() + 1}月${monday.getDate()}日–${sameMonth ? "" : `${sunday.getMonth() + 1}月`}${sunday.getDate()}日`;
}

/** The default game and level: the subject's most recent level-play record, else beat-vanish level 1. */
export function defaultGameAndLevel(records: readonly SessionRecord[]): { game: string; level: number } {
  let latest: SessionRecord | null = null;
  for (const r of records) {
    if (!isBeatGame(r.task) || typeof r.rhythmLevel !== "number" || isAssessmentProtocol(r)) continue;
    if (!latest || timeOf(r.startedAt) > timeOf(latest.startedAt)) latest = r;
  }
  if (!latest) return { game: "rhythmContinue", level: 1 };
  return { game: latest.task, level: Math.min(10, Math.max(1, latest.rhythmLevel as number)) };
}

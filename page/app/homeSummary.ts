// The early home: what the home screen shows of the training data, kept in local storage,
// so that a start can show the home with its figures before the whole data file (thousands
// of records, tens of megabytes) is read. What keeps it in step with the real load:
// - it counts only while the data file still holds the saves it was made from: it records
//   each shown account's save time, any save changes that time, and the summary then no
//   longer matches (`summaryMatches`);
// - it is made anew from what a full load read whenever the stored one no longer matches;
// - it never stands in for the load: the full load always follows it and takes its place,
//   and until then every other screen and the opening of a game wait on the home.
import { isRhythmRecordTask, type SessionRecord } from "../shell/records";
import { readStorageText, writeStorage } from "../shell/pageStorage";
import { isPlainObject, parseJson } from "../shell/plainData";
import type { Participant, SaveTimes, TrainingData } from "../shell/trainingData";
import { homeFigures, type HomeFigures } from "./homeFigures";
import { startOfLocalDay } from "./records/dates";

export const homeSummaryKey = (accountId: string) => `homeSummary:${accountId}`;

export interface HomeSummary {
  /** The accounts whose data is shown, in the order they are read. */
  accounts: string[];
  /** The data file's save time of each of them (null: the file holds none). */
  savedAt: Record<string, string | null>;
  participants: Participant[];
  /** The home figures of each active subject. */
  figures: Record<string, HomeFigures>;
  /** Each active subject's training records started on the day the summary was made. */
  today: Record<string, SessionRecord[]>;
}

/** The summary of `data`; null when some account's data did not come from the data file. */
export function buildHomeSummary(data: TrainingData, accounts: readonly string[], times: SaveTimes, now = new Date()): HomeSummary | null {
  const entries: Array<[string, string | null]> = [];
  for (const id of accounts) {
    const time = Object.hasOwn(times, id) ? times[id] : undefined;
    if (time === undefined) return null;
    entries.push([id, time]);
  }
  const savedAt = Object.fromEntries(entries);
  const active = new Set(data.participants.filter((p) => !p.archived).map((p) => p.id));
  const records = new Map<string, SessionRecord[]>();
  for (const record of data.sessions) {
    if (!active.has(record.participantId) || !isRhythmRecordTask(record.task)) continue;
    const list = records.get(record.participantId);
    if (list) list.push(record);
    else records.set(record.participantId, [record]);
  }
  const midnight = startOfLocalDay(now).getTime();
  const ids = [...active];
  // Built from entries, so that any id (even "__proto__") is a plain key.
  const figures = Object.fromEntries(ids.map((id) => [id, homeFigures(records.get(id) ?? [])]));
  const today = Object.fromEntries(
    ids.map((id) => [id, (records.get(id) ?? []).filter((r) => Date.parse(r.startedAt) >= midnight)]),
  );
  return { accounts: [...accounts], savedAt, participants: data.participants, figures, today };
}

/** The summary's entry for `subjectId` in one of its per-subject tables. */
export function entryOf<T>(table: Record<string, T>, subjectId: string): T | undefined {
  return Object.hasOwn(table, subjectId) ? table[subjectId] : undefined;
}

/** Whether `summary` describes the data of `accounts` as the file holds it at `times`. */
export function summaryMatches(summary: HomeSummary, accounts: readonly string[], times: Record<string, string | null | undefined>): boolean {
  return (
    summary.accounts.length === accounts.length &&
    accounts.every((id, i) => {
      const time = entryOf(times, id);
      return summary.accounts[i] === id && time !== undefined && entryOf(summary.savedAt, id) === time;
    })
  );
}

const isFigures = (value: unknown): value is HomeFigures =>
  isPlainObject(value) &&
  ["count", "accuracy", "medianErrorMs", "tapped"].every((field) => typeof value[field] === "number") &&
  typeof value.tendency === "string";

/** The stored summary of the account's home, when there is one of the expected shape. */
export function readHomeSummary(accountId: string): HomeSummary | null {
  const text = readStorageText(homeSummaryKey(accountId));
  const value = text === null ? undefined : parseJson(text);
  if (!isPlainObject(value)) return null;
  const { accounts, savedAt, participants, figures, today } = value;
  const shaped =
    Array.isArray(accounts) &&
    accounts.every((id) => typeof id === "string") &&
    isPlainObject(savedAt) &&
    Object.values(savedAt).every((time) => time === null || typeof time === "string") &&
    Array.isArray(participants) &&
    participants.every((p) => isPlainObject(p) && typeof p.id === "string") &&
    isPlainObject(figures) &&
    Object.values(figures).every(isFigures) &&
    isPlainObject(today) &&
    Object.values(today).every((list) => Array.isArray(list) && list.every(isPlainObject));
  return shaped ? (value as unknown as HomeSummary) : null;
}

/** Stores the summary; a failed write only costs the next start its head start. */
export function writeHomeSummary(accountId: string, summary: HomeSummary): void {
  writeStorage(homeSummaryKey(accountId), JSON.stringify(summary));
}

// The training data store: per account, the training subjects and the records of
// their sessions, kept in one store file with a recovery copy in local storage.
// Every rule here is built so that a bad read never overwrites good data.
import { readStorage, readStorageText, removeStorage, writeStorage } from "./pageStorage";
import { isInsideShell, reportStorageIssue, TaskQueue } from "./platform";
import { isPlainObject, newestFirst, parseJson } from "./plainData";
import { cleanName } from "./names";
import { closeStoreFile, openStoreFile } from "./storeFiles";
import { keptFiles, setAside } from "../wexel/store";
import type { SessionRecord } from "./records";

export const DATA_FILE = "lumora-data.json";
export const CACHE_LIMIT = 400_000;
export const LEGACY_PRIMARY_KEY = "primary";
export const LEGACY_BACKUP_KEY = "backupPrevious";
export const LEGACY_OWNER_KEY = "legacyOwnerAccountId";

export const currentKey = (accountId: string) => `primary:${accountId}`;
export const backupKey = (accountId: string) => `backupPrevious:${accountId}`;
export const timeKey = (accountId: string) => `lastSavedAt:${accountId}`;
export const cacheKey = (accountId: string) => `orvik-data-v1:${accountId}`;
export const partialKey = (accountId: string) => `${cacheKey(accountId)}:partial`;
/** The file's save time that the cache copy mirrors; while it matches, a load leaves the cache alone. */
export const cacheTimeKey = (accountId: string) => `cacheSavedAt:${accountId}`;

export const DATA_TEXTS = {
  cacheUnreadable: "浏览器恢复缓存无法读取，当前显示的数据可能不完整。",
  fileUnreadableTrimmed:
    "主数据文件 lumora-data.json 无法读取，当前只显示恢复缓存中最近的训练记录，较早记录仍在该文件里。可点击“另存损坏文件并新建”：该文件改名后原样保留在数据文件夹中，新的数据文件写入恢复缓存中的记录。",
  fileUnreadable:
    "主数据文件 lumora-data.json 无法读取，当前使用浏览器恢复缓存。可点击“另存损坏文件并新建”：该文件改名后原样保留在数据文件夹中，新的数据文件写入恢复缓存中的记录。",
  backupUnreadable: "主数据文件中的上一版备份无法读取，已跳过；当前训练数据不受影响。",
  legacyUnreadable: "主数据文件中的旧版训练数据无法读取，已跳过。",
  cacheWriteFailed: "浏览器恢复缓存写入失败，请检查本机存储空间。",
  saveBlockedIssue:
    "主数据文件 lumora-data.json 无法读取，为保护其中的记录，本次没有写入它；本次数据已暂存在浏览器恢复缓存中。可点击“另存损坏文件并新建”：该文件改名后原样保留在数据文件夹中，新的数据文件写入暂存的记录。",
  saveBlocked: "主数据文件无法读取，本次数据已暂存在恢复缓存中",
  setAsideDone: (name: string) => `已将无法读取的数据文件改名为 ${name}，原样保留在数据文件夹中；新的数据文件已写入恢复缓存中的记录。`,
  setAsideFailed: "损坏的数据文件未能另存，数据文件保持原样。请联系技术支持。",
  browserSaveFailed: "数据保存失败，请检查浏览器存储空间",
  fileSaveFailedIssue:
    "主数据文件保存失败，本次数据已暂存在浏览器恢复缓存中，下次启动时会自动补写进主数据文件。请检查本机存储空间。",
  fileSaveFailed: "主数据文件保存失败，请检查本机存储空间后重试",
  fileChangedElsewhereIssue:
    "主数据文件已被其他程序替换或改动，本次没有覆盖它：两份数据都已保留，本机的这份另存在数据文件旁。请关闭 App 后联系技术支持。",
  appendUnverifiedIssue: "训练记录写入后未能校验，请在完成页重新保存本次记录。",
  cacheRunsRestored: (count: number) =>
    `恢复缓存中有 ${count} 条训练记录之前未能写入主数据文件，现已补写进主数据文件。`,
  keptRunsRestored: (count: number) =>
    `数据文件旁另存的副本中有 ${count} 条训练记录不在主数据文件里，现已补写进主数据文件。`,
  appendUnverified: "训练记录写入校验失败",
};

export type Gender = "male" | "female" | "unspecified";

export interface Participant {
  id: string;
  accountId: string;
  name: string;
  birthDate?: string;
  gender: Gender;
  notes: string;
  archived: boolean;
  createdAt: string;
  updatedAt: string;
  [field: string]: unknown;
}

/** An item this page only carries along; only its time fields are read. */
export interface CarriedItem {
  startedAt?: string;
  updatedAt?: string;
  [field: string]: unknown;
}

export interface TrainingData {
  participants: Participant[];
  quickExperiences: unknown[];
  sessions: SessionRecord[];
  fullAssessments: CarriedItem[];
  fullAssessmentDrafts: CarriedItem[];
  neckProfiles: CarriedItem[];
  neckSessions: CarriedItem[];
  [field: string]: unknown;
}

const LIST_FIELDS = ["participants", "sessions", "fullAssessments", "fullAssessmentDrafts", "neckProfiles", "neckSessions"] as const;

export function emptyTrainingData(): TrainingData {
  return {
    participants: [],
    quickExperiences: [],
    sessions: [],
    fullAssessments: [],
    fullAssessmentDrafts: [],
    neckProfiles: [],
    neckSessions: [],
  };
}

/** Whether `value` can be read as training data: an object whose known lists are lists. */
export function isTrainingDataShape(value: unknown): value is Partial<TrainingData> {
  return isPlainObject(value) && LIST_FIELDS.every((field) => value[field] === undefined || Array.isArray(value[field]));
}

/**
 * Fills defaults and drops quick-trial data. Keeps the stored key order, so an
 * already normal value comes back with `changed` false.
 */
export function normalizeTrainingData(value: Partial<TrainingData>, accountId: string): { data: TrainingData; changed: boolean } {
  let changed = false;
  const participants = (value.participants ?? []).map((p) => {
    if (!isPlainObject(p)) return p as Participant;
    const fixed: Record<string, unknown> = { ...p };
    const fill = (field: string, fallback: unknown) => {
      if (fixed[field] === undefined || fixed[field] === null) {
        if (fallback === undefined) return;
        fixed[field] = fallback;
        changed = true;
      }
    };
    fill("accountId", accountId);
    const birthYear = fixed.birthYear;
    fill("birthDate", birthYear !== undefined && birthYear !== null && birthYear !== "" ? `${String(birthYear)}-01-01` : undefined);
    fill("gender", "unspecified");
    fill("notes", "");
    fill("archived", false);
    fill("updatedAt", fixed.createdAt ?? undefined);
    return fixed as Participant;
  });

  const quick = Array.isArray(value.quickExperiences) ? value.quickExperiences : [];
  const quickIds = new Set(quick.filter(isPlainObject).map((q) => q.id).filter((id) => id !== undefined));
  if (!Array.isArray(value.quickExperiences) || quick.length > 0) changed = true;
  const storedSessions = value.sessions ?? [];
  const sessions = storedSessions.filter(
    (s) => !(isPlainObject(s) && (s.recordKind === "quickExperience" || quickIds.has(s.participantId))),
  );
  if (sessions.length !== storedSessions.length) changed = true;

  const data = { ...value, participants, quickExperiences: [], sessions } as TrainingData;
  for (const field of LIST_FIELDS) {
    if (data[field] === undefined) {
      (data as Record<string, unknown>)[field] = [];
      changed = true;
    }
  }
  return { data, changed };
}

const byStartedAtNewestFirst = newestFirst("startedAt");

const jsonLength = (value: unknown) => (JSON.stringify(value) ?? "null").length;

/** Nesting beyond which jsonLengthAtLeast counts nothing more. */
const LOWER_BOUND_DEPTH = 64;

/**
 * A lower bound of `jsonLength(value)` found without writing the JSON text, and so much faster:
 * texts counted as if nothing in them needed an escape, whole numbers by their digits, other
 * numbers as three characters, and whatever JSON.stringify might leave out or write in a way of
 * its own (a toJSON method, an object that is not plain) as nothing. Stops adding once the
 * bound reaches `enough`.
 */
function jsonLengthAtLeast(value: unknown, enough: number, depth = 0): number {
  switch (typeof value) {
    case "string":
      return value.length + 2;
    case "number": {
      if (!Number.isFinite(value)) return 4;
      const sign = value < 0 ? 1 : 0;
      const size = Math.abs(value);
      if (!Number.isInteger(value)) return sign + 3;
      if (size >= 1e15) return sign + 1;
      let digits = 1;
      for (let power = 10; size >= power; power *= 10) digits += 1;
      return sign + digits;
    }
    case "boolean":
      return value ? 4 : 5;
    case "object":
      break;
    default:
      return 0;
  }
  if (value === null) return 4;
  if (depth >= LOWER_BOUND_DEPTH || typeof (value as { toJSON?: unknown }).toJSON === "function") return 0;
  if (Array.isArray(value)) {
    // "[", the elements with a comma between each two, "]"
    let length = value.length > 0 ? value.length + 1 : 2;
    for (let i = 0; i < value.length && length < enough; i += 1) length += jsonLengthAtLeast(value[i], enough - length, depth + 1);
    return length;
  }
  const prototype = Object.getPrototypeOf(value) as unknown;
  if (prototype !== Object.prototype && prototype !== null) return 0;
  let length = 2;
  let members = 0;
  for (const key of Object.keys(value)) {
    if (length >= enough) break;
    const item = (value as Record<string, unknown>)[key];
    const type = typeof item;
    // Only a member that is surely written counts (with its key, colon and comma).
    const written =
      type === "string" ||
      type === "number" ||
      type === "boolean" ||
      (type === "object" && (item === null || typeof (item as { toJSON?: unknown }).toJSON !== "function"));
    if (!written) continue;
    length += (members > 0 ? 1 : 0) + key.length + 3 + jsonLengthAtLeast(item, enough - length, depth + 1);
    members += 1;
  }
  return length;
}

type TrimResult = { data: TrainingData; trimmed: boolean; text: string };
type ListName = "sessions" | "fullAssessments" | "neckSessions";
const TRIMMED_LISTS: ListName[] = ["sessions", "fullAssessments", "neckSessions"];

/**
 * The steps of cutting `data` to at most `limit` characters of JSON. Each item is measured
 * once, and only as far as needed; the generator yields after every item it measures, and
 * yields `"trimming"` once it is clear that the data does not fit whole.
 */
function* trimSteps(data: TrainingData, limit: number): Generator<"measured" | "trimming", TrimResult> {
  const base: TrainingData = { ...data, sessions: [], fullAssessments: [], neckSessions: [] };
  const baseLength = jsonLength(base);
  const all: Array<{ item: CarriedItem; list: ListName; length: number }> = [];
  for (const list of TRIMMED_LISTS) for (const item of data[list] as CarriedItem[]) all.push({ item, list, length: -1 });
  // The length of the whole text follows from the items' ("[a,b,c]" holds the items and
  // one comma between each two); it is summed only until it passes the limit.
  let whole = baseLength;
  for (const list of TRIMMED_LISTS) whole += Math.max(0, (data[list] as unknown[]).length - 1);
  let fits = whole <= limit;
  for (let i = 0; fits && i < all.length; i += 1) {
    all[i]!.length = jsonLength(all[i]!.item);
    whole += all[i]!.length;
    fits = whole <= limit;
    yield "measured";
  }
  if (fits) return { data, trimmed: false, text: JSON.stringify(data) };
  yield "trimming";

  let size = baseLength;
  all.sort((a, b) => byStartedAtNewestFirst(a.item, b.item));
  for (const entry of all) {
    // Nothing shorter than one character plus its comma is left to fit.
    if (size + 2 > limit) break;
    if (entry.length < 0) {
      // An item that is surely too large is passed over without writing out its text.
      const room = limit - size - 1;
      const tooLarge = jsonLengthAtLeast(entry.item, room + 1) > room;
      if (!tooLarge) entry.length = jsonLength(entry.item);
      yield "measured";
      if (tooLarge) continue;
    }
    // an item that no longer fits is skipped; smaller, older ones may still fit
    if (size + entry.length + 1 > limit) continue;
    (base[entry.list] as CarriedItem[]).push(entry.item);
    size += entry.length + 1;
  }
  for (const list of TRIMMED_LISTS) (base[list] as CarriedItem[]).sort(byStartedAtNewestFirst);
  return { data: base, trimmed: true, text: JSON.stringify(base) };
}

/** Cuts `data` to at most `limit` characters of JSON, keeping the newest items that fit. */
export function trimForCache(data: TrainingData, limit = CACHE_LIMIT): TrimResult {
  const steps = trimSteps(data, limit);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

function readCache(accountId: string): { data: TrainingData; trimmed: boolean; readable: boolean } {
  const partial = readStorage(partialKey(accountId));
  const trimmed = partial.ok && partial.value === "1";
  const read = readStorage(cacheKey(accountId));
  if (read.ok && read.value === null) return { data: emptyTrainingData(), trimmed, readable: false };
  const parsed = read.ok ? parseJson(read.value) : undefined;
  if (!isTrainingDataShape(parsed)) {
    reportStorageIssue(DATA_TEXTS.cacheUnreadable);
    return { data: emptyTrainingData(), trimmed, readable: false };
  }
  return { data: normalizeTrainingData(parsed, accountId).data, trimmed, readable: true };
}

// The latest cache write asked for per account: a write left for later is dropped when a
// newer one was asked for meanwhile.
const cacheWriteTickets = new Map<string, number>();
let nextCacheWriteTicket = 1;

function storeCacheText(accountId: string, { text, trimmed }: { text: string; trimmed: boolean }, savedAt?: string): boolean {
  const written =
    (!trimmed || writeStorage(partialKey(accountId), "1")) &&
    writeStorage(cacheKey(accountId), text) &&
    (trimmed || removeStorage(partialKey(accountId)));
  if (written) {
    if (savedAt !== undefined) writeStorage(cacheTimeKey(accountId), savedAt);
    return true;
  }
  // No copy is better than an older one, which could later be shown, or written back into
  // the file, in place of newer data.
  removeStorage(cacheKey(accountId));
  removeStorage(partialKey(accountId));
  reportStorageIssue(DATA_TEXTS.cacheWriteFailed);
  return false;
}

/**
 * Writes the recovery copy. Inside the shell the copy is trimmed to the cache
 * limit; outside it is the only copy and is kept whole. A failed write removes the copy
 * and its partial mark. `savedAt` is the file's save time the copy mirrors, when known.
 */
function writeCache(accountId: string, data: TrainingData, savedAt?: string): boolean {
  cacheWriteTickets.set(accountId, nextCacheWriteTicket++);
  removeStorage(cacheTimeKey(accountId));
  return storeCacheText(accountId, isInsideShell() ? trimForCache(data) : { text: JSON.stringify(data), trimmed: false }, savedAt);
}

/** How long one slice of a cache write left for later may hold the page, in ms. */
const CACHE_SLICE_MS = 8;

/**
 * The cache write of a load. Data that fits the cache is written at once; data that must
 * be trimmed (measuring every item, which takes a while for thousands of records) is
 * written a little later, in short slices that leave the page free to show itself and to
 * answer the user. A later cache write of the account supersedes it.
 */
function writeCacheAfterLoad(accountId: string, data: TrainingData, savedAt?: string): void {
  if (!isInsideShell()) {
    writeCache(accountId, data, savedAt);
    return;
  }
  const ticket = nextCacheWriteTicket++;
  cacheWriteTickets.set(accountId, ticket);
  removeStorage(cacheTimeKey(accountId));
  const steps = trimSteps(data, CACHE_LIMIT);
  let step = steps.next();
  while (!step.done && step.value !== "trimming") step = steps.next();
  if (step.done) {
    storeCacheText(accountId, step.value, savedAt);
    return;
  }
  const slice = () => {
    if (cacheWriteTickets.get(accountId) !== ticket) return;
    const until = performance.now() + CACHE_SLICE_MS;
    let next = steps.next();
    while (!next.done && performance.now() < until) next = steps.next();
    if (!next.done) {
      setTimeout(slice, 0);
      return;
    }
    cacheWriteTickets.delete(accountId);
    storeCacheText(accountId, next.value, savedAt);
  };
  setTimeout(slice, 0);
}

// Accounts whose current key could not be read in this page load: saving is blocked.
const unreadableAccounts = new Set<string>();
// Whether the data file itself could not be read at the last try (not only one account's value
// in it): the user may then set it aside.
let dataFileUnreadable = false;
// Accounts whose data the file holds in a shape this page cannot use (the file itself reads).
const unusableAccounts = new Set<string>();
const wayOut = () => (dataFileUnreadable || unusableAccounts.size > 0 ? "setAsideDataFile" : undefined);

class FileOpenFailure extends Error {}
// The data of each account as this page load last read it from the file or wrote it there,
// with the account's save time in the file then. While the file still holds that time, the
// file holds that data: a load takes it from here instead of bringing the whole value across
// the bridge again, and a save copies the backup and adds a record inside the store.
// Kept per bridge, as the open store files are: another shell run knows nothing of them.
const knownByBridge = new WeakMap<object, Map<string, { data: TrainingData; savedAt: string }>>();

function knownData(): Map<string, { data: TrainingData; savedAt: string }> {
  const bridge = (window as { __WEXEL_INTERNALS__?: object }).__WEXEL_INTERNALS__ ?? knownByBridge;
  let found = knownByBridge.get(bridge);
  if (!found) knownByBridge.set(bridge, (found = new Map()));
  return found;
}

function remember(accountId: string, data: TrainingData, savedAt: string | undefined): void {
  if (savedAt === undefined) knownData().delete(accountId);
  else knownData().set(accountId, { data, savedAt });
}
// Loads and saves of the store file, one at a time.
const fileQueue = new TaskQueue();

class ReadFailure extends Error {}

/** The file's save time of an account, when it holds one. */
async function fileSaveTime(store: Awaited<ReturnType<typeof openStoreFile>>, accountId: string): Promise<string | undefined> {
  const time = await store.get<unknown>(timeKey(accountId));
  return typeof time === "string" && time !== "" ? time : undefined;
}

/** Whether the cache copy already mirrors the file's value saved at `savedAt`. */
function cacheMirrors(accountId: string, cacheReadable: boolean, savedAt: string | undefined): boolean {
  if (!cacheReadable || savedAt === undefined) return false;
  const mirrored = readStorage(cacheTimeKey(accountId));
  return mirrored.ok && mirrored.value === savedAt;
}

/**
 * `data` with the sessions and subjects of `other` that it lacks (by id) added, sessions newest
 * first; undefined when it lacks no session of `other`.
 */
export function missingFrom(data: TrainingData, other: TrainingData): { data: TrainingData; sessions: number } | undefined {
  const sessionIds = new Set(data.sessions.map((s) => s.id));
  const sessions = other.sessions.filter((s) => isPlainObject(s) && typeof s.id === "string" && !sessionIds.has(s.id));
  if (sessions.length === 0) return undefined;
  const subjectIds = new Set(data.participants.map((p) => p.id));
  const subjects = other.participants.filter((p) => isPlainObject(p) && !subjectIds.has(p.id));
  const merged: TrainingData = {
    ...data,
    participants: [...data.participants, ...subjects],
    sessions: [...sessions, ...data.sessions],
  };
  (merged.sessions as CarriedItem[]).sort(byStartedAtNewestFirst);
  return { data: merged, sessions: sessions.length };
}

/** Data read from the file, with the file's save time of the account (null when it holds none). */
type FileRead = { data: TrainingData; savedAt: string | null };

async function loadFromFile(accountId: string, cache: TrainingData, cacheReadable: boolean): Promise<FileRead> {
  const store = await openStoreFile(DATA_FILE).catch((error: unknown) => {
    throw new FileOpenFailure(String(error));
  });
  dataFileUnreadable = false;
  const now = () => new Date().toISOString();

  const remembered = knownData().get(accountId);
  if (remembered) {
    if ((await fileSaveTime(store, accountId)) === remembered.savedAt) {
      if (!cacheMirrors(accountId, cacheReadable, remembered.savedAt)) writeCacheAfterLoad(accountId, remembered.data, remembered.savedAt);
      return remembered;
    }
    knownData().delete(accountId);
  }

  // Values written back, all saved in one write with what the load writes itself.
  const writeBack: Record<string, unknown> = {};
  let fileChanged = false;

  // Reads a key of this account: absent stays absent, a foreign shape is a read failure,
  // a value that normalises differently is written back.
  const readKey = async (key: string): Promise<TrainingData | undefined> => {
    const value = await store.get<unknown>(key);
    if (value === undefined || value === null) return undefined;
    if (!isTrainingDataShape(value)) throw new ReadFailure(key);
    const { data, changed } = normalizeTrainingData(value, accountId);
    if (changed) {
      writeBack[key] = data;
      fileChanged = true;
    }
    return data;
  };
  // A damaged backup or legacy value is reported and skipped; it never blocks the account.
  const readSideKey = async (key: string, issue: string, normalizeForAccount: boolean): Promise<unknown> => {
    try {
      const value = normalizeForAccount ? await readKey(key) : await store.get<unknown>(key);
      if (value === undefined || value === null) return undefined;
      if (!isTrainingDataShape(value)) throw new ReadFailure(key);
      return value;
    } catch (error) {
      if (!(error instanceof ReadFailure)) throw error;
      reportStorageIssue(issue);
      return undefined;
    }
  };

  // The current copy is read first: while it is good, the backup and the legacy values
  // (each as large as the data itself) are not needed and stay unread. They are read,
  // and a damaged one reported, when the current copy is absent or fails.
  let current: TrainingData | undefined;
  let currentFailure: unknown;
  try {
    current = await readKey(currentKey(accountId));
  } catch (error) {
    currentFailure = error;
  }

  if (current !== undefined) {
    unreadableAccounts.delete(accountId);
    unusableAccounts.delete(accountId);
    const savedBefore = await fileSaveTime(store, accountId);
    // Runs that only the recovery copy holds (the file refused them: a full disk, a
    // read-only folder) are written into the file now.
    const restored = cacheMirrors(accountId, cacheReadable, savedBefore) ? undefined : missingFrom(current, cache);
    if (restored) {
      const time = now();
      await store.commit({
        copy: [[currentKey(accountId), backupKey(accountId)]],
        set: { ...writeBack, [currentKey(accountId)]: restored.data, [timeKey(accountId)]: time },
      });
      writeCache(accountId, restored.data, time);
      remember(accountId, restored.data, time);
      reportStorageIssue(DATA_TEXTS.cacheRunsRestored(restored.sessions));
      return { data: restored.data, savedAt: time };
    }
    if (fileChanged) {
      const cached = writeCache(accountId, current);
      const time = now();
      await store.commit({ set: { ...writeBack, [timeKey(accountId)]: time } });
      if (cached) writeStorage(cacheTimeKey(accountId), time);
      remember(accountId, current, time);
      return { data: current, savedAt: time };
    }
    const savedAt = savedBefore;
    if (!cacheMirrors(accountId, cacheReadable, savedAt)) writeCacheAfterLoad(accountId, current, savedAt);
    remember(accountId, current, savedAt);
    return { data: current, savedAt: savedAt ?? null };
  }

  const owner = await store.get<unknown>(LEGACY_OWNER_KEY);
  const ownerId = typeof owner === "string" && owner ? owner : undefined;
  await readSideKey(backupKey(accountId), DATA_TEXTS.backupUnreadable, true);
  let legacy: unknown;
  if (ownerId === undefined || ownerId === accountId) {
    // Legacy values are only written back when an account adopts them (below), so
    // that no other account's id is stamped into them by a mere read.
    legacy = await readSideKey(LEGACY_PRIMARY_KEY, DATA_TEXTS.legacyUnreadable, false);
    await readSideKey(LEGACY_BACKUP_KEY, DATA_TEXTS.legacyUnreadable, false);
  }
  if (currentFailure !== undefined) {
    if (currentFailure instanceof ReadFailure) unusableAccounts.add(accountId);
    throw currentFailure;
  }
  unreadableAccounts.delete(accountId);
  unusableAccounts.delete(accountId);

  if (ownerId === undefined && legacy !== undefined) {
    const adopted = normalizeTrainingData(legacy as Partial<TrainingData>, accountId).data;
    const time = now();
    await store.commit({
      set: {
        ...writeBack,
        [LEGACY_PRIMARY_KEY]: adopted,
        [currentKey(accountId)]: adopted,
        [backupKey(accountId)]: adopted,
        [LEGACY_OWNER_KEY]: accountId,
        [timeKey(accountId)]: time,
      },
    });
    writeCache(accountId, adopted, time);
    remember(accountId, adopted, time);
    return { data: adopted, savedAt: time };
  }

  if (cache.participants.length > 0 || cache.sessions.length > 0) {
    // The recovery copy restores a lost file entry.
    const time = now();
    await store.commit({
      set: { ...writeBack, [currentKey(accountId)]: cache, [backupKey(accountId)]: cache, [timeKey(accountId)]: time },
    });
    remember(accountId, cache, time);
    return { data: cache, savedAt: time };
  }
  if (fileChanged) await store.commit({ set: writeBack });
  return { data: cache, savedAt: (await fileSaveTime(store, accountId)) ?? null };
}

/**
 * Opens the data file ahead of the first load (inside the shell): of what the start reads,
 * its open takes longest, and it can go on while the accounts are read. A failed open is
 * tried again, and reported, by the load itself.
 */
export function openDataFileAhead(): void {
  if (isInsideShell()) openStoreFile(DATA_FILE).catch(() => undefined);
}

/**
 * The file's save time of each account whose data came from the data file: null when the
 * file holds none; undefined when the data did not come from the file (outside the shell, or
 * the recovery copy after a failed read).
 */
export type SaveTimes = Record<string, string | null | undefined>;

/** One account's data and where it came from. Never fails: a bad file read falls back to the cache. */
function loadAccount(accountId: string): Promise<{ data: TrainingData; savedAt: string | null | undefined }> {
  return fileQueue.run(async () => {
    const cache = readCache(accountId);
    if (!isInsideShell()) return { data: cache.data, savedAt: undefined };
    try {
      return await loadFromFile(accountId, cache.data, cache.readable);
    } catch (error) {
      unreadableAccounts.add(accountId);
      if (error instanceof FileOpenFailure) dataFileUnreadable = true;
      reportStorageIssue(cache.trimmed ? DATA_TEXTS.fileUnreadableTrimmed : DATA_TEXTS.fileUnreadable, wayOut());
      return { data: cache.data, savedAt: undefined };
    }
  });
}

/** The training data of one account. Never fails: a bad file read falls back to the cache. */
export async function loadTrainingData(accountId: string): Promise<TrainingData> {
  return (await loadAccount(accountId)).data;
}

/**
 * The data file's save time of each account, as a load would find it now (null when the file
 * holds none); null when outside the shell or when the file cannot be read.
 */
export function fileSaveTimes(accountIds: readonly string[]): Promise<Record<string, string | null> | null> {
  if (!isInsideShell()) return Promise.resolve(null);
  return fileQueue.run(async () => {
    try {
      const store = await openStoreFile(DATA_FILE);
      const times: Record<string, string | null> = {};
      for (const id of accountIds) times[id] = (await fileSaveTime(store, id)) ?? null;
      return times;
    } catch {
      return null;
    }
  });
}

/**
 * The training data of `accountIds` with the save time each came from: with `merge`, the
 * accounts' data merged as `loadTrainingDataOfAccounts` merges it; else the one account's
 * data as it is stored.
 */
export async function loadTrainingDataWithTimes(
  accountIds: readonly string[],
  merge: boolean,
): Promise<{ data: TrainingData; savedAt: SaveTimes }> {
  const loaded = await Promise.all(accountIds.map((id) => loadAccount(id)));
  const savedAt: SaveTimes = {};
  accountIds.forEach((id, i) => (savedAt[id] = loaded[i]!.savedAt));
  const data = merge || loaded.length !== 1 ? mergeTrainingData(loaded.map((l) => l.data)) : loaded[0]!.data;
  return { data, savedAt };
}

/** The merged training data of several accounts (staff see every account's subjects). */
export async function loadTrainingDataOfAccounts(accountIds: string[]): Promise<TrainingData> {
  return mergeTrainingData(await Promise.all(accountIds.map((id) => loadTrainingData(id))));
}

function mergeTrainingData(loaded: readonly TrainingData[]): TrainingData {
  const merged = emptyTrainingData();
  for (const data of loaded) {
    merged.participants.push(...data.participants);
    merged.neckProfiles.push(...data.neckProfiles);
    merged.sessions.push(...data.sessions);
    merged.fullAssessments.push(...data.fullAssessments);
    merged.neckSessions.push(...data.neckSessions);
    merged.fullAssessmentDrafts.push(...data.fullAssessmentDrafts);
  }
  (merged.sessions as CarriedItem[]).sort(byStartedAtNewestFirst);
  merged.fullAssessments.sort(byStartedAtNewestFirst);
  merged.neckSessions.sort(byStartedAtNewestFirst);
  merged.fullAssessmentDrafts.sort(newestFirst("updatedAt"));
  return merged;
}

/** The storage issue of a failed write of the data file, by the store's reason. */
function reportFileSaveFailure(error: unknown): Error {
  const reason = error instanceof Error ? error.message : String(error);
  reportStorageIssue(
    reason.includes("replaced or changed by another program") ? DATA_TEXTS.fileChangedElsewhereIssue : DATA_TEXTS.fileSaveFailedIssue,
  );
  return new Error(DATA_TEXTS.fileSaveFailed);
}

/**
 * Writes an account's data to the file in one write: the current value to the backup key, the
 * new one to the current key, and the save time. `record`: the new value is the current one
 * with this record first in its sessions, and only the record crosses the bridge.
 */
async function writeToFile(accountId: string, data: TrainingData, record?: SessionRecord): Promise<void> {
  const store = await openStoreFile(DATA_FILE);
  const current = currentKey(accountId);
  const time = new Date().toISOString();
  const remembered = knownData().get(accountId);
  knownData().delete(accountId);
  // The file holds the value this page load knows: it is copied to the backup key in the store.
  const inStore = remembered !== undefined && (await fileSaveTime(store, accountId)) === remembered.savedAt;
  const before = remembered?.data.sessions ?? [];
  const grows =
    record !== undefined &&
    data.sessions.length === before.length + 1 &&
    data.sessions.every((s, i) => (i === 0 ? s === record : s === before[i - 1]));
  if (inStore && grows) {
    await store.commit({
      copy: [[current, backupKey(accountId)]],
      prepend: [{ key: current, list: "sessions", value: record }],
      set: { [timeKey(accountId)]: time },
    });
  } else if (inStore) {
    await store.commit({ copy: [[current, backupKey(accountId)]], set: { [current]: data, [timeKey(accountId)]: time } });
  } else {
    const previous = await store.get<unknown>(current);
    const backup =
      previous !== undefined && previous !== null && isTrainingDataShape(previous)
        ? { [backupKey(accountId)]: normalizeTrainingData(previous, accountId).data }
        : {};
    await store.commit({ set: { ...backup, [current]: data, [timeKey(accountId)]: time } });
  }
  remember(accountId, data, time);
}

/**
 * Saves an account's training data; the previous version moves to the backup key.
 * `record`: the data is the account's known data with this record added first.
 */
function save(data: TrainingData, accountId: string, record?: SessionRecord): Promise<void> {
  return fileQueue.run(async () => {
    const normal = normalizeTrainingData(data, accountId).data;
    const inside = isInsideShell();
    if (inside && unreadableAccounts.has(accountId)) {
      // The file is not written; the recovery copy keeps the data (a finished run too) until
      // the file can take it again.
      writeCache(accountId, normal);
      reportStorageIssue(DATA_TEXTS.saveBlockedIssue, wayOut());
      throw new Error(DATA_TEXTS.saveBlocked);
    }
    const cached = writeCache(accountId, normal);
    if (!inside) {
      if (!cached) throw new Error(DATA_TEXTS.browserSaveFailed);
      return;
    }
    // Only a record that the normalisation keeps is added by itself.
    const added = record !== undefined && normal.sessions[0] === record ? record : undefined;
    try {
      await writeToFile(accountId, normal, added);
    } catch (error) {
      throw reportFileSaveFailure(error);
    }
    const savedAt = knownData().get(accountId)?.savedAt;
    if (cached && savedAt !== undefined) writeStorage(cacheTimeKey(accountId), savedAt);
  });
}

/** Saves an account's training data; the previous version moves to the backup key. */
export function saveTrainingData(data: TrainingData, accountId: string): Promise<void> {
  return save(data, accountId);
}

/** Saves `record` first in the account's sessions and checks it reads back. */
export async function appendSession(data: TrainingData, record: SessionRecord, accountId: string): Promise<TrainingData> {
  if (isInsideShell() && unreadableAccounts.has(accountId)) {
    // A read of this account failed earlier in this page load (perhaps only in passing,
    // during a background upload). One fresh read decides: when it succeeds, the record
    // joins the file's current copy, never the fallback copy the caller may be showing;
    // when it fails, the account stays blocked and the save below refuses.
    const fresh = await loadTrainingData(accountId);
    if (!unreadableAccounts.has(accountId)) data = fresh;
  }
  if (!data.sessions.some((s) => s.id === record.id)) {
    // Data that the file holds as this page load knows it takes the record alone.
    const adding = knownData().get(accountId)?.data === data ? record : undefined;
    await save({ ...data, sessions: [record, ...data.sessions] }, accountId, adding);
  }
  const reloaded = await loadTrainingData(accountId);
  if (!reloaded.sessions.some((s) => s.id === record.id)) {
    reportStorageIssue(DATA_TEXTS.appendUnverifiedIssue);
    throw new Error(DATA_TEXTS.appendUnverified);
  }
  return reloaded;
}

/**
 * The way out of an unreadable data file: the file gets a new name beside it and is kept as it
 * is, and a fresh data file takes the recovery copy of each of `accountIds` (their next loads
 * write it there). Answers the kept file's name; a failure leaves the file as it was.
 */
export async function setAsideDamagedDataFile(accountIds: readonly string[]): Promise<string> {
  let name: string;
  try {
    name = await fileQueue.run(async () => {
      if (dataFileUnreadable || unusableAccounts.size === 0) return setAside(DATA_FILE);
      // A file that reads, but holds some account's data in a shape this page cannot use: a
      // copy of it is kept as it is, and in the file itself each such account's data is
      // replaced by its recovery copy (the other accounts' data stays as it was).
      const aside = await setAside(DATA_FILE, { unusable: true });
      const store = await openStoreFile(DATA_FILE);
      const time = new Date().toISOString();
      const set: Record<string, unknown> = {};
      for (const id of unusableAccounts) {
        set[currentKey(id)] = readCache(id).data;
        set[timeKey(id)] = time;
      }
      await store.commit({ set });
      return aside;
    });
  } catch (error) {
    reportStorageIssue(DATA_TEXTS.setAsideFailed, wayOut());
    throw error;
  }
  dataFileUnreadable = false;
  unusableAccounts.clear();
  await Promise.all(accountIds.map((id) => loadAccount(id)));
  if (dataFileUnreadable || unusableAccounts.size > 0) throw new Error(DATA_TEXTS.setAsideFailed);
  reportStorageIssue(DATA_TEXTS.setAsideDone(name));
  return name;
}

/** Local-storage entry listing the kept files whose runs were brought back already. */
export const KEPT_RESTORED_KEY = "lumora-kept-restored-v1";

/**
 * Brings back the runs of the files beside the data file that saves went to when another
 * program had replaced or changed it: each account's sessions (and the subjects they belong
 * to) that the data file lacks, by id, are saved into it, and the user is told. A kept file
 * whose runs are all in the data file is not read again. Answers the number of runs brought
 * back; never fails.
 */
export async function restoreKeptRuns(): Promise<number> {
  if (!isInsideShell()) return 0;
  let names: string[];
  try {
    names = await keptFiles(DATA_FILE);
  } catch {
    return 0;
  }
  const stored = parseJson(readStorageText(KEPT_RESTORED_KEY) ?? "[]");
  const done = new Set(Array.isArray(stored) ? stored.filter((n): n is string => typeof n === "string") : []);
  let restored = 0;
  for (const name of names) {
    if (done.has(name)) continue;
    let complete = true;
    try {
      const kept = await openStoreFile(name);
      for (const key of await kept.keys()) {
        if (!key.startsWith("primary:")) continue;
        const accountId = key.slice("primary:".length);
        const value = await kept.get<unknown>(key);
        if (!accountId || !isTrainingDataShape(value)) continue;
        const theirs = normalizeTrainingData(value, accountId).data;
        const missing = missingFrom(await loadTrainingData(accountId), theirs);
        if (!missing) continue;
        try {
          await saveTrainingData(missing.data, accountId);
          restored += missing.sessions;
        } catch {
          complete = false;
        }
      }
      await closeStoreFile(name);
    } catch {
      complete = false;
    }
    if (complete) done.add(name);
  }
  writeStorage(KEPT_RESTORED_KEY, JSON.stringify([...done]));
  if (restored > 0) reportStorageIssue(DATA_TEXTS.keptRunsRestored(restored));
  return restored;
}

export function createParticipant(name: string, birthDate: string | null | undefined, gender: Gender | null | undefined, accountId: string): Participant {
  const now = new Date().toISOString();
  const participant: Participant = {
    id: crypto.randomUUID(),
    accountId,
    name: cleanName(name),
    gender: gender || "unspecified",
    notes: "",
    archived: false,
    createdAt: now,
    updatedAt: now,
  };
  if (birthDate) participant.birthDate = birthDate;
  return participant;
}

/** Whole years since `birthDate` (year-month-day), or null for an empty or unreadable date. */
export function ageFromBirthDate(birthDate: string | null | undefined, today: Date = new Date()): number | null {
  if (!birthDate) return null;
  const match = /^(\d{4})-(\d{1,2})-(\d{1,2})/.exec(birthDate);
  if (!match) return null;
  const born = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  if (Number.isNaN(born.getTime())) return null;
  let age = today.getFullYear() - born.getFullYear();
  const beforeBirthday =
    today.getMonth() < born.getMonth() || (today.getMonth() === born.getMonth() && today.getDate() < born.getDate());
  if (beforeBirthday) age -= 1;
  return age;
}

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_ISSUE_EVENT, type StorageIssue } from "./platform";
import type { SessionRecord } from "./records";
import { FakeShell, installFakeShell, removeFakeShell } from "./testing/fakeShell";
import { FakeStorage, installFakeStorage } from "./testing/fakeStorage";
import { openStoreFile } from "./storeFiles";
import {
  ageFromBirthDate,
  appendSession,
  backupKey,
  cacheKey,
  cacheTimeKey,
  createParticipant,
  currentKey,
  DATA_FILE,
  DATA_TEXTS,
  emptyTrainingData,
  loadTrainingData,
  loadTrainingDataOfAccounts,
  partialKey,
  saveTrainingData,
  KEPT_RESTORED_KEY,
  restoreKeptRuns,
  setAsideDamagedDataFile,
  timeKey,
  trimForCache,
  type Participant,
  type TrainingData,
} from "./trainingData";

let shell: FakeShell;
let storage: FakeStorage;
let issues: string[];

function useShell(): void {
  shell = installFakeShell(new FakeShell());
  issues = [];
  window.addEventListener(STORAGE_ISSUE_EVENT, (e) => issues.push((e as CustomEvent<StorageIssue>).detail.message));
}

beforeEach(() => {
  storage = installFakeStorage(new FakeStorage());
  useShell();
});
afterEach(() => removeFakeShell());

let counter = 0;
function participant(accountId: string, extra: Partial<Participant> = {}): Participant {
  counter += 1;
  return {
    id: `p${counter}`,
    accountId,
    name: `学员${counter}`,
    gender: "unspecified",
    notes: "",
    archived: false,
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
    ...extra,
  };
}

function session(participantId: string, startedAt: string, extra: Partial<SessionRecord> = {}): SessionRecord {
  counter += 1;
  return {
    id: `s${counter}`,
    participantId,
    task: "rhythm",
    protocolVersion: "rhythm-v2",
    startedAt,
    endedAt: startedAt,
    durationSeconds: 60,
    trials: [],
    mode: "practice",
    recordKind: "participant",
    ...extra,
  };
}

function dataWith(participants: Participant[], sessions: SessionRecord[] = []): TrainingData {
  return { ...emptyTrainingData(), participants, sessions };
}

const fileValue = (key: string) => shell.fileValue(DATA_FILE, key) as TrainingData | undefined;
const cached = (account: string) => JSON.parse(storage.getItem(cacheKey(account)) ?? "null") as TrainingData | null;

describe("loading one account", () => {
  it("returns the current key, mirrors it in the cache, and writes nothing when it is already normal", async () => {
    const data = dataWith([participant("A")], [session("p1", "2024-02-01")]);
    shell.seedFile(DATA_FILE, currentKey("A"), data);
    expect(await loadTrainingData("A")).toEqual(data);
    expect(cached("A")).toEqual(data);
    expect(shell.callsOf("plugin:store|set")).toEqual([]);
    expect(shell.callsOf("plugin:store|save")).toEqual([]);
    expect(issues).toEqual([]);
  });

  it("normalises old values and writes them back with a new save time", async () => {
    shell.seedFile(DATA_FILE, currentKey("A"), {
      participants: [{ id: "old", name: "老学员", birthYear: 2015, createdAt: "2020-01-01T00:00:00.000Z" }],
      quickExperiences: [{ id: "q1" }],
      sessions: [session("old", "2024-01-02"), session("q1", "2024-01-03"), session("old", "2024-01-04", { recordKind: "quickExperience" })],
    });
    const data = await loadTrainingData("A");
    expect(data.participants[0]).toMatchObject({
      accountId: "A",
      birthDate: "2015-01-01",
      gender: "unspecified",
      notes: "",
      archived: false,
      updatedAt: "2020-01-01T00:00:00.000Z",
    });
    expect(data.sessions).toHaveLength(1);
    expect(data.quickExperiences).toEqual([]);
    expect(data.neckSessions).toEqual([]);
    expect(fileValue(currentKey("A"))).toEqual(data);
    expect(shell.fileValue(DATA_FILE, timeKey("A"))).toEqual(expect.any(String));
  });

  it("lets the first account loaded adopt the legacy single record, and only that account", async () => {
    const legacy = { participants: [{ id: "legacy", name: "旧", createdAt: "2020-01-01T00:00:00.000Z" }], sessions: [] };
    shell.seedFile(DATA_FILE, "primary", legacy);
    const adopted = await loadTrainingData("A");
    expect(adopted.participants.map((p) => [p.id, p.accountId])).toEqual([["legacy", "A"]]);
    expect(fileValue(currentKey("A"))).toEqual(adopted);
    expect(fileValue(backupKey("A"))).toEqual(adopted);
    expect(fileValue("primary")).toEqual(adopted);
    expect(shell.fileValue(DATA_FILE, "legacyOwnerAccountId")).toBe("A");

    expect((await loadTrainingData("B")).participants).toEqual([]);
    expect(fileValue(currentKey("B"))).toBeUndefined();
  });

  it("gives legacy data to exactly one account when several load at once", async () => {
    shell.seedFile(DATA_FILE, "primary", { participants: [{ id: "legacy", name: "旧", createdAt: "x" }] });
    const merged = await loadTrainingDataOfAccounts(["A", "B", "C"]);
    expect(merged.participants.map((p) => p.id)).toEqual(["legacy"]);
    expect(shell.fileValue(DATA_FILE, "legacyOwnerAccountId")).toBe("A");
  });

  it("does not stamp its own id into legacy data that it does not adopt", async () => {
    shell.seedFile(DATA_FILE, currentKey("A"), dataWith([participant("A")]));
    shell.seedFile(DATA_FILE, "primary", { participants: [{ id: "legacy", name: "旧", createdAt: "x" }] });
    await loadTrainingData("A");
    expect((fileValue("primary") as TrainingData).participants[0]).not.toHaveProperty("accountId");
    expect((await loadTrainingData("B")).participants[0]!.accountId).toBe("B");
  });

  it("restores a lost file entry from the cache", async () => {
    const data = dataWith([participant("A")]);
    storage.setItem(cacheKey("A"), JSON.stringify(data));
    expect(await loadTrainingData("A")).toEqual(data);
    expect(fileValue(currentKey("A"))).toEqual(data);
    expect(fileValue(backupKey("A"))).toEqual(data);
  });

  it("writes nothing for an account with neither file nor cache data", async () => {
    expect(await loadTrainingData("A")).toEqual(emptyTrainingData());
    expect(shell.callsOf("plugin:store|save")).toEqual([]);
  });

  it.each([
    ["a current value whose sessions is not a list", () => shell.seedFile(DATA_FILE, currentKey("A"), { sessions: {} })],
    ["a store file that cannot be opened", () => shell.unreadableFiles.add(DATA_FILE)],
    ["a failing read", () => shell.fail("plugin:store|get", "io error", currentKey("A"))],
  ])("falls back to the cache on %s and then refuses to save", async (_case, breakIt) => {
    const cache = dataWith([participant("A")]);
    storage.setItem(cacheKey("A"), JSON.stringify(cache));
    breakIt();
    expect(await loadTrainingData("A")).toEqual(cache);
    expect(issues).toEqual([DATA_TEXTS.fileUnreadable]);

    await expect(saveTrainingData(cache, "A")).rejects.toThrow(DATA_TEXTS.saveBlocked);
    expect(issues).toEqual([DATA_TEXTS.fileUnreadable, DATA_TEXTS.saveBlockedIssue]);
    expect(shell.callsOf("plugin:store|set")).toEqual([]);
    if (!shell.unreadableFiles.has(DATA_FILE)) {
      // other accounts are not blocked
      await saveTrainingData(dataWith([participant("B")]), "B");
      expect(fileValue(currentKey("B"))!.participants).toHaveLength(1);
    }
  });

  it("tells that only recent records are shown when the cached copy is trimmed", async () => {
    storage.setItem(cacheKey("A"), JSON.stringify(emptyTrainingData()));
    storage.setItem(partialKey("A"), "1");
    shell.seedFile(DATA_FILE, currentKey("A"), "garbage");
    await loadTrainingData("A");
    expect(issues).toEqual([DATA_TEXTS.fileUnreadableTrimmed]);
  });

  it("lifts the save block once the current key reads again", async () => {
    shell.seedFile(DATA_FILE, currentKey("A"), { participants: 7 });
    await loadTrainingData("A");
    shell.seedFile(DATA_FILE, currentKey("A"), dataWith([]));
    // the store keeps the file open, so the repaired value must be reloaded from disk
    const rid = await shell.invoke("plugin:store|load", { path: DATA_FILE });
    await shell.invoke("plugin:store|reload", { rid });
    await loadTrainingData("A");
    await saveTrainingData(dataWith([participant("A")]), "A");
    expect(fileValue(currentKey("A"))!.participants).toHaveLength(1);
  });

  it("leaves the backup and legacy values unread while the current copy is good", async () => {
    shell.seedFile(DATA_FILE, backupKey("A"), { sessions: "bad" });
    shell.seedFile(DATA_FILE, "primary", ["not", "an", "object"]);
    const data = dataWith([participant("A")]);
    shell.seedFile(DATA_FILE, currentKey("A"), data);
    expect(await loadTrainingData("A")).toEqual(data);
    const read = shell.callsOf("plugin:store|get").map((call) => (call.args as { key: string }).key);
    expect(read).not.toContain(backupKey("A"));
    expect(read).not.toContain("primary");
    expect(issues).toEqual([]);
    await saveTrainingData(data, "A");
    expect(fileValue(backupKey("A"))).toEqual(data);
  });

  it.each<[string, (() => void) | undefined]>([
    ["absent", undefined],
    ["damaged", () => shell.seedFile(DATA_FILE, currentKey("A"), { participants: 1 })],
  ])("reports and skips a damaged backup or legacy value when the current copy is %s", async (_case, breakCurrent) => {
    shell.seedFile(DATA_FILE, backupKey("A"), { sessions: "bad" });
    shell.seedFile(DATA_FILE, "primary", ["not", "an", "object"]);
    breakCurrent?.();
    const cache = dataWith([participant("A")]);
    storage.setItem(cacheKey("A"), JSON.stringify(cache));
    expect(await loadTrainingData("A")).toEqual(cache);
    expect(issues.slice(0, 2)).toEqual([DATA_TEXTS.backupUnreadable, DATA_TEXTS.legacyUnreadable]);
    expect(issues.slice(2)).toEqual(breakCurrent ? [DATA_TEXTS.fileUnreadable] : []);
  });

  it("rewrites the cache only when it does not mirror the file's last save", async () => {
    // (An account of its own: the unreadable set lasts for the page load.)
    const data = dataWith([participant("M")], [session("p1", "2024-02-01")]);
    await saveTrainingData(data, "M");
    const setItem = vi.spyOn(storage, "setItem");
    const writes = () => setItem.mock.calls.filter(([key]) => key === cacheKey("M")).length;
    const before = writes();
    expect(await loadTrainingData("M")).toEqual(data);
    expect(writes()).toBe(before);
    // A lost cache copy, or one that mirrors another save, is written again.
    storage.removeItem(cacheKey("M"));
    expect(await loadTrainingData("M")).toEqual(data);
    expect(cached("M")).toEqual(data);
    storage.setItem(cacheTimeKey("M"), "2020-01-01T00:00:00.000Z");
    const moved = writes();
    await loadTrainingData("M");
    expect(writes()).toBe(moved + 1);
    expect(storage.getItem(cacheTimeKey("M"))).toBe(shell.fileValue(DATA_FILE, timeKey("M")));
  });

  it("reports an unreadable cache and reads the file", async () => {
    storage.setItem(cacheKey("A"), "{no");
    shell.seedFile(DATA_FILE, currentKey("A"), dataWith([participant("A")]));
    expect((await loadTrainingData("A")).participants).toHaveLength(1);
    expect(issues).toEqual([DATA_TEXTS.cacheUnreadable]);
  });
});

describe("saving", () => {
  it("keeps the previous version in the backup key and stamps the save time", async () => {
    const first = dataWith([participant("A")]);
    const second = dataWith([...first.participants, participant("A")]);
    await saveTrainingData(first, "A");
    await saveTrainingData(second, "A");
    expect(fileValue(currentKey("A"))).toEqual(second);
    expect(fileValue(backupKey("A"))).toEqual(first);
    expect(Date.parse(shell.fileValue(DATA_FILE, timeKey("A")) as string)).not.toBeNaN();
    expect(cached("A")).toEqual(second);
  });

  it("fails with the file texts when the file write fails, leaving the cache copy", async () => {
    shell.fail("plugin:store|commit", "disk full");
    const data = dataWith([participant("A")]);
    await expect(saveTrainingData(data, "A")).rejects.toThrow(DATA_TEXTS.fileSaveFailed);
    expect(issues).toEqual([DATA_TEXTS.fileSaveFailedIssue]);
    expect(cached("A")).toEqual(data);
  });

  it("removes the cache copy and its partial mark when the cache write fails", async () => {
    // An older copy left in place could later be shown, or written back into the file.
    removeFakeShell();
    const before = dataWith([participant("A")]);
    storage.setItem(cacheKey("A"), JSON.stringify(before));
    storage.setItem(partialKey("A"), "1");
    storage.failingWriteKeys.add(cacheKey("A"));
    issues = [];
    await expect(saveTrainingData(dataWith([]), "A")).rejects.toThrow(DATA_TEXTS.browserSaveFailed);
    expect(storage.getItem(cacheKey("A"))).toBeNull();
    expect(storage.getItem(partialKey("A"))).toBeNull();
  });

  it("outside the shell keeps the whole data in the cache, however large", async () => {
    removeFakeShell();
    const big = dataWith([participant("A")], Array.from({ length: 3000 }, (_, i) => session("p", `2024-01-01T00:00:${i}`)));
    await saveTrainingData(big, "A");
    expect(cached("A")!.sessions).toHaveLength(3000);
    expect(storage.getItem(partialKey("A"))).toBeNull();
    expect(await loadTrainingData("A")).toEqual(big);
  });
});

describe("cache trimming", () => {
  const sized = (startedAt: string, chars: number) => session("p", startedAt, { pad: "x".repeat(chars) });

  it("keeps the newest items that fit, skipping a too-large newer one for smaller older ones", () => {
    const data = {
      ...dataWith([], [sized("2024-01-05", 100), sized("2024-01-04", 500), sized("2024-01-02", 100)]),
      fullAssessments: [{ startedAt: "2024-01-03", pad: "y".repeat(100) }],
      neckSessions: [{ pad: "z" }],
    };
    const base = JSON.stringify({ ...data, sessions: [], fullAssessments: [], neckSessions: [] }).length;
    const lengthOf = (x: unknown) => JSON.stringify(x).length + 1;
    const limit = base + lengthOf(data.sessions[0]) + lengthOf(data.fullAssessments[0]) + lengthOf(data.sessions[2]) + 5;
    const { data: trimmed, trimmed: flag, text } = trimForCache(data, limit);
    expect(flag).toBe(true);
    expect(trimmed.sessions.map((s) => s.startedAt)).toEqual(["2024-01-05", "2024-01-02"]);
    expect(trimmed.fullAssessments).toHaveLength(1);
    // an item without a time sorts last and no longer fits
    expect(trimmed.neckSessions).toEqual([]);
    expect(text.length).toBeLessThanOrEqual(limit);
  });

  it("keeps exactly the items that the newest-first walk takes, whatever the items hold", () => {
    // The walk as it reads: every item measured by its JSON text, newest first, each one that
    // no longer fits passed over.
    const lists = ["sessions", "fullAssessments", "neckSessions"] as const;
    const newest = (a: { startedAt?: string }, b: { startedAt?: string }) =>
      (a.startedAt ?? "") < (b.startedAt ?? "") ? 1 : (a.startedAt ?? "") > (b.startedAt ?? "") ? -1 : 0;
    const inWalkOrder = (data: TrainingData) =>
      lists.flatMap((list) => (data[list] as Array<{ startedAt?: string }>).map((item) => ({ item, list }))).sort((a, b) => newest(a.item, b.item));
    const withoutItems = (data: TrainingData): TrainingData => ({ ...data, sessions: [], fullAssessments: [], neckSessions: [] });
    const walked = (data: TrainingData, limit: number) => {
      if (JSON.stringify(data).length <= limit) return JSON.stringify(data);
      const kept = withoutItems(data);
      let size = JSON.stringify(kept).length;
      for (const { item, list } of inWalkOrder(data)) {
        const length = JSON.stringify(item).length;
        if (size + length + 1 > limit) continue;
        (kept[list] as unknown[]).push(item);
        size += length + 1;
      }
      for (const list of lists) (kept[list] as Array<{ startedAt?: string }>).sort(newest);
      return JSON.stringify(kept);
    };
    let seed = 7;
    const random = (n: number) => {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      return Math.floor((seed / 2 ** 32) * n);
    };
    // Items of plain values, whose JSON length follows from them directly, each with a few
    // values of one kind that JSON.stringify treats in a way of its own: escapes, numbers it
    // writes in other forms, members it leaves out, toJSON methods, boxed and bare objects.
    const plain = ["", "学员 一", "😀 ok", "x".repeat(40)];
    const odd = [
      () => ({ odd: ['a"b\\c', "line\nbreak\t", "\u0001", "\ud800 alone"][random(4)] }),
      () => [[-0.5, 0.5, 60.2, 5e-324, -0][random(5)]],
      () => [[1e21, 123456789012345680000, 2 ** 53 + 2][random(3)]],
      () => [[NaN, -Infinity][random(2)]],
      () => ({ odd: new Date(Date.UTC(2024, 0, 1 + random(28))) }),
      () => ({ odd: { toJSON: () => undefined } }),
      () => {
        const n = random(10);
        return [{ toJSON: () => n }];
      },
      () => [new Number(random(10))],
      () => [new String("abc")],
      () => ({ odd: random(2) === 0 ? () => 1 : undefined }),
      () => [Object.assign(Object.create(null) as object, { bare: random(10) })],
    ];
    const value = (depth: number, kind: number): unknown => {
      switch (random(depth > 2 ? 5 : 7)) {
        case 0:
          return plain[random(plain.length)];
        case 1:
          return random(2) === 0 ? random(100_000) : -random(1000);
        case 2:
          return random(3) === 0 ? null : random(2) === 0;
        case 3:
        case 4:
          return kind < odd.length && random(3) === 0 ? odd[kind]!() : random(10);
        case 5:
          return Array.from({ length: random(6) }, () => value(depth + 1, kind));
        default: {
          const object: Record<string, unknown> = {};
          for (let i = random(6); i > 0; i -= 1) object[`${plain[random(plain.length)]!}${i}`] = value(depth + 1, kind);
          return object;
        }
      }
    };
    const item = (i: number, kind: number) => {
      const trials = Array.from({ length: random(20) }, () => value(0, kind));
      if (kind < odd.length) trials.push(odd[kind]!(), odd[kind]!());
      return { ...(random(8) === 0 ? {} : { startedAt: `2024-02-${String(1 + random(28)).padStart(2, "0")}` }), id: `i${i}`, trials };
    };
    let trimmedRuns = 0;
    for (let round = 0; round < 300; round += 1) {
      // The items of a round are of one kind (or plain only), oldest first: the items that tell
      // whether the whole fits are not the newest ones.
      const kind = Math.floor(round / 4) % (odd.length + 1);
      const sessions = Array.from({ length: 1 + random(40) }, (_, i) => item(i, kind) as unknown as SessionRecord).sort((a, b) => newest(b, a));
      const data: TrainingData = {
        ...dataWith([participant("A")], sessions),
        fullAssessments: Array.from({ length: random(4) }, (_, i) => item(100 + i, kind)),
        neckSessions: Array.from({ length: random(4) }, (_, i) => item(200 + i, kind)),
      };
      const whole = JSON.stringify(data).length;
      // Mostly a limit that the newest items up to one of them fill exactly, so that an item
      // fits with not one character to spare.
      const order = inWalkOrder(data);
      const last = random(Math.min(order.length, 8));
      let limit = JSON.stringify(withoutItems(data)).length;
      for (let i = 0; i <= last; i += 1) limit += JSON.stringify(order[i]!.item).length + 1;
      if (round % 4 === 3) limit = Math.floor(whole * (0.05 + random(100) / 100));
      const { text, trimmed } = trimForCache(data, limit);
      expect(text).toBe(walked(data, limit));
      expect(trimmed).toBe(whole > limit);
      if (trimmed) trimmedRuns += 1;
    }
    expect(trimmedRuns).toBeGreaterThan(200);
  });

  it("keeps data within the limit whole", () => {
    const data = dataWith([], [sized("2024-01-01", 10)]);
    const limit = JSON.stringify(data).length;
    expect(trimForCache(data, limit)).toMatchObject({ data, trimmed: false });
  });

  it("marks a trimmed cache copy partial and clears the mark after a small save", async () => {
    const many = dataWith(
      [participant("A")],
      Array.from({ length: 60 }, (_, i) => sized(`2024-03-${String(i).padStart(2, "0")}`, 8000)),
    );
    await saveTrainingData(many, "A");
    expect(storage.getItem(partialKey("A"))).toBe("1");
    const copy = storage.getItem(cacheKey("A"))!;
    expect(copy.length).toBeLessThanOrEqual(400_000);
    expect(JSON.parse(copy).sessions[0].startedAt).toBe("2024-03-59");
    expect(fileValue(currentKey("A"))!.sessions).toHaveLength(60);

    await saveTrainingData(dataWith([participant("A")]), "A");
    expect(storage.getItem(partialKey("A"))).toBeNull();
  });
});

describe("the cache write of a load", () => {
  const sized = (startedAt: string, chars: number) => session("p", startedAt, { pad: "x".repeat(chars) });
  const settled = async (done: () => boolean) => {
    for (let i = 0; i < 200 && !done(); i += 1) await new Promise((resolve) => setTimeout(resolve, 5));
  };

  it("trims data that does not fit a little later, in slices, mirroring the file's save time", async () => {
    const many = dataWith(
      [participant("L")],
      Array.from({ length: 120 }, (_, i) => sized(`2024-04-${String(i).padStart(3, "0")}`, 8000)),
    );
    shell.seedFile(DATA_FILE, currentKey("L"), many);
    shell.seedFile(DATA_FILE, timeKey("L"), "2024-05-01T00:00:00.000Z");
    expect(await loadTrainingData("L")).toEqual(many);
    await settled(() => storage.getItem(cacheKey("L")) !== null);
    const copy = storage.getItem(cacheKey("L"))!;
    expect(copy.length).toBeLessThanOrEqual(400_000);
    expect(JSON.parse(copy)).toEqual(trimForCache(many).data);
    expect(storage.getItem(partialKey("L"))).toBe("1");
    expect(storage.getItem(cacheTimeKey("L"))).toBe("2024-05-01T00:00:00.000Z");
  });

  it("gives way to a save made before it is done", async () => {
    const many = dataWith(
      [participant("N")],
      Array.from({ length: 120 }, (_, i) => sized(`2024-04-${String(i).padStart(3, "0")}`, 8000)),
    );
    shell.seedFile(DATA_FILE, currentKey("N"), many);
    await loadTrainingData("N");
    const small = dataWith([participant("N")]);
    await saveTrainingData(small, "N");
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(cached("N")).toEqual(small);
    expect(storage.getItem(partialKey("N"))).toBeNull();
    expect(storage.getItem(cacheTimeKey("N"))).toBe(shell.fileValue(DATA_FILE, timeKey("N")));
  });
});

describe("appending a session", () => {
  it("saves the record first and returns the reloaded data", async () => {
    const data = dataWith([participant("A")], [session("p", "2024-01-01")]);
    await saveTrainingData(data, "A");
    const record = session("p", "2024-01-02");
    const result = await appendSession(data, record, "A");
    expect(result.sessions.map((s) => s.id)).toEqual([record.id, data.sessions[0]!.id]);
    expect(fileValue(currentKey("A"))!.sessions[0]!.id).toBe(record.id);
  });

  it("writes the file once per save, and a record added to known data crosses the bridge alone", async () => {
    const first = session("p", "2024-01-01");
    const data = dataWith([participant("W")], [first]);
    await saveTrainingData(data, "W");
    const previousTime = shell.fileValue(DATA_FILE, timeKey("W"));
    const writes = () => shell.callsOf("plugin:store|commit").length + shell.callsOf("plugin:store|save").length;
    expect(writes()).toBe(1);
    expect(shell.callsOf("plugin:store|set")).toEqual([]);

    const shown = await loadTrainingData("W");
    const record = session("p", "2024-01-02");
    // The run is saved a second after the first save (two saves within one millisecond
    // carry the same time).
    vi.useFakeTimers({ toFake: ["Date"], now: Date.now() + 1000 });
    const result = await appendSession(shown, record, "W").finally(() => vi.useRealTimers());
    expect(writes()).toBe(2);
    const commit = shell.callsOf("plugin:store|commit").at(-1)!.args as Record<string, unknown>;
    expect(commit.copy).toEqual([[currentKey("W"), backupKey("W")]]);
    expect(commit.prepend).toEqual([{ key: currentKey("W"), list: "sessions", value: record }]);
    expect(Object.keys(commit.set as object)).toEqual([timeKey("W")]);
    // The file holds what a whole save would have written.
    expect(result.sessions.map((s) => s.id)).toEqual([record.id, first.id]);
    expect(fileValue(currentKey("W"))).toEqual({ ...data, sessions: [record, first] });
    expect(fileValue(backupKey("W"))).toEqual(data);
    expect(shell.fileValue(DATA_FILE, timeKey("W"))).not.toBe(previousTime);
    expect(cached("W")!.sessions.map((s) => s.id)).toEqual([record.id, first.id]);
  });

  it("sends a whole value again when the file no longer holds what this page load knows", async () => {
    const data = dataWith([participant("V")], [session("p", "2024-01-01")]);
    await saveTrainingData(data, "V");
    const shown = await loadTrainingData("V");
    // written past this module
    await (await openStoreFile(DATA_FILE)).set(timeKey("V"), "2030-01-01T00:00:00.000Z");
    const record = session("p", "2024-01-02");
    await appendSession(shown, record, "V");
    const commit = shell.callsOf("plugin:store|commit").at(-1)!.args as Record<string, unknown>;
    expect(commit.prepend).toBeUndefined();
    expect((commit.set as Record<string, TrainingData>)[currentKey("V")]!.sessions[0]!.id).toBe(record.id);
  });

  it("writes nothing for a record already present", async () => {
    const record = session("p", "2024-01-02");
    const data = dataWith([participant("A")], [record]);
    await saveTrainingData(data, "A");
    const sets = shell.callsOf("plugin:store|set").length;
    expect((await appendSession(data, record, "A")).sessions).toHaveLength(1);
    expect(shell.callsOf("plugin:store|set")).toHaveLength(sets);
  });

  it("after a passing read failure tries one fresh read, then adds the record to the file's copy", async () => {
    // (An account of its own: the unreadable set lasts for the page load.)
    const older = session("p", "2023-12-01");
    const shown = dataWith([participant("Y")], [session("p", "2024-01-01")]);
    shell.seedFile(DATA_FILE, currentKey("Y"), { ...shown, sessions: [...shown.sessions, older] });
    const healed = shell.fail("plugin:store|get", "io error", currentKey("Y"));
    await loadTrainingData("Y"); // say the record upload's read, while the file was briefly unreadable
    healed();
    const record = session("p", "2024-01-02");
    // The caller's copy lacks a record that only the file holds: it must survive.
    const result = await appendSession(shown, record, "Y");
    const ids = [record.id, shown.sessions[0]!.id, older.id];
    expect(result.sessions.map((s) => s.id)).toEqual(ids);
    expect(fileValue(currentKey("Y"))!.sessions.map((s) => s.id)).toEqual(ids);
  });

  it("still refuses to save when the fresh read fails too", async () => {
    // (An account of its own: the unreadable set lasts for the page load.)
    const data = dataWith([participant("Z")]);
    shell.fail("plugin:store|get", "io error", currentKey("Z"));
    await loadTrainingData("Z");
    await expect(appendSession(data, session("p", "2024-01-02"), "Z")).rejects.toThrow(DATA_TEXTS.saveBlocked);
    expect(shell.callsOf("plugin:store|set")).toEqual([]);
    expect(shell.callsOf("plugin:store|get").filter((c) => (c.args as { key: string }).key === currentKey("Z"))).toHaveLength(2);
  });

  it("fails when the record cannot be read back", async () => {
    storage.failAllWrites = true;
    // The read-back fails after the save (the save itself never reads the save time).
    shell.fail("plugin:store|get", "io error", timeKey("A"));
    const data = dataWith([participant("A")]);
    await expect(appendSession(data, session("p", "2024-01-02"), "A")).rejects.toThrow(DATA_TEXTS.appendUnverified);
    expect(issues).toContain(DATA_TEXTS.appendUnverifiedIssue);
  });
});

describe("a data file that cannot be read", () => {
  const wayOuts: Array<string | undefined> = [];
  beforeEach(() => {
    wayOuts.length = 0;
    window.addEventListener(STORAGE_ISSUE_EVENT, (e) => wayOuts.push((e as CustomEvent<StorageIssue>).detail.wayOut));
  });

  it("keeps a finished run in the recovery copy, and the way out writes it into a fresh file", async () => {
    const subject = participant("A");
    const older = session(subject.id, "2024-01-01");
    storage.setItem(cacheKey("A"), JSON.stringify(dataWith([subject], [older])));
    shell.unreadableFiles.add(DATA_FILE);
    const shown = await loadTrainingData("A");
    const run = session(subject.id, "2024-01-02");

    await expect(appendSession(shown, run, "A")).rejects.toThrow(DATA_TEXTS.saveBlocked);
    const cached = JSON.parse(storage.getItem(cacheKey("A"))!) as TrainingData;
    expect(cached.sessions.map((s) => s.id)).toEqual([run.id, older.id]);
    // Every notice names the file and offers the way out.
    expect(issues).toEqual([DATA_TEXTS.fileUnreadable, DATA_TEXTS.fileUnreadable, DATA_TEXTS.saveBlockedIssue]);
    for (const text of issues) expect(text).toContain("lumora-data.json");
    expect(wayOuts).toEqual(["setAsideDataFile", "setAsideDataFile", "setAsideDataFile"]);
    expect(DATA_TEXTS.saveBlockedIssue).not.toContain("重启");

    const name = await setAsideDamagedDataFile(["A"]);
    expect(name).toBe("lumora-data.damaged-20240601-120000.json");
    expect(fileValue(currentKey("A"))!.sessions.map((s) => s.id)).toEqual([run.id, older.id]);
    expect(issues.at(-1)).toBe(DATA_TEXTS.setAsideDone(name));
    expect(wayOuts.at(-1)).toBeUndefined();
    // Saving goes on as usual.
    const next = session(subject.id, "2024-01-03");
    await appendSession(await loadTrainingData("A"), next, "A");
    expect(fileValue(currentKey("A"))!.sessions.map((s) => s.id)).toEqual([next.id, run.id, older.id]);
  });

  it("offers the way out for an account's value of the wrong shape: a copy is kept, that value takes the recovery copy, the rest stays", async () => {
    const subject = participant("B");
    const run = session(subject.id, "2024-01-02");
    storage.setItem(cacheKey("B"), JSON.stringify(dataWith([subject], [run])));
    const wrong = { sessions: 5, participants: "none" };
    shell.seedFile(DATA_FILE, currentKey("B"), wrong);
    shell.seedFile(DATA_FILE, currentKey("C"), dataWith([participant("C")]));
    await loadTrainingData("B");
    expect(wayOuts).toEqual(["setAsideDataFile"]);
    await expect(appendSession(await loadTrainingData("B"), session(subject.id, "2024-01-03"), "B")).rejects.toThrow(DATA_TEXTS.saveBlocked);
    expect(wayOuts.at(-1)).toBe("setAsideDataFile");

    const name = await setAsideDamagedDataFile(["B"]);
    expect(shell.fileValue(name, currentKey("B"))).toEqual(wrong);
    expect(fileValue(currentKey("B"))!.sessions).toHaveLength(2);
    expect(fileValue(currentKey("C"))!.participants).toHaveLength(1);
    expect(issues.at(-1)).toBe(DATA_TEXTS.setAsideDone(name));
    const next = session(subject.id, "2024-01-04");
    await appendSession(await loadTrainingData("B"), next, "B");
    expect(fileValue(currentKey("B"))!.sessions[0]!.id).toBe(next.id);
  });

  it("refuses the way out of a file that reads with every value usable, changing nothing", async () => {
    shell.seedFile(DATA_FILE, currentKey("C"), dataWith([participant("C")]));
    await loadTrainingData("C");
    await expect(setAsideDamagedDataFile(["C"])).rejects.toThrow("can be read");
    expect(issues.at(-1)).toBe(DATA_TEXTS.setAsideFailed);
    expect(fileValue(currentKey("C"))!.participants).toHaveLength(1);
  });
});

describe("runs that only a copy beside the file holds", () => {
  it("writes the runs and subjects that only the recovery copy holds into the file at the next load, once", async () => {
    const subject = participant("A");
    const kept = session(subject.id, "2024-01-01");
    shell.seedFile(DATA_FILE, currentKey("A"), dataWith([subject], [kept]));
    shell.seedFile(DATA_FILE, timeKey("A"), "2024-01-01T00:00:00.000Z");
    // The file refused these two (a full disk): only the recovery copy has them.
    const newer = participant("A");
    const refused = [session(newer.id, "2024-01-03"), session(subject.id, "2024-01-02")];
    storage.setItem(cacheKey("A"), JSON.stringify(dataWith([subject, newer], [...refused, kept])));

    const loaded = await loadTrainingData("A");
    const ids = [refused[0]!.id, refused[1]!.id, kept.id];
    expect(loaded.sessions.map((s) => s.id)).toEqual(ids);
    expect(fileValue(currentKey("A"))!.sessions.map((s) => s.id)).toEqual(ids);
    expect(fileValue(currentKey("A"))!.participants.map((p) => p.id)).toEqual([subject.id, newer.id]);
    expect(fileValue(backupKey("A"))!.sessions.map((s) => s.id)).toEqual([kept.id]);
    expect(issues).toEqual([DATA_TEXTS.cacheRunsRestored(2)]);

    useShell();
    shell.seedFile(DATA_FILE, currentKey("A"), fileValue(currentKey("A")));
    await loadTrainingData("A");
    expect(issues).toEqual([]);
  });

  it("brings back the runs of a file that saves went to when another program changed the data file", async () => {
    const subject = participant("A");
    const both = session(subject.id, "2024-01-01");
    const diverted = session(subject.id, "2024-01-02");
    shell.seedFile(DATA_FILE, currentKey("A"), dataWith([subject], [both]));
    shell.seedFile("lumora-data.kept-20240601-120000.json", currentKey("A"), dataWith([subject], [diverted, both]));
    shell.seedFile("lumora-data.kept-20240601-120000.json", "lastSavedAt:A", "x");

    expect(await restoreKeptRuns()).toBe(1);
    expect(fileValue(currentKey("A"))!.sessions.map((s) => s.id)).toEqual([diverted.id, both.id]);
    expect(issues.at(-1)).toBe(DATA_TEXTS.keptRunsRestored(1));
    // Never twice, and a kept file whose runs are all in is not read again.
    issues.length = 0;
    expect(await restoreKeptRuns()).toBe(0);
    storage.removeItem(KEPT_RESTORED_KEY);
    expect(await restoreKeptRuns()).toBe(0);
    expect(fileValue(currentKey("A"))!.sessions).toHaveLength(2);
    expect(issues).toEqual([]);
  });
});

describe("several accounts", () => {
  it("concatenates subjects in id order and sorts dated lists newest first", async () => {
    const a = dataWith([participant("A")], [session("x", "2024-01-01"), session("x", "2024-01-05")]);
    const b = {
      ...dataWith([participant("B")], [session("y", "2024-01-03")]),
      fullAssessmentDrafts: [{ updatedAt: "2024-01-01" }, { updatedAt: "2024-02-01" }],
    };
    shell.seedFile(DATA_FILE, currentKey("A"), a);
    shell.seedFile(DATA_FILE, currentKey("B"), b);
    const merged = await loadTrainingDataOfAccounts(["B", "A"]);
    expect(merged.participants.map((p) => p.accountId)).toEqual(["B", "A"]);
    expect(merged.sessions.map((s) => s.startedAt)).toEqual(["2024-01-05", "2024-01-03", "2024-01-01"]);
    expect(merged.fullAssessmentDrafts.map((d) => d.updatedAt)).toEqual(["2024-02-01", "2024-01-01"]);
  });
});

describe("participants", () => {
  it("creates a subject with trimmed name, optional birth date and default gender", () => {
    const p = createParticipant("  小红 ", "", null, "A");
    expect(p).toMatchObject({ accountId: "A", name: "小红", gender: "unspecified" });
    expect(p).not.toHaveProperty("birthDate");
    expect(p.createdAt).toBe(p.updatedAt);
    expect(createParticipant("x", "2015-06-01", "female", "A")).toMatchObject({ birthDate: "2015-06-01", gender: "female" });
  });

  it.each([
    ["2015-06-15", new Date(2024, 5, 15), 9],
    ["2015-06-16", new Date(2024, 5, 15), 8],
    ["2015-05-16", new Date(2024, 5, 15), 9],
    ["2016-02-29", new Date(2024, 1, 28), 7],
    ["", new Date(2024, 5, 15), null],
    ["unknown", new Date(2024, 5, 15), null],
  ])("age at %s on %s is %s", (birthDate, today, age) => {
    expect(ageFromBirthDate(birthDate, today)).toBe(age);
  });
});

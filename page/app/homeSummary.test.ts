import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionRecord } from "../shell/records";
import { FakeStorage } from "../shell/testing/fakeStorage";
import { emptyTrainingData, type Participant, type TrainingData } from "../shell/trainingData";
import { homeFigures } from "./homeFigures";
import { buildHomeSummary, entryOf, homeSummaryKey, readHomeSummary, summaryMatches, writeHomeSummary } from "./homeSummary";

const person = (id: string, archived = false): Participant => ({
  id,
  accountId: "A",
  name: id,
  gender: "female",
  notes: "",
  archived,
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
});

const record = (participantId: string, startedAt: string, error: number, task = "rhythm"): SessionRecord =>
  ({
    id: `${participantId}-${startedAt}`,
    participantId,
    task,
    protocolVersion: "rhythm-v2",
    startedAt,
    trials: [{ correct: true, inputSource: "screen", timingErrorMs: error }],
  }) as unknown as SessionRecord;

// Local noon on 16 December 2026; midnight is the start of "today".
const NOW = new Date(2026, 11, 16, 12, 0, 0);
const today = new Date(2026, 11, 16, 0, 0, 0).toISOString();
const yesterday = new Date(2026, 11, 15, 23, 59, 0).toISOString();

function data(): TrainingData {
  return {
    ...emptyTrainingData(),
    participants: [person("p1"), person("__proto__"), person("old", true)],
    sessions: [
      record("p1", today, -20),
      record("p1", yesterday, 40),
      record("__proto__", yesterday, 10),
      record("old", today, 5),
      record("p1", today, 0, "fullAssessment"),
    ],
  };
}

describe("home summary", () => {
  it("holds each active subject's home figures and today's records, any id a plain key", () => {
    const summary = buildHomeSummary(data(), ["A"], { A: "t1" }, NOW)!;
    const p1 = data().sessions.filter((r) => r.participantId === "p1" && r.task === "rhythm");
    expect(entryOf(summary.figures, "p1")).toEqual(homeFigures(p1));
    expect(entryOf(summary.figures, "__proto__")).toEqual(homeFigures([record("__proto__", yesterday, 10)]));
    expect(Object.getPrototypeOf(summary.figures)).toBe(Object.prototype);
    expect(entryOf(summary.figures, "old")).toBeUndefined();
    expect(entryOf(summary.today, "p1")!.map((r) => r.startedAt)).toEqual([today]);
    expect(entryOf(summary.today, "__proto__")).toEqual([]);
    expect(entryOf(summary.figures, "constructor")).toBeUndefined();
  });

  it("is only made from data that came from the data file", () => {
    expect(buildHomeSummary(data(), ["A", "B"], { A: "t1", B: undefined })).toBeNull();
    expect(buildHomeSummary(data(), ["A"], {})).toBeNull();
    expect(buildHomeSummary(data(), ["A", "B"], { A: "t1", B: null })?.savedAt).toEqual({ A: "t1", B: null });
  });

  it.each([
    ["the same accounts and save times", ["A", "B"], { A: "t1", B: null }, true],
    ["a newer save of one account", ["A", "B"], { A: "t2", B: null }, false],
    ["a first save of an account that had none", ["A", "B"], { A: "t1", B: "t1" }, false],
    ["another account added", ["A", "B", "C"], { A: "t1", B: null, C: null }, false],
    ["the accounts in another order", ["B", "A"], { A: "t1", B: null }, false],
    ["an account the file could not tell", ["A", "B"], { A: "t1" }, false],
  ])("matches the file only with %s", (_case, accounts, times, matches) => {
    const summary = buildHomeSummary(data(), ["A", "B"], { A: "t1", B: null }, NOW)!;
    expect(summaryMatches(summary, accounts, times)).toBe(matches);
  });

  describe("in local storage", () => {
    let storage: FakeStorage;
    beforeEach(() => {
      storage = new FakeStorage();
      vi.stubGlobal("localStorage", storage);
    });
    afterEach(() => vi.unstubAllGlobals());

    it("reads back what was written", () => {
      const summary = buildHomeSummary(data(), ["A"], { A: "t1" }, NOW)!;
      writeHomeSummary("A", summary);
      expect(readHomeSummary("A")).toEqual(JSON.parse(JSON.stringify(summary)));
      expect(readHomeSummary("B")).toBeNull();
    });

    it.each([
      ["unreadable text", "{"],
      ["not an object", "[]"],
      ["accounts not a list of ids", JSON.stringify({ accounts: [1], savedAt: {}, participants: [], figures: {}, today: {} })],
      ["a save time that is a number", JSON.stringify({ accounts: ["A"], savedAt: { A: 5 }, participants: [], figures: {}, today: {} })],
      ["a subject without an id", JSON.stringify({ accounts: ["A"], savedAt: { A: null }, participants: [{}], figures: {}, today: {} })],
      [
        "figures missing a number",
        JSON.stringify({ accounts: ["A"], savedAt: { A: null }, participants: [], figures: { p: { count: 1 } }, today: {} }),
      ],
      ["today's records not a list", JSON.stringify({ accounts: ["A"], savedAt: { A: null }, participants: [], figures: {}, today: { p: 1 } })],
    ])("is ignored when stored as %s", (_case, text) => {
      storage.data.set(homeSummaryKey("A"), text);
      expect(readHomeSummary("A")).toBeNull();
    });
  });
});

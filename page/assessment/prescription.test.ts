// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionRecord } from "../shell/records";
import { FakeStorage, installFakeStorage } from "../shell/testing/fakeStorage";
import type { AgeBand, AssessmentProfile, TimingType } from "./profile";
import {
  adjustPrescriptionItem,
  applySessionToPrescription,
  buildPrescription,
  predictedAccuracy,
  prescriptionDoneToday,
  prescriptionLabel,
  type PrescriptionItem,
  type TrainingPrescription,
} from "./prescription";
import {
  PRESCRIPTION_CHANGED_EVENT,
  PRESCRIPTION_STORAGE_KEY,
  loadPrescription,
  recordGameInPrescription,
  savePrescription,
} from "./prescriptionStore";

function profile(type: TimingType, band: AgeBand, errorsMs: number[], missRate = 0, meanMs = 0): AssessmentProfile {
  return { type, name: "", headline: "", meanMs, sdMs: 20, missRate, errorsMs, band, bandLabel: "", life: [] };
}

const CREATED = new Date("2026-05-04T09:00:00.000Z");
const steadyAdult = () => buildPrescription("p1", profile("steady", "adult", [-70, -10, 0, 20, 79]), CREATED);

/** A free-practice game with `correct` of 100 trials right. */
function game(fields: Partial<SessionRecord> & { correct?: number } = {}): SessionRecord {
  const { correct = 90, ...rest } = fields;
  return {
    id: "g1",
    participantId: "p1",
    task: "rhythmSoccer",
    protocolVersion: "rhythm-soccer-v1",
    startedAt: "2026-05-04T10:00:00.000Z",
    endedAt: "2026-05-04T10:01:00.000Z",
    durationSeconds: 60,
    mode: "practice",
    bpm: 72,
    startLevel: 3,
    trials: Array.from({ length: 100 }, (_, i) => ({
      id: `t${i}`,
      expectedAtMs: i * 1000,
      tapAtMs: i * 1000,
      timingErrorMs: 0,
      correct: i < correct,
      reactionTimeMs: 0,
      answeredAt: "",
      inputSource: "screen",
    })),
    ...rest,
  };
}

describe("buildPrescription", () => {
  it("gives an adult steady profile within 80 ms level 3, 72 BPM, 60 s and the steady games", () => {
    const p = steadyAdult();
    expect(p).toMatchObject({ participantId: "p1", type: "steady", createdAt: CREATED.toISOString() });
    expect(p.basis).toEqual({ medianMs: 0, sdMs: 20, missRate: 0, band: "adult", predicted: 100 });
    expect(p.items.map((i) => [i.task, i.bpm, i.level, i.seconds])).toEqual([
      ["rhythmSoccer", 72, 3, 60],
      ["rhythmPaintball", 72, 3, 60],
      ["rhythmBasketball", 72, 3, 60],
    ]);
    expect(p.items[0]?.why).toBe("提速后保持稳准");
  });

  it("never goes below 48 BPM: a senior who is lost gets 48 and 30 s, also after a low prediction", () => {
    const p = buildPrescription("p1", profile("lost", "senior", [300, -400, 20], 40));
    expect(p.basis.predicted).toBeLessThan(50);
    expect(p.items.map((i) => [i.task, i.bpm, i.seconds])).toEqual([
      ["rhythmFruit", 48, 30],
      ["rhythm", 48, 30],
      ["rhythmDrum", 48, 30],
    ]);
  });

  it("gives an unsteady child predicted at 40 level 1 and max(54, 60) − 6 = 54 BPM, 45 s", () => {
    // 4 of 10 errors within every window, no misses: 40 % at each level.
    const p = buildPrescription("p1", profile("unsteady", "child", [0, 10, 20, 30, 200, 210, 220, 230, 240, 250]));
    expect(p.basis.predicted).toBe(40);
    expect(p.items.map((i) => [i.task, i.bpm, i.level, i.seconds])).toEqual([
      ["rhythm", 54, 1, 45],
      ["rhythmDrum", 54, 1, 45],
      ["rhythmCannon", 54, 1, 45],
    ]);
  });

  it.each([
    ["rush teen", profile("rush", "teen", [-100, -100, -100, -100]), 66, 2, 60],
    ["drag senior at 60 %", profile("drag", "senior", [60, 60, 60, 200, 200], 0), 60, 1, 45],
    ["no counted errors", profile("steady", "adult", []), 66, 1, 60],
  ])("%s", (_, prof, bpm, level, seconds) => {
    const item = buildPrescription("p1", prof).items[0];
    expect([item?.bpm, item?.level, item?.seconds]).toEqual([bpm, level, seconds]);
  });

  it("predicts accuracy from errors within the window and the miss rate", () => {
    expect(predictedAccuracy({ errorsMs: [0, 50, 100, 150], missRate: 20 }, 110)).toBe(60);
    expect(predictedAccuracy({ errorsMs: [-80, 80.5], missRate: 0 }, 80)).toBe(50);
    expect(predictedAccuracy({ errorsMs: [], missRate: 0 }, 150)).toBe(0);
  });
});

describe("adjustPrescriptionItem", () => {
  const item = (level: 1 | 2 | 3, bpm: number): PrescriptionItem => ({ task: "rhythm", bpm, level, seconds: 60, why: "w" });
  const now = new Date("2026-05-05T08:00:00.000Z");

  it.each([
    [2, 60, 85, 3, 60],
    [3, 60, 90, 3, 66],
    [3, 120, 88, 3, 120],
    [3, 117, 99, 3, 120],
    [2, 60, 69.6, 1, 60],
    [1, 60, 10, 1, 54],
    [1, 50, 0, 1, 48],
    [2, 60, 70, 2, 60],
    [2, 60, 84.9, 2, 60],
  ] as const)("level %i at %i BPM after %d %% → level %i at %i BPM", (level, bpm, accuracy, newLevel, newBpm) => {
    const adjusted = adjustPrescriptionItem(item(level, bpm), accuracy, now);
    expect([adjusted.level, adjusted.bpm]).toEqual([newLevel, newBpm]);
    expect(adjusted.adjustedAt).toBe(now.toISOString());
    expect(adjusted.lastAccuracy).toBe(Math.round(accuracy));
  });
});

describe("applySessionToPrescription", () => {
  const now = new Date("2026-05-04T10:05:00.000Z");

  it("adjusts the first matching item by the game's accuracy", () => {
    const updated = applySessionToPrescription(steadyAdult(), game({ correct: 88 }), now);
    expect(updated?.items[0]).toMatchObject({ bpm: 78, level: 3, lastAccuracy: 88, adjustedAt: now.toISOString() });
    expect(updated?.items.slice(1)).toEqual(steadyAdult().items.slice(1));
  });

  it("reads a missing start level as level 2", () => {
    const p = buildPrescription("p1", profile("rush", "adult", [-100, -100, -100, -100]), CREATED);
    const updated = applySessionToPrescription(p, game({ task: "rhythmDrum", bpm: 66, startLevel: undefined, correct: 50 }), now);
    expect(updated?.items[1]).toMatchObject({ level: 1, lastAccuracy: 50 });
  });

  it.each<[string, Partial<SessionRecord> & { correct?: number }]>([
    ["another tempo", { bpm: 66 }],
    ["another start level", { startLevel: 2 }],
    ["no tempo", { bpm: undefined }],
    ["another participant", { participantId: "p2" }],
    ["a level run", { rhythmLevel: 4 }],
    ["a start before the prescription", { startedAt: "2026-05-04T08:59:59.999Z" }],
    ["an unreadable start", { startedAt: "yesterday" }],
    ["no trials", { trials: [] }],
    ["another game", { task: "rhythm" }],
  ])("changes nothing for a game with %s", (_, fields) => {
    expect(applySessionToPrescription(steadyAdult(), game(fields), now)).toBeNull();
  });

  it("never counts an assessment (task rhythm, assessment protocol) for a rhythm item", () => {
    const p = buildPrescription("p1", profile("rush", "adult", [-100, -100, -100, -100]), CREATED);
    const assessment = game({ task: "rhythm", protocolVersion: "rhythm-assessment-v1", mode: "assessment", bpm: 66, startLevel: undefined });
    expect(applySessionToPrescription(p, { ...assessment, startLevel: 2 }, now)).toBeNull();
    expect(prescriptionDoneToday(p, [assessment], now)).toEqual([false, false, false]);
  });
});

describe("prescriptionDoneToday", () => {
  beforeEach(() => {
    vi.stubEnv("TZ", "Asia/Shanghai");
  });
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it("marks items whose task was played today and after the prescription was made", () => {
    const p = { ...steadyAdult(), createdAt: "2026-05-03T12:00:00.000Z" };
    const now = new Date(2026, 4, 4, 15, 0);
    const midnight = new Date(2026, 4, 4, 0, 0).getTime();
    const games = [
      game({ task: "rhythmSoccer", startedAt: new Date(midnight).toISOString() }),
      game({ task: "rhythmPaintball", startedAt: new Date(midnight - 1).toISOString() }),
      game({ task: "rhythmBasketball", startedAt: new Date(midnight + 3600_000).toISOString(), bpm: 30, rhythmLevel: 2 }),
    ];
    expect(prescriptionDoneToday(p, games, now)).toEqual([true, false, true]);
  });

  it("does not count a game of today that started before a prescription made today", () => {
    const now = new Date(2026, 4, 4, 20, 0);
    const p = { ...steadyAdult(), createdAt: new Date(2026, 4, 4, 12, 0).toISOString() };
    const before = game({ startedAt: new Date(2026, 4, 4, 11, 59).toISOString() });
    const after = game({ startedAt: new Date(2026, 4, 4, 12, 0).toISOString() });
    expect(prescriptionDoneToday(p, [before], now)).toEqual([false, false, false]);
    expect(prescriptionDoneToday(p, [before, after], now)).toEqual([true, false, false]);
  });
});

describe("prescriptionLabel", () => {
  const p = (medianMs: number): TrainingPrescription => ({ ...steadyAdult(), basis: { ...steadyAdult().basis, medianMs } });
  const item: PrescriptionItem = { task: "rhythm", bpm: 60, level: 2, seconds: 45, why: "先求不乱" };

  it.each([
    [p(-35), item, "训练处方：先求不乱 · 评估多数提前 35 毫秒 · 判定 ±110 毫秒 · 60 BPM"],
    [p(48), { ...item, level: 3 as const }, "训练处方：先求不乱 · 评估多数晚 48 毫秒 · 判定 ±80 毫秒 · 60 BPM"],
    [p(0), { ...item, level: 1 as const, lastAccuracy: 76, adjustedAt: "2026-05-05T08:00:00.000Z" }, "训练处方：先求不乱 · 判定 ±150 毫秒 · 60 BPM · 上次 76%"],
    [p(0), { ...item, level: 7 as unknown as 3 }, "训练处方：先求不乱 · 判定 ±80 毫秒 · 60 BPM"],
    [null, item, "训练处方：先求不乱"],
  ])("%#: %s", (prescription, it_, expected) => {
    expect(prescriptionLabel(prescription, it_)).toBe(expected);
  });
});

describe("prescription storage", () => {
  let storage: FakeStorage;
  beforeEach(() => {
    storage = installFakeStorage(new FakeStorage());
  });

  const stored = () => JSON.parse(storage.data.get(PRESCRIPTION_STORAGE_KEY) ?? "null") as Record<string, unknown>;

  it("stores one prescription per participant, replaces the earlier one and announces each write", () => {
    const listener = vi.fn();
    window.addEventListener(PRESCRIPTION_CHANGED_EVENT, listener);
    const first = steadyAdult();
    const other = buildPrescription("p2", profile("lost", "child", [10]), CREATED);
    savePrescription(first);
    savePrescription(other);
    const replaced = { ...first, type: "rush" as const };
    savePrescription(replaced);
    window.removeEventListener(PRESCRIPTION_CHANGED_EVENT, listener);
    expect(listener).toHaveBeenCalledTimes(3);
    expect(loadPrescription("p1")).toEqual(replaced);
    expect(loadPrescription("p2")).toEqual(other);
    expect(Object.keys(stored())).toEqual(["p1", "p2"]);
  });

  it.each([
    ["unreadable JSON", "{not json"],
    ["a list", "[]"],
    ["a text entry", JSON.stringify({ p1: "x" })],
    ["items of another length", JSON.stringify({ p1: { ...steadyAdult(), items: steadyAdult().items.slice(0, 2) } })],
    ["a level out of range", JSON.stringify({ p1: { ...steadyAdult(), items: steadyAdult().items.map((i) => ({ ...i, level: 4 })) } })],
    ["a text tempo", JSON.stringify({ p1: { ...steadyAdult(), items: steadyAdult().items.map((i) => ({ ...i, bpm: "72" })) } })],
    ["an unknown type", JSON.stringify({ p1: { ...steadyAdult(), type: "fast" } })],
    ["no basis", JSON.stringify({ p1: { ...steadyAdult(), basis: null } })],
    ["an unreadable creation time", JSON.stringify({ p1: { ...steadyAdult(), createdAt: "soon" } })],
    ["another participant's prescription", JSON.stringify({ p1: { ...steadyAdult(), participantId: "p2" } })],
  ])("reads %s as no prescription", (_, text) => {
    storage.data.set(PRESCRIPTION_STORAGE_KEY, text);
    expect(loadPrescription("p1")).toBeNull();
  });

  it("keeps a malformed entry from hiding the others", () => {
    storage.data.set(PRESCRIPTION_STORAGE_KEY, JSON.stringify({ p0: { items: 3 }, p1: steadyAdult() }));
    expect(loadPrescription("p0")).toBeNull();
    expect(loadPrescription("p1")).toEqual(steadyAdult());
  });

  it("treats keys such as __proto__ and toString as plain participant ids", () => {
    expect(loadPrescription("toString")).toBeNull();
    expect(loadPrescription("__proto__")).toBeNull();
    const odd = buildPrescription("__proto__", profile("steady", "adult", [0]), CREATED);
    savePrescription(odd);
    savePrescription(steadyAdult());
    expect(loadPrescription("__proto__")).toEqual(odd);
    expect(Object.keys(stored())).toEqual(["__proto__", "p1"]);
    expect(({} as Record<string, unknown>).participantId).toBeUndefined();
  });

  it("ignores storage failures", () => {
    storage.failAllWrites = true;
    expect(() => savePrescription(steadyAdult())).not.toThrow();
    storage.failAllReads = true;
    expect(loadPrescription("p1")).toBeNull();
  });

  it("applies a saved game to the stored prescription and stores the result", () => {
    savePrescription(steadyAdult());
    const now = new Date("2026-05-04T10:05:00.000Z");
    expect(recordGameInPrescription(game({ correct: 60 }), now)?.items[0]).toMatchObject({ level: 2, lastAccuracy: 60 });
    expect(loadPrescription("p1")?.items[0]).toMatchObject({ level: 2, bpm: 72, lastAccuracy: 60 });
    expect(recordGameInPrescription(game({ participantId: "nobody" }), now)).toBeNull();
  });
});

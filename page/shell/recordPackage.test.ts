import { describe, expect, it } from "vitest";
import {
  buildRecordPackage,
  checkRecordPackage,
  normalizeUploadPhone,
  PACKAGE_TEXTS,
  type RecordPackage,
} from "./recordPackage";
import type { BeatTrial, SessionRecord } from "./records";
import type { Participant } from "./trainingData";

const now = new Date("2024-06-01T10:00:00.000Z");

const subject: Participant = {
  id: "subject-1",
  accountId: "acc-1",
  name: " 小明 ",
  birthDate: "2015-03-04",
  gender: "male",
  notes: "",
  archived: false,
  createdAt: "2024-01-01T00:00:00.000Z",
  updatedAt: "2024-01-01T00:00:00.000Z",
};

const trial = (timingErrorMs: number, inputSource = "screen"): BeatTrial => ({
  id: "t",
  expectedAtMs: 0,
  tapAtMs: timingErrorMs,
  timingErrorMs,
  correct: true,
  reactionTimeMs: Math.abs(timingErrorMs),
  answeredAt: "2024-05-01T08:00:01.000Z",
  inputSource,
});

function rec(id: string, extra: Partial<SessionRecord> = {}): SessionRecord {
  return {
    id,
    participantId: "subject-1",
    task: "rhythmDrum",
    protocolVersion: "rhythm-drum-v1",
    startedAt: "2024-05-01T08:00:00.000Z",
    endedAt: "2024-05-01T08:01:00.000Z",
    durationSeconds: 60,
    trials: [trial(-20), trial(20)],
    mode: "practice",
    recordKind: "participant",
    ...extra,
  };
}

describe("phone for the service", () => {
  it.each([
    ["138 0013-8000", "13800138000"],
    ["(138)00138000", "13800138000"],
    ["+8613800138000", "13800138000"],
    ["008613800138000", "13800138000"],
    ["8613800138000", "13800138000"],
    [13800138000, "13800138000"],
  ])("sends %j as %s", (phone, sent) => {
    expect(normalizeUploadPhone(phone)).toBe(sent);
  });

  it.each([[undefined], [null], ["11234567890"], ["12345678901"], ["1380013800"], [{ phone: "13800138000" }]])(
    "refuses %j",
    (phone) => {
      expect(() => normalizeUploadPhone(phone)).toThrow(PACKAGE_TEXTS.noPhone);
    },
  );
});

describe("building a package", () => {
  it("lays out the package, its records and metrics in the fixed key order", () => {
    const pkg = buildRecordPackage(subject, "13800138000", [rec("r1")], "0.159.0", now);
    expect(Object.keys(pkg)).toEqual(["schema", "version", "exportedAt", "sourceProduct", "sourceVersion", "person", "participant", "records"]);
    expect(pkg).toMatchObject({
      schema: "lumora.training-records",
      version: 2,
      exportedAt: "2024-06-01T10:00:00.000Z",
      sourceProduct: "rhythm",
      sourceVersion: "0.159.0",
      person: { phone: "13800138000", name: "小明", birthYear: 2015, sex: "male" },
      participant: { localId: "subject-1", displayName: "小明" },
    });
    expect(Object.keys(pkg.person)).toEqual(["phone", "name", "birthYear", "sex"]);
    const record = pkg.records[0]!;
    expect(Object.keys(record)).toEqual(["localId", "startedAt", "endedAt", "dataSource", "task", "conditions", "metrics", "notes"]);
    expect(record).toMatchObject({
      localId: "r1",
      dataSource: "measured",
      task: { id: "rhythmDrum", name: "节奏训练 · 节奏鼓阵" },
      conditions: { mode: "practice", durationSeconds: 60, protocolVersion: "rhythm-drum-v1" },
      notes: null,
    });
    expect(record.metrics.map((m) => m.key)).toEqual([
      "completed",
      "correct",
      "accuracy",
      "medianReactionTime",
      "timingSdMs",
      "meanTimingError",
      "congruentAccuracy",
      "incongruentAccuracy",
    ]);
    expect(Object.keys(record.metrics[0]!)).toEqual(["key", "label", "value", "unit"]);
    expect(record.metrics.find((m) => m.key === "timingSdMs")).toEqual({ key: "timingSdMs", label: "节拍误差标准差", value: 28, unit: "ms" });
  });

  it("sends unknown metrics under their own name, and booleans too", () => {
    const colour = rec("c1", { task: "rhythmColor", trials: [], colorConfig: { task: "sync" } });
    const metrics = buildRecordPackage(subject, "13800138000", [colour], "0.159.0", now).records[0]!.metrics;
    expect(metrics.find((m) => m.key === "goCount")).toEqual({ key: "goCount", label: "goCount", value: 0, unit: null });
    expect(metrics.find((m) => m.key === "passed")).toEqual({ key: "passed", label: "passed", value: false, unit: null });
  });

  it("sends a subject without birth date or gender with nulls and keeps only its own rhythm records", () => {
    const bare = { ...subject, birthDate: undefined, gender: "unspecified" as const };
    const pkg = buildRecordPackage(
      bare,
      "13800138000",
      [rec("r1"), rec("other", { participantId: "x" }), rec("quick", { recordKind: "quickExperience" }), rec("stroop", { task: "stroop" })],
      "0.159.0",
      now,
    );
    expect(pkg.person).toMatchObject({ birthYear: null, sex: null });
    expect(pkg.records.map((r) => r.localId)).toEqual(["r1"]);
  });
});

describe("package limits", () => {
  const valid = () => JSON.parse(JSON.stringify(buildRecordPackage(subject, "13800138000", [rec("r1")], "0.159.0", now))) as RecordPackage;
  const deep = (levels: number): unknown => (levels === 0 ? 1 : { x: deep(levels - 1) });

  it("accepts a valid package and trims its texts", () => {
    const pkg = valid();
    pkg.person.name = "  小明  ";
    expect(checkRecordPackage(pkg, now).person.name).toBe("小明");
  });

  it.each<[string, (p: RecordPackage) => void, string]>([
    ["2001 records", (p) => (p.records = Array.from({ length: 2001 }, (_, i) => ({ ...p.records[0]!, localId: `r${i}` }))), PACKAGE_TEXTS.tooManyRecords],
    ["101 metrics", (p) => (p.records[0]!.metrics = Array.from({ length: 101 }, (_, i) => ({ key: `m${i}`, label: "l", value: 1, unit: null }))), PACKAGE_TEXTS.tooManyMetrics],
    ["a repeated metric key", (p) => p.records[0]!.metrics.push({ ...p.records[0]!.metrics[0]! }), PACKAGE_TEXTS.badMetricKey],
    ["a metric key of 101 characters", (p) => (p.records[0]!.metrics[0]!.key = "k".repeat(101)), PACKAGE_TEXTS.badMetricKey],
    ["a label of 161 characters", (p) => (p.records[0]!.metrics[0]!.label = "l".repeat(161)), PACKAGE_TEXTS.badMetricLabel],
    ["a unit of 81 characters", (p) => (p.records[0]!.metrics[0]!.unit = "u".repeat(81)), PACKAGE_TEXTS.badMetricUnit],
    ["a metric text of 3001 characters", (p) => (p.records[0]!.metrics[0]!.value = "v".repeat(3001)), PACKAGE_TEXTS.badMetricValue],
    ["a metric value that is a list", (p) => ((p.records[0]!.metrics[0] as { value: unknown }).value = [1]), PACKAGE_TEXTS.badMetricValue],
    ["conditions over 24576 bytes", (p) => (p.records[0]!.conditions.mode = "模".repeat(8200)), PACKAGE_TEXTS.conditionsTooLarge],
    ["a package over 5 MiB", (p) => (p.records = Array.from({ length: 60 }, (_, i) => ({ ...p.records[0]!, localId: `r${i}`, metrics: Array.from({ length: 30 }, (_, k) => ({ key: `m${k}`, label: "l", value: "v".repeat(2999), unit: null })) }))), PACKAGE_TEXTS.packageTooLarge],
    ["over 150000 values", (p) => (p.records = Array.from({ length: 1500 }, (_, i) => ({ ...p.records[0]!, localId: `r${i}`, metrics: Array.from({ length: 20 }, (_, k) => ({ key: `m${k}`, label: "l", value: k, unit: null })) }))), PACKAGE_TEXTS.tooManyValues],
    ["objects nested 13 levels deep", (p) => ((p.records[0]!.conditions as Record<string, unknown>).deep = deep(10)), PACKAGE_TEXTS.tooDeep],
    ["a text of 100001 characters", (p) => (p.participant.displayName = "x".repeat(100_001)), PACKAGE_TEXTS.textTooLong],
    ["a number that is not finite", (p) => (p.records[0]!.metrics[0]!.value = Number.POSITIVE_INFINITY), PACKAGE_TEXTS.notFinite],
    ["a date object", (p) => ((p as unknown as Record<string, unknown>).extra = new Date()), PACKAGE_TEXTS.notPlain],
    ["a key named __proto__", (p) => Object.defineProperty(p.records[0]!.conditions, "__proto__", { value: 1, enumerable: true }), PACKAGE_TEXTS.forbiddenKey],
    ["a key named constructor", (p) => Object.defineProperty(p.person, "constructor", { value: "x", enumerable: true }), PACKAGE_TEXTS.forbiddenKey],
    ["a local id of 161 characters", (p) => (p.records[0]!.localId = "i".repeat(161)), PACKAGE_TEXTS.idTooLong],
    ["a participant id of 161 characters", (p) => (p.participant.localId = "i".repeat(161)), PACKAGE_TEXTS.idTooLong],
    ["a task name of 241 characters", (p) => (p.records[0]!.task.name = "n".repeat(241)), PACKAGE_TEXTS.taskNameTooLong],
    ["a blank text", (p) => (p.participant.displayName = "   "), PACKAGE_TEXTS.blankText],
    ["a control character", (p) => (p.person.name = "小\u0007明"), PACKAGE_TEXTS.controlCharacter],
    ["a time without zone", (p) => (p.records[0]!.startedAt = "2024-05-01T08:00:00"), PACKAGE_TEXTS.badTime],
    ["a time with four fraction digits", (p) => (p.records[0]!.startedAt = "2024-05-01T08:00:00.1234Z"), PACKAGE_TEXTS.badTime],
    ["February 30", (p) => (p.records[0]!.startedAt = "2024-02-30T08:00:00Z"), PACKAGE_TEXTS.badTime],
    ["a bad export time", (p) => (p.exportedAt = "yesterday"), PACKAGE_TEXTS.badTime],
    ["an end before the start", (p) => (p.records[0]!.endedAt = "2024-05-01T07:59:59.999Z"), PACKAGE_TEXTS.endedBeforeStarted],
    ["a landline phone", (p) => (p.person.phone = "02188888888"), PACKAGE_TEXTS.badPhone],
    ["a birth year before 1900", (p) => (p.person.birthYear = 1899), PACKAGE_TEXTS.badBirthYear],
    ["a birth year in the future", (p) => (p.person.birthYear = 2025), PACKAGE_TEXTS.badBirthYear],
    ["a fractional birth year", (p) => (p.person.birthYear = 2000.5), PACKAGE_TEXTS.badBirthYear],
    ["two different records under one id", (p) => p.records.push({ ...p.records[0]!, notes: null, dataSource: "measured", endedAt: "2024-05-01T08:02:00.000Z" }), PACKAGE_TEXTS.conflictingRecords],
  ])("refuses %s", (_name, breakIt, text) => {
    const pkg = valid();
    breakIt(pkg);
    expect(() => checkRecordPackage(pkg, now)).toThrow(text);
  });

  it.each<[string, (p: RecordPackage) => void]>([
    ["a time with an offset", (p) => (p.records[0]!.startedAt = "2024-05-01T16:00:00+08:00")],
    ["null times", (p) => ((p.records[0]!.startedAt = null), (p.records[0]!.endedAt = null))],
    ["the same record twice with keys in another order", (p) => p.records.push(Object.fromEntries(Object.entries(p.records[0]!).reverse()) as RecordPackage["records"][number])],
    ["objects nested exactly 12 levels deep", (p) => ((p.records[0]!.conditions as Record<string, unknown>).deep = deep(9))],
    ["a birth year this year", (p) => (p.person.birthYear = 2024)],
  ])("accepts %s", (_name, change) => {
    const pkg = valid();
    change(pkg);
    expect(() => checkRecordPackage(pkg, now)).not.toThrow();
  });
});

import { describe, expect, it } from "vitest";
import { buildAssessmentRecord, isAssessmentRecord } from "./record";
import {
  ASSESSMENT_BEAT_MS,
  expectedAssessmentBeats,
  largestRemainderPercents,
  matchesAssessmentProtocol,
  summarizeAssessment,
  type AssessmentRawResult,
  type AssessmentTap,
} from "./scoring";

const BEATS = expectedAssessmentBeats();
const beat = (k: number) => BEATS[k] as number;

function raw(taps: AssessmentTap[], fields: Partial<AssessmentRawResult> = {}): AssessmentRawResult {
  return {
    bpm: 54,
    durationSeconds: 60,
    targetWindowMs: 100,
    targetCount: 54,
    elapsedMs: 60000,
    status: "completed",
    inputMode: "keyboard",
    taps,
    expectedAtMs: expectedAssessmentBeats(),
    ...fields,
  };
}
const key = (atMs: number): AssessmentTap => ({ atMs, source: "keyboard" });
const onEveryBeat = () => BEATS.map(key);

describe("expected beats and protocol", () => {
  it("puts 54 beats in the middle of their 1111.11 ms slots", () => {
    expect(BEATS).toHaveLength(54);
    expect(beat(0)).toBeCloseTo(555.56, 2);
    expect(beat(1)).toBeCloseTo(1666.67, 2);
    expect(beat(53)).toBeCloseTo(59444.44, 2);
  });

  it.each([
    ["the protocol", {}, true],
    ["another tempo", { bpm: 60 }, false],
    ["53 expected beats", { expectedAtMs: BEATS.slice(1) }, false],
    ["a beat moved by 1e-6 ms", { expectedAtMs: BEATS.map((t, i) => (i === 5 ? t + 1e-6 : t)) }, false],
    ["a beat moved within 1e-7 ms", { expectedAtMs: BEATS.map((t, i) => (i === 5 ? t + 5e-8 : t)) }, true],
    ["a text beat", { expectedAtMs: BEATS.map((t, i) => (i === 5 ? String(t) : t)) }, false],
  ])("%s → %s", (_, fields, expected) => {
    expect(matchesAssessmentProtocol(raw([], fields as Partial<AssessmentRawResult>))).toBe(expected);
  });

  it("refuses values that are no raw result", () => {
    for (const value of [null, undefined, 54, "x", []]) expect(matchesAssessmentProtocol(value)).toBe(false);
  });
});

describe("summarizeAssessment", () => {
  it("scores one exact tap per beat as 54 hits with rates 0 / 0 / 100", () => {
    const s = summarizeAssessment(raw(onEveryBeat()));
    expect(s).toMatchObject({
      targetCount: 54,
      matchedCount: 54,
      hitCount: 54,
      missedCount: 0,
      extraCount: 0,
      exactCount: 54,
      hitRate: 100,
      earlyRate: 0,
      lateRate: 0,
      exactRate: 100,
      validTiming: true,
      completed: true,
    });
    expect(s.trials.every((t) => t.timingErrorMs === 0 && t.correct && t.answeredAt === "")).toBe(true);
  });

  it("matches the nearer of two taps in a slot and numbers the other as an extra tap", () => {
    const s = summarizeAssessment(raw([key(beat(10) + 20), key(beat(10) + 5)]));
    const slot = s.trials.filter((t) => t.expectedAtMs === beat(10));
    expect(slot.map((t) => [t.id, t.tapAtMs - beat(10), t.correct, t.extraTap])).toEqual([
      ["assessment-beat-10", 5, true, undefined],
      ["assessment-extra-10-0", 20, false, true],
    ]);
    expect(slot[1]?.reactionTimeMs).toBeCloseTo(20, 6);
    expect(s).toMatchObject({ matchedCount: 1, extraCount: 1, missedCount: 53, lateCount: 1, hitRate: 2 });
  });

  it("numbers extra taps by their distance to the beat and lists trials by tap time", () => {
    const s = summarizeAssessment(raw([key(beat(3) + 60), key(beat(3) + 30), key(beat(3) - 45)]));
    expect(s.trials.filter((t) => t.expectedAtMs === beat(3)).map((t) => t.id)).toEqual([
      "assessment-extra-3-0",
      "assessment-beat-3",
      "assessment-extra-3-1",
    ]);
  });

  it("gives a tap at 1111.2 ms to slot 1, 555.5 ms early", () => {
    const s = summarizeAssessment(raw([key(1111.2)]));
    const matched = s.trials.find((t) => t.inputSource !== "none");
    expect(matched?.id).toBe("assessment-beat-1");
    expect(matched?.timingErrorMs).toBeCloseTo(-555.47, 2);
    expect(matched?.correct).toBe(false);
    expect(s.earlyCount).toBe(1);
  });

  it("treats a slot boundary as the start of the next slot and a tap near 60 s as the last beat's", () => {
    const s = summarizeAssessment(raw([key(ASSESSMENT_BEAT_MS * 2), key(59999.9)]));
    expect(s.trials.filter((t) => t.inputSource !== "none").map((t) => t.id)).toEqual([
      "assessment-beat-2",
      "assessment-beat-53",
    ]);
  });

  it("settles 27 targets of a run interrupted at 30 s, drops later taps and gives no rates", () => {
    const s = summarizeAssessment(
      raw([...onEveryBeat().slice(0, 26), key(30500), key(beat(30))], { status: "interrupted", elapsedMs: 30000 }),
    );
    expect(s).toMatchObject({
      completed: false,
      targetCount: 27,
      matchedCount: 26,
      missedCount: 1,
      extraCount: 0,
      hitRate: null,
      earlyRate: null,
      lateRate: null,
      exactRate: null,
    });
    expect(s.trials).toHaveLength(27);
    const missed = s.trials[26];
    expect(missed).toMatchObject({ id: "assessment-beat-26", inputSource: "none", correct: false, timingErrorMs: 0, reactionTimeMs: 0 });
    expect(missed?.tapAtMs).toBe(beat(26));
  });

  it("drops a tap whose slot has not passed when the run stopped", () => {
    // 2,000 ms: slot 0 has passed, slot 1 (1111–2222 ms) has not.
    const s = summarizeAssessment(raw([key(beat(0)), key(beat(1))], { status: "interrupted", elapsedMs: 2000 }));
    expect(s).toMatchObject({ targetCount: 1, matchedCount: 1, extraCount: 0 });
  });

  it.each([
    ["latency 250 ms", { latencyMs: 250 }, false],
    ["latency 249.9 ms", { latencyMs: 249.9 }, true],
    ["a negative latency", { latencyMs: -1 }, false],
    ["an interrupted connection", { latencyMs: 20, connectionInterrupted: true }, false],
    ["no latency", {}, true],
  ])("a wrist tap with %s: timing valid %s", (_, fields, valid) => {
    const taps = onEveryBeat().map((t, i) => (i === 7 ? { ...t, source: "wrist" as const, ...fields } : t));
    const s = summarizeAssessment(raw(taps, { inputMode: "wrist" }));
    expect(s.validTiming).toBe(valid);
    expect(s.hitRate).toBe(valid ? 100 : null);
    expect(s.matchedCount).toBe(54);
  });

  it("counts taps only from known inputs, at real times inside the run", () => {
    const taps = [
      key(beat(0)),
      { atMs: beat(1), source: "mouse" },
      { atMs: Number.NaN, source: "screen" },
      { atMs: -1, source: "screen" },
      { atMs: 60000, source: "screen" },
      null,
    ] as unknown as AssessmentTap[];
    expect(summarizeAssessment(raw(taps))).toMatchObject({ matchedCount: 1, extraCount: 0, validTiming: true });
  });

  it("invalidates timing, not counts, when the expected times are not the protocol's", () => {
    const s = summarizeAssessment(raw(onEveryBeat(), { expectedAtMs: [] }));
    expect(s).toMatchObject({ validTiming: false, completed: true, matchedCount: 54, hitRate: null });
  });

  it.each([
    ["1 early, 1 late, 1 exact", [-10, 10, 0], [34, 33, 33]],
    ["2 early, 1 late", [-10, -20, 30], [67, 33, 0]],
    ["1 early, 2 late", [-10, 20, 30], [33, 67, 0]],
  ])("rates of %s add up to 100", (_, errors, rates) => {
    const s = summarizeAssessment(raw(errors.map((e, k) => key(beat(k) + e))));
    expect([s.earlyRate, s.lateRate, s.exactRate]).toEqual(rates);
  });

  it("has no rates for a conclusive run without a matched tap", () => {
    const s = summarizeAssessment(raw([]));
    expect(s).toMatchObject({ hitRate: 0, earlyRate: null, missedCount: 54 });
  });

  it("clamps the elapsed time and needs both the status and the full time to be completed", () => {
    expect(summarizeAssessment(raw([], { elapsedMs: 75000 })).completed).toBe(true);
    expect(summarizeAssessment(raw([], { elapsedMs: 59999 })).completed).toBe(false);
    expect(summarizeAssessment(raw([], { status: "interrupted" })).completed).toBe(false);
    const broken = summarizeAssessment(raw([key(100)], { elapsedMs: Number.NaN, status: "interrupted" }));
    expect(broken).toMatchObject({ targetCount: 0, matchedCount: 0, validTiming: false, trials: [] });
  });
});

describe("largestRemainderPercents", () => {
  it.each([
    [[1, 1, 1], [34, 33, 33]],
    [[1, 1, 0], [50, 50, 0]],
    [[2, 2, 3], [29, 28, 43]],
    [[0, 0, 0], [0, 0, 0]],
    [[5, 0, 0], [100, 0, 0]],
  ])("%j → %j", (counts, expected) => {
    expect(largestRemainderPercents(counts)).toEqual(expected);
  });
});

describe("buildAssessmentRecord", () => {
  const start = "2026-03-01T08:00:00.000Z";

  it("builds the record with its protocol fields, answered times and encoded id", () => {
    const result = buildAssessmentRecord("a/b c", raw([key(beat(0) + 12)]), start);
    if (!result.ok) throw new Error(result.error);
    const record = result.record;
    expect(record).toMatchObject({
      id: `rhythm-assessment-a%2Fb%20c-${Date.parse(start)}`,
      participantId: "a/b c",
      task: "rhythm",
      protocolVersion: "rhythm-assessment-v1",
      mode: "assessment",
      bpm: 54,
      configuredDurationSeconds: 60,
      timingToleranceMs: 100,
      startedAt: start,
      endedAt: "2026-03-01T08:01:00.000Z",
      durationSeconds: 60,
    });
    expect(record.trials).toHaveLength(54);
    expect(record.trials[0]?.answeredAt).toBe(new Date(Date.parse(start) + beat(0) + 12).toISOString());
    expect(record.trials[1]?.answeredAt).toBe(new Date(Date.parse(start) + beat(1)).toISOString());
    expect(isAssessmentRecord(record)).toBe(true);
    expect(JSON.parse(JSON.stringify(record))).toEqual(record);
  });

  it("stores a run that claims completion at 59,999 ms as interrupted, with only the taps that count", () => {
    const taps = [key(500), key(59999.5), { atMs: 700, source: "pen" }] as AssessmentTap[];
    const result = buildAssessmentRecord("p1", raw(taps, { elapsedMs: 59999 }), start, "2026-03-01T08:01:05.000Z");
    if (!result.ok) throw new Error(result.error);
    const stored = result.record.rhythmAssessment;
    expect(stored.status).toBe("interrupted");
    expect(stored.elapsedMs).toBe(59999);
    expect(stored.taps).toEqual([key(500)]);
    expect(result.record.endedAt).toBe("2026-03-01T08:01:05.000Z");
    expect(result.record.durationSeconds).toBe(59.999);
    expect(taps).toHaveLength(3); // the given result is not changed
  });

  it("clamps a non-finite elapsed time to 0", () => {
    const result = buildAssessmentRecord("p1", raw([], { elapsedMs: Number.POSITIVE_INFINITY }), start);
    expect(result.ok && result.record.rhythmAssessment).toMatchObject({ elapsedMs: 0, status: "interrupted" });
  });

  it("fails with its message when the start time does not parse", () => {
    expect(buildAssessmentRecord("p1", raw([]), "not a time")).toEqual({ ok: false, error: "节拍评估开始时间无效" });
  });
});

describe("isAssessmentRecord", () => {
  const built = buildAssessmentRecord("p1", raw(onEveryBeat()), "2026-03-01T08:00:00.000Z");
  const record = built.ok ? built.record : null;

  it.each([
    ["a training record's protocol", { protocolVersion: "rhythm-v2" }],
    ["another mode", { mode: "practice" }],
    ["no id", { id: 5 }],
    ["a negative duration", { durationSeconds: -1 }],
    ["no trials", { trials: null }],
    ["another tempo in the raw result", { rhythmAssessment: { ...record?.rhythmAssessment, bpm: 60 } }],
    ["an unknown status", { rhythmAssessment: { ...record?.rhythmAssessment, status: "done" } }],
    ["an unknown input", { rhythmAssessment: { ...record?.rhythmAssessment, inputMode: "voice" } }],
    ["no taps", { rhythmAssessment: { ...record?.rhythmAssessment, taps: undefined } }],
  ])("refuses a record with %s", (_, change) => {
    expect(isAssessmentRecord(record)).toBe(true);
    expect(isAssessmentRecord({ ...record, ...change })).toBe(false);
  });

  it("refuses values that are not records", () => {
    for (const value of [null, "record", [], {}]) expect(isAssessmentRecord(value)).toBe(false);
  });
});

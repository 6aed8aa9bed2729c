import { describe, expect, it } from "vitest";
import { gradeOf, runStars, sameKindSeries, summarizeRun, unifiedScore } from "./figures";
import { resultNextStep, resultParameterLine, resultStatusLine } from "./labels";
import { beatRecord, colorRecord, errorsWithMedian } from "./fixtures";

const NOW = new Date("2026-03-10T12:00:00.000Z");

describe("comparisons with earlier runs of the same kind", () => {
  it("a first beat-game run: dash, its own average and best, run 1", () => {
    const record = beatRecord({ errors: errorsWithMedian(40) });
    const s = summarizeRun(record, [], NOW);
    expect(s.runNumber).toBe(1);
    expect(s.points).toHaveLength(1);
    expect(s.firstComparison).toEqual({ value: "—", label: "比第一次进步" });
    expect(s.summaryTiles.map((t) => t.value)).toEqual(["—", "40 毫秒", "40 毫秒"]);
    expect(s.comparison).toEqual({ label: "中位误差", value: "40 毫秒", good: true });
    expect(s.newBest).toBe(false);
  });

  it("median errors 80 then 60: down 25 % and more accurate than last time", () => {
    const first = beatRecord({ errors: errorsWithMedian(80), startedAt: "2026-03-01T10:00:00.000Z" });
    const now = beatRecord({ errors: errorsWithMedian(60), startedAt: "2026-03-10T10:00:00.000Z" });
    const s = summarizeRun(now, [first, now], NOW);
    expect(s.runNumber).toBe(2);
    expect(s.firstComparison).toEqual({ value: "↓ 25%", label: "比第一次更准", good: true });
    expect(s.comparison).toEqual({ label: "中位误差", value: "60 毫秒", delta: "比上次更准 20 毫秒", good: true });
    expect(s.summaryTiles[2]!.value).toBe("60 毫秒");
    expect(s.summaryTiles[1]!.value).toBe("70 毫秒");
  });

  it("a worse median: up arrow, larger error, bad style", () => {
    const first = beatRecord({ errors: errorsWithMedian(40), startedAt: "2026-03-01T10:00:00.000Z" });
    const now = beatRecord({ errors: errorsWithMedian(50), startedAt: "2026-03-10T10:00:00.000Z" });
    const s = summarizeRun(now, [first], NOW);
    expect(s.firstComparison).toEqual({ value: "↑ 25%", label: "比第一次误差大", good: false });
    expect(s.comparison!.delta).toBe("比上次误差大 10 毫秒");
    expect(s.comparison!.good).toBe(false);
  });

  it("two colour runs 60 % then 75 %: plus 15 against the first and the last", () => {
    const first = colorRecord(20, 12, "2026-03-01T10:00:00.000Z");
    const now = colorRecord(20, 15, "2026-03-10T10:00:00.000Z");
    const s = summarizeRun(now, [first, now], NOW);
    expect(s.headline).toBe(75);
    expect(s.firstComparison).toEqual({ value: "+15%", label: "比第一次", good: true });
    expect(s.comparison).toEqual({ label: "比上次", value: "+15%", good: true });
    expect(s.newBest).toBe(true);
    expect(s.summaryTiles.map((t) => t.value)).toEqual(["+15%", "68%", "75%"]);
  });

  it("a run without a tapped trial has no comparison line and no distribution", () => {
    const earlier = beatRecord({ errors: errorsWithMedian(40), startedAt: "2026-03-01T10:00:00.000Z" });
    const record = beatRecord({ errors: [null, null, null] });
    const s = summarizeRun(record, [earlier], NOW);
    expect(s.comparison).toBeUndefined();
    expect(s.distribution).toBeUndefined();
    expect(s.points).toHaveLength(1);
    expect(s.firstComparison.value).toBe("—");
  });

  it("the series keeps the level, or free practice at the same tempo and difficulty", () => {
    const record = beatRecord({ bpm: 60, startLevel: 2 });
    const others = [
      beatRecord({ bpm: 60, startLevel: 2, startedAt: "2026-03-01T10:00:00.000Z" }),
      beatRecord({ bpm: 66, startLevel: 2, startedAt: "2026-03-02T10:00:00.000Z" }),
      beatRecord({ bpm: 60, startLevel: 3, startedAt: "2026-03-03T10:00:00.000Z" }),
      beatRecord({ bpm: 60, startLevel: 2, rhythmLevel: 2, startedAt: "2026-03-04T10:00:00.000Z" }),
      beatRecord({ task: "rhythmFruit", bpm: 60, startLevel: 2, startedAt: "2026-03-05T10:00:00.000Z" }),
      beatRecord({ bpm: 60, startLevel: 2, startedAt: "2026-03-06T10:00:00.000Z", extra: { protocolVersion: "rhythm-assessment-v1" } }),
    ];
    expect(sameKindSeries(record, others)).toHaveLength(2);
    const level = beatRecord({ rhythmLevel: 2, bpm: 99 });
    expect(sameKindSeries(level, others)).toHaveLength(2);
  });

  it("numbers a run among every run of its game, and knows a run that is the first at its settings", () => {
    const first = beatRecord({ task: "rhythmBasketball", bpm: 60, startedAt: "2026-03-01T10:00:00.000Z" });
    const second = beatRecord({ task: "rhythmBasketball", bpm: 80, startedAt: "2026-03-02T10:00:00.000Z" });
    const other = beatRecord({ task: "rhythmSoccer", bpm: 80, startedAt: "2026-03-01T11:00:00.000Z" });
    expect(summarizeRun(second, [first, other], NOW)).toMatchObject({ runNumber: 2, firstAtTheseSettings: true });
    expect(summarizeRun(first, [first, other], NOW)).toMatchObject({ runNumber: 1, firstAtTheseSettings: false });
    const third = beatRecord({ task: "rhythmBasketball", bpm: 80, startedAt: "2026-03-03T10:00:00.000Z" });
    expect(summarizeRun(third, [first, second, other], NOW)).toMatchObject({ runNumber: 3, firstAtTheseSettings: false });
  });

  it("the distribution splits timed beats by the window that makes a tap correct, as the accuracy and the combo do", () => {
    // level 2: correct within 110 ms; late taps of 56 and 97 ms keep the combo and are on time
    const record = beatRecord({ errors: [-120, -150, 56, 97, 0, -60, 130, 140, null] });
    const d = summarizeRun(record, [], NOW).distribution!;
    expect(d).toEqual({ windowMs: 110, early: 25, good: 50, late: 25, note: "平均 晚 12 毫秒 · 漏拍 1" });
    const correct = record.trials!.filter((t) => (t as { correct: boolean }).correct).length;
    expect(d.good).toBe(Math.round((correct / 8) * 100));
    expect(summarizeRun(beatRecord({ errors: [-100, 100, 0], startLevel: 1 }), [], NOW).distribution).toMatchObject({
      windowMs: 150,
      early: 0,
      good: 100,
      late: 0,
      note: "平均 正好",
    });
    expect(summarizeRun(beatRecord({ errors: [-100, 60, 0], startLevel: 3 }), [], NOW).distribution).toMatchObject({ windowMs: 80, early: 33, good: 67, late: 0 });
  });

  it("tiles of a beat run: swing, perfect beats within the window, longest combo", () => {
    const record = beatRecord({ errors: [-20, 20, 200, 0, 10], startLevel: 3 });
    expect(summarizeRun(record, [], NOW).tiles.map((t) => t.value)).toEqual(["±90", "4", "2"]);
    expect(summarizeRun(beatRecord({ errors: [5, null] }), [], NOW).tiles[0]!.value).toBe("—");
  });

  it("drive runs compare coins with the last run", () => {
    const drive = (coins: number, at: string) =>
      ({ ...beatRecord({ startedAt: at }), task: "rhythmDrive", coins, collisions: 2, trials: [] }) as never;
    const s = summarizeRun(drive(7, "2026-03-10T10:00:00.000Z"), [drive(9, "2026-03-09T10:00:00.000Z")], NOW);
    expect(s.comparison).toEqual({ label: "上次", value: "9 枚", delta: "少 2 枚", good: false });
    expect(s.firstComparison.value).toBe("-2 枚");
    expect(s.tiles.map((t) => t.value)).toEqual(["60 秒", "0%", "2 / 3"]);
  });

  it("the practice streak counts days ending today", () => {
    const days = ["2026-03-08T10:00:00.000Z", "2026-03-09T10:00:00.000Z"].map((at) => beatRecord({ startedAt: at }));
    expect(summarizeRun(beatRecord({ startedAt: "2026-03-10T09:00:00.000Z" }), days, NOW).streak).toBe(3);
    expect(summarizeRun(days[1]!, days, NOW).streak).toBe(0);
  });
});

describe("unified score and grade", () => {
  it.each([
    // errors, accuracy, stability, total
    [[0, 0, 0, 0], 100, undefined, 100],
    [[-20, 20], 100, 100, 100],
    [[-200, 200], 0, 20, 10],
  ])("errors %j: precision %s, stability %s, total %s", (errors, precision, stability, total) => {
    const score = unifiedScore(beatRecord({ errors, correct: errors.map((e) => Math.abs(e) < 100) }));
    expect(score.axes).toEqual({ precision, speed: undefined, stability });
    expect(score.total).toBe(total);
  });

  it("stability of a spread of 100 ms is 60, total is the weighted mean with one decimal", () => {
    // errors −100, 0, 100: sd 100 → stability 100 − 60/120 × 80 = 60; accuracy 67
    const record = beatRecord({ errors: [-100, 0, 100], correct: [false, true, true] });
    const score = unifiedScore(record);
    expect(score.axes.stability).toBe(60);
    expect(score.total).toBe(63.5);
    expect(score.grade).toBe("C");
  });

  it("drive and colour records have no stability", () => {
    expect(unifiedScore(colorRecord(10, 9, "2026-03-10T10:00:00.000Z")).axes.stability).toBeUndefined();
  });

  it.each([
    [90, "S", "卓越"],
    [89.9, "A", "优秀"],
    [80, "A", "优秀"],
    [65, "B", "良好"],
    [50, "C", "合格"],
    [49.9, "D", "待提升"],
    [undefined, "D", "数据不足"],
  ])("total %s → %s %s", (total, grade, label) => {
    expect(gradeOf(total)).toEqual({ grade, label });
  });
});

describe("stars, status line and the next step", () => {
  it("stars only for beat and two-hand games, never for assessments", () => {
    expect(runStars(beatRecord({ errors: [0, 0, 0] }))).toBe(3);
    expect(runStars(beatRecord({ task: "rhythmDual", errors: [0, 0, 500] }))).toBe(1);
    expect(runStars(colorRecord(4, 4, "2026-03-10T10:00:00.000Z"))).toBeNull();
    expect(runStars(beatRecord({ extra: { protocolVersion: "rhythm-assessment-v1" } }))).toBeNull();
  });

  it.each([
    [3, [0, 0, 0], "第 3 关 · 过关", "下一关 · 第 4 关"],
    [10, [0, 0, 0], "第 10 关 · 全部通关", null],
    [4, [500, 500, 0], "第 4 关 · 再挑战一次", null],
  ])("level %s: %s", (level, errors, status, next) => {
    const record = beatRecord({ task: "rhythmFruit", rhythmLevel: level, errors });
    expect(resultStatusLine(record)).toBe(status);
    expect(resultNextStep(record, false)?.label ?? null).toBe(next);
    if (next) expect(resultNextStep(record, false)).toMatchObject({ kind: "level", task: "rhythmFruit", level: level + 1 });
    expect(resultNextStep(record, true)).toBeNull();
  });

  it("a colour challenge that was not passed: try again, no next level", () => {
    const record = colorRecord(20, 5, "2026-03-10T10:00:00.000Z", { colorConfig: { level: 3, play: "challenge", task: "sync" } });
    expect(resultStatusLine(record)).toBe("第 3 关 · 再练一次");
    expect(resultNextStep(record, false)).toBeNull();
  });

  it.each([
    [3, "第 3 关 · 闯关通过", { kind: "colorLevel", level: 4, label: "进入第 4 关" }],
    [10, "第 10 关 · 全部关卡完成", null],
  ])("a passed colour challenge at level %s", (level, status, next) => {
    const record = colorRecord(20, 18, "2026-03-10T10:00:00.000Z", { colorConfig: { level, play: "challenge", task: "sync" } });
    expect(resultStatusLine(record)).toBe(status);
    expect(resultNextStep(record, false)).toEqual(next);
  });

  it("free practice has no status line; guided two-hand and drive lines", () => {
    expect(resultStatusLine(beatRecord())).toBe("");
    const guided = beatRecord({ task: "rhythmDual", bpm: 72, extra: { protocolVersion: "rhythm-dual-v4", durationSeconds: 41.6 } });
    expect(resultStatusLine(guided)).toBe("只统计你练习的部分");
    expect(resultParameterLine(guided)).toBe("分段练习 · 实际 42 秒 · 72 BPM");
    const drive = { ...beatRecord(), task: "rhythmDrive", endReason: "collisions", driveConfig: { task: "rhythm" }, durationSeconds: 33.4 } as never;
    expect(resultStatusLine(drive)).toBe("累计 3 次碰撞，本轮结束");
    expect(resultParameterLine(drive)).toBe("按拍换道 · 33 秒");
    expect(resultParameterLine(beatRecord({ extra: { configuredDurationSeconds: 0, durationSeconds: 47.6 } }))).toBe("不限时 · 实际 48 秒 · 60 BPM");
  });
});

describe("trend geometry", () => {
  it("scale, points, grid, best point and the last label", async () => {
    const { trendGeometry, sparkPoints, LIST_SPARK, SHARE_SPARK } = await import("./trend");
    // min 40, max 60: pad 3.6 → lo 36, step ceil(27.6 / 3) = 10, hi 66
    const g = trendGeometry([60, 40, 50], false);
    expect([g.lo, g.step, g.hi]).toEqual([36, 10, 66]);
    expect(g.xs).toEqual([70, 520, 970]);
    expect(g.ys[1]).toBeCloseTo(380 - (4 / 30) * 340, 9);
    expect(g.grid.map((l) => l.value)).toEqual([66, 56, 46, 36]);
    expect(g.best).toBe(1);
    expect(g.label).toEqual({ x: 890, y: Math.max(4, g.ys[2]! - 62) });
    expect(g.axis).toEqual([0, 1, 2]);
    expect(trendGeometry([60, 40, 50], true).best).toBe(0);
    // equal values: no best point; lo never below 0
    const flat = trendGeometry([1, 1], true);
    expect(flat.best).toBeNull();
    expect(flat.lo).toBe(0);
    expect(sparkPoints([5], SHARE_SPARK)).toEqual([]);
    expect(sparkPoints([3, 3], LIST_SPARK)).toEqual([{ x: 2, y: 32 }, { x: 118, y: 32 }]);
    expect(sparkPoints([0, 10], SHARE_SPARK)).toEqual([{ x: 10, y: 146 }, { x: 630, y: 14 }]);
  });
});

describe("figures from one pass over the trials", () => {
  it("accuracy and timed errors agree with the record summary", async () => {
    const { absErrorsOf, accuracyOf, trialStats } = await import("./figures");
    const { summarizeRecord } = await import("../../shell/records");
    const withExtra = beatRecord({ task: "rhythmDual", errors: [10, -30, null, 200] });
    (withExtra.trials[1] as { extraTap?: boolean }).extraTap = true;
    for (const record of [beatRecord({ errors: [0, 120, null, -5] }), withExtra, beatRecord({ errors: [] })]) {
      expect(accuracyOf(record)).toBe(summarizeRecord(record).accuracy);
    }
    expect(trialStats(withExtra)).toEqual({ all: 4, correct: 2, inputs: 3, timed: 2 });
    expect(absErrorsOf(withExtra)).toEqual([10, 200]);
  });
});

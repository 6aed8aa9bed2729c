// Local dates and weeks are those of a fixed time zone (China, no clock changes).
process.env.TZ = "Asia/Shanghai";
import { describe, expect, it } from "vitest";
import type { SessionRecord } from "../../shell/records";
import { beatRecord, colorRecord } from "../result/fixtures";
import { badgesOf, newBadges } from "./badges";
import { boardPosition, defaultGameAndLevel, rankBoard, recordsBySubject, weekPeriod, type BoardEntry, type RankSubject } from "./boards";
import { currentStreak, dayNumbersOf, liveStreak, longestStreak, startOfLocalWeek } from "./dates";
import { filterSubjects, parseBirthDate, ageOn } from "./members";
import { medianErrorOf, perGameSummary, stageComparison, trainingOverview } from "./overview";

// Wednesday 11 March 2026, 15:00 local time.
const NOW = new Date("2026-03-11T15:00:00+08:00");
const at = (local: string) => new Date(`${local}+08:00`).toISOString();

describe("local dates and weeks", () => {
  it.each([
    ["2026-03-15T23:30:00", "2026-03-09T00:00:00"], // Sunday 23:30 still belongs to the week of Monday the 9th
    ["2026-03-16T00:00:00", "2026-03-16T00:00:00"], // Monday 00:00 starts the next week
    ["2026-03-16T07:59:00", "2026-03-16T00:00:00"], // still Sunday in UTC, Monday here
    ["2026-03-09T00:00:00", "2026-03-09T00:00:00"],
  ])("%s is in the week of %s", (time, monday) => {
    expect(startOfLocalWeek(at(time)).getTime()).toBe(new Date(`${monday}+08:00`).getTime());
  });

  it("streaks: current, live (until yesterday) and longest", () => {
    const days = dayNumbersOf([at("2026-03-01T10:00:00"), at("2026-03-02T23:59:00"), at("2026-03-03T00:01:00"), at("2026-03-09T09:00:00"), at("2026-03-10T20:00:00")]);
    expect(currentStreak(days, NOW)).toBe(0);
    expect(liveStreak(days, NOW)).toBe(2);
    expect(longestStreak(days)).toBe(3);
    const withToday = new Set([...days, ...dayNumbersOf([at("2026-03-11T08:00:00")])]);
    expect(currentStreak(withToday, NOW)).toBe(3);
  });

  it.each([
    [new Date("2026-04-01T12:00:00+08:00"), "3月30日–4月5日"],
    [new Date("2026-03-11T12:00:00+08:00"), "3月9日–15日"],
    [new Date("2026-03-15T23:30:00+08:00"), "3月9日–15日"],
  ])("week period of %s is %s", (now, period) => {
    expect(weekPeriod(now)).toBe(period);
  });
});

describe("overview and stage comparison", () => {
  it("overview leaves assessments out and counts the last seven days from 00:00 six days ago", () => {
    const records = [
      beatRecord({ startedAt: at("2026-03-05T00:00:00") }),
      beatRecord({ startedAt: at("2026-03-04T23:59:00") }),
      beatRecord({ startedAt: at("2026-03-11T09:00:00"), extra: { durationSeconds: 90 } }),
      beatRecord({ startedAt: at("2026-03-11T10:00:00"), extra: { protocolVersion: "rhythm-assessment-v1" } }),
    ];
    expect(trainingOverview(records, NOW)).toEqual({
      total: 3,
      days: 3,
      lastSevenDays: 2,
      minutes: 4,
      streak: 1,
      firstStartedAt: at("2026-03-04T23:59:00"),
    });
  });

  it("two records on 3 and 5 March give two days; a third week switches to weeks", () => {
    const two = [beatRecord({ startedAt: at("2026-03-03T10:00:00") }), beatRecord({ startedAt: at("2026-03-05T10:00:00") })];
    const byDay = stageComparison(two);
    expect(byDay.unit).toBe("天");
    expect(byDay.groups.map((g) => g.label)).toEqual(["3/3", "3/5"]);
    const three = [...two, beatRecord({ startedAt: at("2026-03-10T10:00:00") }), beatRecord({ startedAt: at("2026-02-24T10:00:00") })];
    const byWeek = stageComparison(three);
    expect(byWeek.unit).toBe("周");
    expect(byWeek.groups.map((g) => [g.label, g.count])).toEqual([["2/23 周", 1], ["3/2 周", 2], ["3/9 周", 1]]);
  });

  it("one day gives one point per run; drive, colour and assessments stay out", () => {
    const records = [
      beatRecord({ startedAt: at("2026-03-03T10:00:00"), errors: [10, 30, -50, null] }),
      beatRecord({ startedAt: at("2026-03-03T11:00:00"), task: "rhythmDual" }),
      colorRecord(4, 2, at("2026-03-04T10:00:00")),
      beatRecord({ startedAt: at("2026-03-05T10:00:00"), extra: { protocolVersion: "rhythm-assessment-v1" } }),
    ];
    const s = stageComparison(records);
    expect(s.unit).toBe("次");
    expect(s.groups.map((g) => [g.label, g.accuracy, medianErrorOf(g)])).toEqual([["第 1 次", 75, 30], ["第 2 次", 100, 10]]);
  });

  it("per game: latest, best, last twelve values, newest game first", () => {
    const records = [
      ...Array.from({ length: 14 }, (_, i) => beatRecord({ startedAt: at(`2026-02-${String(i + 1).padStart(2, "0")}T10:00:00`), errors: i === 3 ? [0, 0, 500] : [0, 0, 0] })),
      colorRecord(4, 3, at("2026-03-01T10:00:00")),
      beatRecord({ task: "rhythmEnglish", startedAt: at("2026-03-02T10:00:00") }),
    ];
    const rows = perGameSummary(records);
    expect(rows.map((r) => [r.task, r.count, r.latest, r.best, r.unit])).toEqual([
      ["rhythmColor", 1, 75, 75, "%"],
      ["rhythm", 14, 100, 100, "%"],
    ]);
    expect(rows[1]!.recent).toHaveLength(12);
  });
});

describe("badges", () => {
  it("each badge from the records, recomputed; new badges are only those the record completed", () => {
    const days = ["2026-03-09T10:00:00", "2026-03-10T10:00:00"].map((d) => beatRecord({ startedAt: at(d), errors: [0, 0, 0] }));
    const today = beatRecord({ startedAt: at("2026-03-11T10:00:00"), errors: [0, 0, 500] });
    const earned = (records: SessionRecord[]) => badgesOf(records, NOW).filter((b) => b.earned).map((b) => b.badge.id);
    expect(earned(days)).toEqual(["first", "star3"]);
    expect(earned([...days, today])).toEqual(["first", "streak3", "star3"]);
    expect(newBadges(today, [...days, today], NOW).map((b) => b.name)).toEqual(["连练 3 天"]);
    const level10 = beatRecord({ task: "rhythmDrum", rhythmLevel: 10, errors: [0, 0, 500], startedAt: at("2026-03-01T10:00:00") });
    expect(earned([level10])).toEqual(["first", "clear10"]);
    const assessment = beatRecord({ extra: { protocolVersion: "rhythm-assessment-v1" } });
    expect(earned([assessment])).toEqual(["assess"]);
    const taps = beatRecord({ errors: [...Array.from({ length: 999 }, () => 500), null] }); // 999 taps, one missed beat
    expect(earned([taps])).not.toContain("taps1000");
    expect(earned([taps, beatRecord({ errors: [0] })])).toContain("taps1000");
  });
});

describe("leaderboards", () => {
  const subjects: RankSubject[] = [
    { id: "a", name: "张三", age: 8 },
    { id: "b", name: "李四", age: 8 },
    { id: "c", name: "王五", age: 12 },
    { id: "d", name: "阿强", age: null },
  ];
  const run = (participantId: string, when: string, errors: (number | null)[], extra: Partial<SessionRecord> = {}) =>
    beatRecord({ participantId, startedAt: at(when), errors, task: "rhythm", rhythmLevel: 3, ...{ extra } });

  it("same best accuracy: lower timing deviation first, then Chinese collation of names", () => {
    const records = [
      run("a", "2026-03-10T10:00:00", [0, 10, 20, 500]), // 75 %, sd small
      run("b", "2026-03-10T10:00:00", [0, 10, 20, 500]),
      run("c", "2026-03-10T10:00:00", [-60, 60, 0, 500]), // 75 %, larger sd
      run("d", "2026-03-09T00:00:00", [0, 0, 0, 0]),
      run("a", "2026-03-08T23:59:00", [0, 0, 0, 0]), // last week: not counted
    ];
    const by = recordsBySubject(records);
    const all = rankBoard({ board: "all", game: "rhythm", level: 3, band: "7-9" }, by, subjects, NOW);
    expect(all.map((e) => [e.subject.name, e.value])).toEqual([["阿强", 100], ["李四", 75], ["张三", 75], ["王五", 75]]);
    expect(all[3]!.tie).toBeGreaterThan(all[2]!.tie!);
    const age = rankBoard({ board: "age", game: "rhythm", level: 3, band: "7-9" }, by, subjects, NOW);
    expect(age.map((e) => e.subject.id)).toEqual(["b", "a"]);
    expect(rankBoard({ board: "all", game: "rhythm", level: 4, band: "7-9" }, by, subjects, NOW)).toEqual([]);
  });

  it("progress: mean of this week's minus last week's mean per game and level", () => {
    const records = [
      run("a", "2026-03-03T10:00:00", [0, 500]), // 50
      run("a", "2026-03-10T10:00:00", [0, 0]), // 100
      run("a", "2026-03-11T10:00:00", [0, 0, 0, 500]), // 75 → mean 87.5 − 50 = 37.5
      beatRecord({ participantId: "a", startedAt: at("2026-03-04T10:00:00"), bpm: 60, errors: [0, 0] }),
      beatRecord({ participantId: "a", startedAt: at("2026-03-10T10:00:00"), bpm: 60, errors: [0, 500] }), // −50
      beatRecord({ participantId: "b", startedAt: at("2026-03-10T10:00:00"), errors: [0, 0] }), // this week only
    ];
    const ranking = rankBoard({ board: "progress", game: "rhythm", level: 1, band: "7-9" }, recordsBySubject(records), subjects, NOW);
    expect(ranking.map((e) => [e.subject.id, e.value])).toEqual([["a", -6]]);
  });

  it("streak board counts until yesterday when there is nothing today", () => {
    const records = [run("a", "2026-03-09T10:00:00", [0]), run("a", "2026-03-10T10:00:00", [0]), run("b", "2026-03-11T08:00:00", [0])];
    const ranking = rankBoard({ board: "streak", game: "rhythm", level: 1, band: "7-9" }, recordsBySubject(records), subjects, NOW);
    expect(ranking.map((e) => [e.subject.id, e.value])).toEqual([["a", 2], ["b", 1]]);
  });

  const entries = (values: number[]): BoardEntry[] =>
    values.map((value, i) => ({ subject: { id: `s${i + 1}`, name: `n${i + 1}`, age: null }, value }));

  it.each([
    // values, subject, place, gap, goal
    [[90, 80, 80], "s3", 3, 1, "超过第 2 名"],
    [[90, 85, 80], "s3", 3, 5, "超过第 2 名"],
    [[90, 85], "s1", 1, 0, ""],
  ])("gap and goal %#", (values, id, place, gap, goal) => {
    expect(boardPosition(entries(values), id)).toMatchObject({ place, gap, goal });
  });

  it("place 25 at 70 % behind place 20 at 76 % has a gap of 6", () => {
    const values = [...Array.from({ length: 19 }, (_, i) => 99 - i), 76, 75, 74, 73, 72, 70];
    expect(boardPosition(entries(values), "s25")).toMatchObject({ place: 25, gap: 6, goal: "进前 20" });
    expect(boardPosition(entries(values), "nobody")).toBeNull();
  });

  it("the default game and level come from the latest level-play record", () => {
    expect(defaultGameAndLevel([])).toEqual({ game: "rhythmContinue", level: 1 });
    const records = [
      beatRecord({ task: "rhythmDrum", rhythmLevel: 4, startedAt: at("2026-03-10T10:00:00") }),
      beatRecord({ task: "rhythmFruit", rhythmLevel: 2, startedAt: at("2026-03-09T10:00:00") }),
      beatRecord({ task: "rhythmFruit", startedAt: at("2026-03-11T10:00:00") }),
    ];
    expect(defaultGameAndLevel(records)).toEqual({ game: "rhythmDrum", level: 4 });
  });
});

describe("members", () => {
  it.each([
    ["", "", "", { ok: true, value: null }],
    ["2020", "2", "29", { ok: true, value: "2020-02-29" }],
    ["2023", "2", "29", { ok: false }],
    ["2026", "3", "12", { ok: false }], // tomorrow
    ["2026", "3", "11", { ok: true, value: "2026-03-11" }],
    ["1899", "12", "31", { ok: false }],
    ["1900", "1", "1", { ok: true, value: "1900-01-01" }],
    ["202", "1", "1", { ok: false }],
    ["2020", "13", "1", { ok: false }],
    ["2020", "", "1", { ok: false }],
  ])("%s-%s-%s → %j", (y, m, d, result) => {
    expect(parseBirthDate(y, m, d, NOW)).toEqual(result);
  });

  it("age in whole years of 365.25 days; search by name (any case) or birth date", () => {
    expect(ageOn("2018-03-11", NOW)).toBe(8);
    expect(ageOn("2018-03-12", NOW)).toBe(7);
    const list = [{ name: "Amy", birthDate: "2018-03-11" }, { name: "小明", birthDate: undefined }];
    expect(filterSubjects(list, " amy ").map((s) => s.name)).toEqual(["Amy"]);
    expect(filterSubjects(list, "2018-03").map((s) => s.name)).toEqual(["Amy"]);
    expect(filterSubjects(list, "")).toHaveLength(2);
  });
});

describe("median of the stage groups", () => {
  it("agrees with sorting on random and edge lists", async () => {
    const { median } = await import("./overview");
    const { roundedMedian } = await import("../../shell/stats");
    let seed = 3;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const lists = [[], [5], [2, 1], [3, 3, 3, 3], [1, 2, 3, 4, 100], [0.5, 1.5], ...Array.from({ length: 40 }, (_, n) => Array.from({ length: n + 1 }, () => Math.round(random() * 50)))];
    for (const list of lists) expect(median(list)).toBe(roundedMedian(list));
  });
});

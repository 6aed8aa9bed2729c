import { describe, expect, it } from "vitest";
import type { SessionRecord } from "../../shell/records";
import { clampBeatBpm, levelProgress, levelRow, starsForAccuracy, suggestTempo } from "./levels";

/** A record of `task` whose accuracy is `accuracy` % over 20 trials. */
function run(task: string, accuracy: number, extra: Partial<SessionRecord> = {}, startedAt = "2026-01-01T10:00:00Z"): SessionRecord {
  const correct = Math.round((accuracy / 100) * 20);
  const trials = Array.from({ length: 20 }, (_, i) => ({
    id: `t${i}`,
    expectedAtMs: i * 1000,
    tapAtMs: i * 1000,
    timingErrorMs: 0,
    correct: i < correct,
    reactionTimeMs: 0,
    answeredAt: startedAt,
    inputSource: "screen",
  }));
  return {
    id: `${task}-${accuracy}-${startedAt}`,
    participantId: "p",
    task,
    protocolVersion: "rhythm-v2",
    startedAt,
    endedAt: startedAt,
    durationSeconds: 30,
    mode: "practice",
    trials,
    ...extra,
  };
}

describe("level table and stars", () => {
  it.each([
    [100, 3], [90, 3], [89, 2], [75, 2], [74, 1], [60, 1], [59, 0], [0, 0],
  ])("accuracy %i gives %i stars", (accuracy, stars) => expect(starsForAccuracy(accuracy)).toBe(stars));

  it("has ten rows and nothing outside them", () => {
    expect(levelRow(1)).toEqual({ level: 1, bpm: 54, difficulty: 1, seconds: 30 });
    expect(levelRow(10)).toEqual({ level: 10, bpm: 96, difficulty: 3, seconds: 60 });
    expect([0, 11, 2.5, NaN].map(levelRow)).toEqual([undefined, undefined, undefined, undefined]);
  });

  it("clamps a carried-over tempo into 40..120; a tempo that is no number gives the default 54", () => {
    expect([240, 121, 120, 40, 39, 72.4, NaN, Infinity].map(clampBeatBpm)).toEqual([120, 120, 120, 40, 40, 72, 54, 54]);
  });
});

describe("levelProgress", () => {
  it("opens only level 1 without level runs, and ignores free runs and other games", () => {
    const p = levelProgress([run("rhythm", 100), run("rhythmFruit", 100, { rhythmLevel: 1 })], "rhythm");
    expect(p).toEqual({ stars: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], unlocked: 1, total: 0 });
  });

  it("keeps each level's best and steps up only through starred levels", () => {
    const records = [
      run("rhythm", 62, { rhythmLevel: 1 }),
      run("rhythm", 95, { rhythmLevel: 1 }),
      run("rhythm", 80, { rhythmLevel: 2 }),
      run("rhythm", 100, { rhythmLevel: 3 }),
      run("rhythm", 30, { rhythmLevel: 4 }),
      run("rhythm", 100, { rhythmLevel: 5 }),
      run("rhythm", 100, { rhythmLevel: 11 }),
    ];
    const p = levelProgress(records, "rhythm");
    expect(p.stars).toEqual([3, 2, 3, 0, 3, 0, 0, 0, 0, 0]);
    // A star on level 5 does not open level 5's successors while level 4 has none.
    expect(p.unlocked).toBe(4);
    expect(p.total).toBe(11);
  });

  it("never opens more than ten", () => {
    const all = Array.from({ length: 10 }, (_, i) => run("rhythm", 100, { rhythmLevel: i + 1 }));
    expect(levelProgress(all, "rhythm")).toMatchObject({ unlocked: 10, total: 30 });
  });
});

describe("suggestTempo", () => {
  const at = (day: number) => `2026-01-0${day}T10:00:00Z`;
  it.each([
    ["two runs at 85 and 90 %", [run("rhythm", 85, {}, at(1)), run("rhythm", 90, {}, at(2))], 60, 2, { bpm: 66, level: 2, text: "上两次都在 85% 以上，提速到 66 BPM" }],
    ["fast at 118 BPM: one step harder", [run("rhythm", 85, {}, at(1)), run("rhythm", 90, {}, at(2))], 118, 2, { bpm: 118, level: 3, text: "速度已到上限，难度提高一档" }],
    ["fast at 118 BPM and level 3: nothing", [run("rhythm", 85, {}, at(1)), run("rhythm", 90, {}, at(2))], 118, 3, null],
    ["last run below 60 %", [run("rhythm", 95, {}, at(1)), run("rhythm", 55, {}, at(2))], 60, 2, { bpm: 54, level: 2, text: "上次低于 60%，放慢到 54 BPM" }],
    ["slow at 44 BPM: one step easier", [run("rhythm", 55, {}, at(2))], 44, 2, { bpm: 44, level: 1, text: "速度已最慢，难度降低一档" }],
    ["slow at 44 BPM and level 1: nothing", [run("rhythm", 55, {}, at(2))], 44, 1, null],
    ["one good run only: nothing", [run("rhythm", 95, {}, at(2))], 60, 2, null],
    ["no runs: nothing", [], 60, 2, null],
    ["middle accuracy: nothing", [run("rhythm", 95, {}, at(1)), run("rhythm", 70, {}, at(2))], 60, 2, null],
  ])("%s", (_name, records, bpm, level, expected) => {
    expect(suggestTempo(records as SessionRecord[], "rhythm", bpm as number, level as number)).toEqual(expected);
  });

  it("takes the newest two free runs, skipping level runs, assessments and other games", () => {
    const records = [
      run("rhythm", 90, {}, at(1)),
      run("rhythm", 90, {}, at(2)),
      run("rhythm", 10, { rhythmLevel: 3 }, at(3)),
      run("rhythm", 10, { protocolVersion: "rhythm-assessment-v1", mode: "assessment" }, at(4)),
      run("rhythmFruit", 10, {}, at(5)),
    ];
    expect(suggestTempo(records, "rhythm", 60, 2)?.bpm).toBe(66);
    // Order in the list does not matter: the newest counts as the last run.
    expect(suggestTempo([run("rhythm", 50, {}, at(3)), run("rhythm", 90, {}, at(2))], "rhythm", 60, 2)?.bpm).toBe(54);
  });
});

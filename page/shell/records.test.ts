import { describe, expect, it } from "vitest";
import {
  BEAT_PROTOCOLS,
  buildBeatRecord,
  buildColorRecord,
  buildDriveRecord,
  buildDualRecord,
  isCatalogueTask,
  isRhythmRecordTask,
  recordLabelLine,
  summarizeRecord,
  type BeatTrial,
  type DualTrial,
  type SessionRecord,
} from "./records";
import { colorSummary, type ColorConfig, type ColorTrial } from "../games/color";
import type { DriveTrial } from "../games/drive/stats";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig } from "../games/dual/patterns";

const start = "2024-05-01T08:00:00.000Z";
const at = (ms: number) => new Date(Date.parse(start) + ms);

function beat(timingErrorMs: number, extra: Partial<BeatTrial> = {}): BeatTrial {
  return {
    id: crypto.randomUUID(),
    expectedAtMs: 1000,
    tapAtMs: 1000 + timingErrorMs,
    timingErrorMs,
    correct: Math.abs(timingErrorMs) <= 110,
    reactionTimeMs: Math.abs(timingErrorMs),
    answeredAt: start,
    inputSource: "screen",
    ...extra,
  };
}
const missed = () => beat(300, { inputSource: "none", correct: false });

function record(task: string, trials: unknown[], extra: Partial<SessionRecord> = {}): SessionRecord {
  return {
    id: "r1",
    participantId: "p1",
    task,
    protocolVersion: "x",
    startedAt: start,
    endedAt: start,
    durationSeconds: 60,
    trials: trials as SessionRecord["trials"],
    mode: "practice",
    ...extra,
  };
}

describe("tasks", () => {
  it.each([
    ["rhythm", true, true],
    ["rhythmDual", true, true],
    ["rhythmEnglish", false, true],
    ["stroop", false, false],
    [undefined, false, false],
  ])("%s: catalogue %s, rhythm record %s", (task, catalogue, rhythm) => {
    expect(isCatalogueTask(task)).toBe(catalogue);
    expect(isRhythmRecordTask(task)).toBe(rhythm);
  });
});

describe("constructors", () => {
  it("builds a beat record with its protocol, defaults and a one-decimal length", () => {
    const trials = [beat(5)];
    const made = buildBeatRecord("rhythmFruit", "p1", start, trials, "practice", 2, undefined, undefined, at(61_234));
    expect(made).toMatchObject({
      participantId: "p1",
      task: "rhythmFruit",
      protocolVersion: "rhythm-fruit-v1",
      startedAt: start,
      endedAt: at(61_234).toISOString(),
      durationSeconds: 61.2,
      configuredDurationSeconds: 60,
      bpm: 54,
      mode: "practice",
      startLevel: 2,
      trials,
    });
    expect(made.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(Object.keys(BEAT_PROTOCOLS)).toHaveLength(8);
  });

  const dualTrial = (hand: "left" | "right", guidanceStage?: string): DualTrial =>
    ({ ...beat(0), hand, ...(guidanceStage ? { guidanceStage } : {}) }) as DualTrial;

  it.each([
    ["guided", { practiceMode: "guided", mode: "notation" }, "rhythm-dual-v4", true],
    ["notation", { practiceMode: "free", mode: "notation" }, "rhythm-dual-v3", true],
    ["custom", { practiceMode: "free", mode: "custom", cycleBeats: 12, leftHits: 0 }, "rhythm-dual-v2", false],
  ])("builds a %s two-hand record", (_name, change, protocol, normalised) => {
    const config = { ...DEFAULT_DUAL_CONFIG, leftNote: "bogus", ...change } as unknown as DualRhythmConfig;
    const made = buildDualRecord("p1", start, [dualTrial("left", "left")], "practice", 2, 60, 0, config, at(1000));
    expect(made.protocolVersion).toBe(protocol);
    if (normalised) expect(made.dualRhythmConfig).toMatchObject({ leftNote: "quarter", leftHits: 4, cycleBeats: 4 });
    else expect(made.dualRhythmConfig).toBe(config);
  });

  it("keeps only the trials of practising hands in a guided round", () => {
    const trials = [
      dualTrial("left", "demo"),
      dualTrial("right", "demo"),
      dualTrial("left", "left"),
      dualTrial("right", "left"),
      dualTrial("right", "right"),
      dualTrial("left", "both"),
      dualTrial("right", "both"),
      dualTrial("left"),
    ];
    const made = buildDualRecord("p1", start, trials, "practice", 2, 60, 0, DEFAULT_DUAL_CONFIG, at(1000));
    expect((made.trials as DualTrial[]).map((t) => `${t.guidanceStage}:${t.hand}`)).toEqual([
      "left:left",
      "right:right",
      "both:left",
      "both:right",
    ]);
  });

  it("builds colour and drive records with their own length rules", () => {
    const config = { level: 4 } as ColorConfig;
    const color = buildColorRecord("p1", start, [], config, 72, 60, 59_600, 1234, at(60_000));
    expect(color).toMatchObject({ task: "rhythmColor", protocolVersion: "rhythm-color-v4", durationSeconds: 60, startLevel: 4, colorSeed: 1234, colorConfig: config, mode: "practice" });

    const driveTrials = [
      { targetKind: "coin", decisionCorrect: true, correct: true },
      { targetKind: "barrier", decisionCorrect: false, correct: false, laneCorrect: false, collision: true },
      { targetKind: "coin", decisionCorrect: true, correct: true },
    ] as DriveTrial[];
    const finish = { totalTaps: 9, distance: 12.5, maxLevel: 3, endReason: "completed" };
    const drive = buildDriveRecord("p1", start, driveTrials, { difficulty: 2, durationSeconds: 90 }, finish, 61_234, at(61_300));
    expect(drive).toMatchObject({
      task: "rhythmDrive",
      protocolVersion: "rhythm-drive-v2",
      durationSeconds: 61.234,
      startLevel: 2,
      configuredDurationSeconds: 90,
      coins: 2,
      collisions: 1,
      ...finish,
    });
  });
});

describe("summaries", () => {
  it("scores beat trials, taking timing only from tapped trials that are not extra taps", () => {
    const trials = [beat(-30), beat(-10), beat(0), beat(10), beat(20), beat(40), beat(200), missed(), missed(), beat(5, { extraTap: true, correct: false })];
    const summary = summarizeRecord(record("rhythm", trials));
    expect(summary).toEqual({
      completed: 10,
      correct: 6,
      accuracy: 60,
      medianReactionTime: 20,
      timingSdMs: 77,
      meanTimingError: 33,
      congruentAccuracy: 60,
      incongruentAccuracy: 60,
    });
    expect(Object.keys(summary)).toEqual([
      "completed",
      "correct",
      "accuracy",
      "medianReactionTime",
      "timingSdMs",
      "meanTimingError",
      "congruentAccuracy",
      "incongruentAccuracy",
    ]);
  });

  it.each([
    ["no trials", [], { completed: 0, accuracy: 0, medianReactionTime: 0, timingSdMs: 0, meanTimingError: 0 }],
    ["one tapped trial", [beat(12)], { timingSdMs: 0, meanTimingError: 12, medianReactionTime: 12 }],
    ["errors of -20 and +20", [beat(-20), beat(20)], { timingSdMs: 28, meanTimingError: 0, medianReactionTime: 20 }],
    ["an even count", [beat(10), beat(15)], { medianReactionTime: 13 }],
  ])("beat statistics for %s", (_name, trials, expected) => {
    expect(summarizeRecord(record("rhythmDrum", trials))).toMatchObject(expected);
  });

  it("summarises an old English-fruit record with the beat statistics", () => {
    expect(summarizeRecord(record("rhythmEnglish", [beat(-20), beat(20), missed()]))).toMatchObject({ completed: 3, timingSdMs: 28 });
  });

  it("scores a drive round by its decision rate", () => {
    const trials = [{ decisionCorrect: true, correct: true }, { decisionCorrect: false, correct: false }, { decisionCorrect: true, correct: false }];
    expect(summarizeRecord(record("rhythmDrive", trials))).toEqual({
      completed: 3,
      correct: 1,
      accuracy: 67,
      medianReactionTime: 0,
      meanTimingError: 0,
      congruentAccuracy: 67,
      incongruentAccuracy: 67,
    });
  });

  const color = (extra: Partial<ColorTrial>): Partial<ColorTrial> => ({
    shouldRespond: true,
    responded: true,
    correct: true,
    premature: false,
    extraTap: false,
    timingTask: "rhythm",
    trainingTask: "select",
    reactionTimeMs: 0,
    timingErrorMs: 0,
    ...extra,
  });

  it("scores a colour round by its round summary, base fields first", () => {
    const trials = [
      color({ timingErrorMs: -40 }),
      color({ timingErrorMs: 60 }),
      color({ timingErrorMs: 10, correct: false }),
      color({ shouldRespond: false, responded: false }),
      color({ shouldRespond: false, responded: true, correct: false }),
    ];
    const summary = summarizeRecord(record("rhythmColor", trials, { colorConfig: { task: "select", level: 3 } }));
    expect(summary).toMatchObject({
      completed: 5,
      correct: 3,
      accuracy: 60,
      medianReactionTime: 40,
      meanTimingError: 0,
      congruentAccuracy: 67,
      incongruentAccuracy: 50,
      goCount: 3,
      stopCount: 2,
      falseAlarms: 1,
      timingMs: 40,
      reactionMs: 0,
      passed: false,
    });
    expect(Object.keys(summary).slice(0, 8)).toEqual([
      "completed",
      "correct",
      "accuracy",
      "medianReactionTime",
      "meanTimingError",
      "congruentAccuracy",
      "incongruentAccuracy",
      "goCount",
    ]);
    const reactions = [color({ timingTask: "reaction", reactionTimeMs: 300 }), color({ timingTask: "reaction", reactionTimeMs: 500 })];
    expect(summarizeRecord(record("rhythmColor", reactions)).medianReactionTime).toBe(400);
  });

  it.each([
    ["old trials with two of each", [0, 0], 2, 2, undefined, true],
    ["old trials with one hold", [0, 0], 2, 1, undefined, false],
    ["the sync task with 12 go trials", [12], 12, 0, { task: "sync", level: 1, difficulty: "beginner" }, true],
    ["the sync task with 11 go trials", [11], 11, 0, { task: "sync", level: 1, difficulty: "beginner" }, false],
  ] as const)("colour pass rule: %s", (_name, marks, go, hold, config, passed) => {
    const withTask = marks.length === 1;
    const trials = [
      ...Array.from({ length: go }, () => color({ trainingTask: withTask ? "sync" : undefined })),
      ...Array.from({ length: hold }, () => color({ shouldRespond: false, responded: false, trainingTask: withTask ? "sync" : undefined })),
    ];
    expect(colorSummary(trials, config as Partial<ColorConfig> | undefined).passed).toBe(passed);
  });
});

describe("label lines", () => {
  it.each([
    ["an unlimited round", record("rhythm", [], { configuredDurationSeconds: 0, durationSeconds: 47.6 }), "不限时 · 实际 48 秒 · 54 BPM"],
    ["a timed round", record("rhythmFruit", [], { configuredDurationSeconds: 90, bpm: 72 }), "90 秒 · 72 BPM"],
    ["a round without configured length", record("rhythm", [], { durationSeconds: 30.4, bpm: 60 }), "30 秒 · 60 BPM"],
    ["a drive round", record("rhythmDrive", [], { durationSeconds: 59.7, coins: 11 }), "60 秒 · 11 枚金币"],
    ["an English round v1", record("rhythmEnglish", [1, 2], { protocolVersion: "rhythm-english-v1", englishConfig: { level: 3 }, bpm: 60 }), "第 3 级 · 2 题 · 60 秒 · 60 BPM"],
    ["an English round v3", record("rhythmEnglish", [1], { protocolVersion: "rhythm-english-v3", englishConfig: { level: 1 }, bpm: 54 }), "第 1 级 · 1 次回应 · 60 秒 · 54 BPM"],
    ["an English round v2", record("rhythmEnglish", [], { protocolVersion: "rhythm-english-v2", englishConfig: { level: 2 }, bpm: 54 }), "第 2 级 · 0 拍 · 60 秒 · 54 BPM"],
  ])("%s", (_name, r, line) => {
    expect(recordLabelLine(r)).toBe(line);
  });
});

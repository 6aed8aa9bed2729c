import { describe, expect, it } from "vitest";
import type { SessionRecord } from "../shell/records";
import { defaultColorConfig } from "../games/color/config";
import { rhythmLevels, suggestTempo } from "./settings/levels";
import { openGame, openPrescribedItem, replayRun, startLevel, type TrainingSetup } from "./trainingFlow";

const setup = (fields: Partial<TrainingSetup> = {}): TrainingSetup => ({
  task: "rhythm",
  level: 2,
  bpm: 54,
  durationSeconds: 60,
  levelBeingPlayed: null,
  hint: "",
  colorConfig: defaultColorConfig(),
  driveReplay: null,
  ...fields,
});

let n = 0;
const record = (fields: Partial<SessionRecord> = {}): SessionRecord => ({
  id: `r${++n}`,
  participantId: "p1",
  task: "rhythm",
  protocolVersion: "rhythm-v2",
  startedAt: `2026-03-0${n % 9}T10:00:00.000Z`,
  endedAt: "2026-03-03T10:01:00.000Z",
  durationSeconds: 30,
  trials: [],
  mode: "practice",
  ...fields,
});

const trials = (correct: number, all: number) =>
  Array.from({ length: all }, (_, i) => ({ correct: i < correct, inputSource: "screen", timingErrorMs: 10 })) as never[];

describe("opening a game", () => {
  it("a tempo carried over from the colour game is clamped to the beat games' range", () => {
    const opened = openGame(setup({ task: "rhythmColor", bpm: 240 }), "rhythm", [], true, suggestTempo);
    expect(opened).toMatchObject({ task: "rhythm", bpm: 120, level: 2, hint: "", levelBeingPlayed: null });
    // a tempo that is no number opens at the default 54
    expect(openGame(setup({ bpm: NaN }), "rhythm", [], false, suggestTempo).bpm).toBe(54);
  });

  it("a last free run without a tempo keeps the current tempo; with smart tempo off no hint is shown", () => {
    const slow = [record({ bpm: undefined, startLevel: 3, trials: trials(1, 10) })];
    expect(openGame(setup({ bpm: 66 }), "rhythm", slow, false, suggestTempo)).toMatchObject({ bpm: 66, level: 3, hint: "" });
  });

  it("smart tempo takes the suggestion from the last free runs, never from level runs or assessments", () => {
    const history = [
      record({ bpm: 60, startLevel: 2, trials: trials(9, 10) }),
      record({ bpm: 60, startLevel: 2, trials: trials(9, 10) }),
      record({ bpm: 90, rhythmLevel: 4, trials: trials(0, 10) }),
      record({ protocolVersion: "rhythm-assessment-v1", mode: "assessment", trials: trials(0, 10) }),
    ];
    const opened = openGame(setup(), "rhythm", history, true, suggestTempo);
    expect(opened).toMatchObject({ bpm: 66, level: 2, hint: "上两次都在 85% 以上，提速到 66 BPM" });
  });

  it("drops the drive replay and the colour replay seed", () => {
    const opened = openGame(
      setup({ driveReplay: { difficulty: 2 }, colorConfig: { ...defaultColorConfig(), replaySeed: 7 } }),
      "rhythmColor",
      [],
      true,
      suggestTempo,
    );
    expect(opened.driveReplay).toBeNull();
    expect(opened.colorConfig).not.toHaveProperty("replaySeed");
  });

  it("a prescribed item sets its own tempo, level, length and hint", () => {
    const item = { task: "rhythmDrum", bpm: 60, level: 1, seconds: 45, why: "w" };
    expect(openPrescribedItem(setup(), item, [], true, suggestTempo, "训练处方：w")).toMatchObject({
      task: "rhythmDrum",
      bpm: 60,
      level: 1,
      durationSeconds: 45,
      hint: "训练处方：w",
    });
  });
});

describe("starting a level", () => {
  it.each([0, 11, 2.5, Number.NaN])("level %s starts nothing", (level) => {
    expect(startLevel(setup(), level, "rhythm", rhythmLevels)).toBeNull();
  });

  it("level 8 plays its row of the level table for the given game", () => {
    expect(startLevel(setup(), 8, "rhythmFruit", rhythmLevels)).toMatchObject({
      task: "rhythmFruit",
      bpm: 72,
      level: 3,
      durationSeconds: 60,
      levelBeingPlayed: 8,
    });
  });
});

describe("playing a run again", () => {
  it("a level record plays that level's row", () => {
    const played = record({ task: "rhythmDrum", bpm: 50, startLevel: 1, configuredDurationSeconds: 90, rhythmLevel: 9 });
    expect(replayRun(setup(), played, false, rhythmLevels)).toEqual({
      view: "training",
      setup: expect.objectContaining({ task: "rhythmDrum", bpm: 84, level: 3, durationSeconds: 60, levelBeingPlayed: 9 }),
    });
  });

  it("a free record uses its own tempo and configured length; adjusting opens the settings", () => {
    const played = record({ task: "rhythmContinue", bpm: 78, startLevel: 3, configuredDurationSeconds: 0 });
    expect(replayRun(setup({ levelBeingPlayed: 4 }), played, true, rhythmLevels)).toEqual({
      view: "settings",
      setup: expect.objectContaining({ task: "rhythmContinue", bpm: 78, level: 3, durationSeconds: 0, levelBeingPlayed: null }),
    });
  });

  it("a colour record replays its configuration with its seed, a drive record its configuration", () => {
    const color = record({ task: "rhythmColor", bpm: 150, configuredDurationSeconds: 120, colorConfig: { ...defaultColorConfig(), level: 6 }, colorSeed: 99 });
    expect(replayRun(setup(), color, false, rhythmLevels)?.setup).toMatchObject({
      bpm: 150,
      durationSeconds: 120,
      colorConfig: { level: 6, replaySeed: 99 },
    });
    const drive = record({ task: "rhythmDrive", driveConfig: { difficulty: 3, durationSeconds: 90 } });
    expect(replayRun(setup(), drive, false, rhythmLevels)?.setup.driveReplay).toEqual({ difficulty: 3, durationSeconds: 90 });
  });

  it("an assessment goes to the assessment; a task outside the catalogue replays nothing", () => {
    expect(replayRun(setup(), record({ protocolVersion: "rhythm-assessment-v1" }), false, rhythmLevels)?.view).toBe("assessment");
    expect(replayRun(setup(), record({ task: "rhythmEnglish" }), false, rhythmLevels)).toBeNull();
  });
});

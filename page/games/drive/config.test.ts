// Configuration, stored settings, road distance and the round goal.
import { afterEach, describe, expect, it } from "vitest";
import {
  DEFAULT_DRIVE_CONFIG,
  DRIVE_SETTINGS_KEY,
  applyDriveDifficulty,
  driveTaskTitle,
  laneLineLeadMs,
  loadDriveSettings,
  normalizeDriveConfig,
  saveDriveSettings,
} from "./config";
import { driveLevel, roadDistance, timeAtDistance } from "./road";
import { driveGoal, driveStats, type DriveTrial } from "./stats";

describe("normalizeDriveConfig", () => {
  it("an empty object is a legacy configuration; a task key makes the current defaults", () => {
    expect(normalizeDriveConfig({})).toMatchObject({ task: "free", progression: "ramp", durationSeconds: 0, seed: 0, route: "fixed" });
    expect(normalizeDriveConfig({ task: "free" })).toMatchObject({ progression: "fixed", durationSeconds: 60, seed: 271828 });
    expect(normalizeDriveConfig(null)).toEqual(normalizeDriveConfig({}));
  });

  it("rounds and clamps numbers, falls back on bad values, keeps rapid rules only at difficulty 3", () => {
    const c = normalizeDriveConfig({ task: "rhythm", difficulty: 2.6, bpm: 250, toleranceMs: "x", goalCount: 1, seed: -5, mode: "car", speed: "turbo", progression: "ramp", challengeRules: "rapid" });
    expect(c).toEqual({ mode: "single", difficulty: 3, speed: "slow", durationSeconds: 60, task: "rhythm", progression: "fixed", route: "fixed", seed: 1, bpm: 100, toleranceMs: 55, goalCount: 3, challengeRules: "rapid" });
    expect(normalizeDriveConfig({ task: "free", difficulty: 2, challengeRules: "rapid", toleranceMs: 300 })).not.toHaveProperty("challengeRules");
    expect(normalizeDriveConfig({ task: "free", difficulty: 2, toleranceMs: 300 }).toleranceMs).toBe(180);
    expect(normalizeDriveConfig({ task: "free", difficulty: 3, challengeRules: "rapid", toleranceMs: 160 }).toleranceMs).toBe(55);
    expect(normalizeDriveConfig({ task: "free", durationSeconds: Number.NaN }).durationSeconds).toBe(60);
  });

  it("difficulty presets set mode, length, tolerance and goal; tier 3 brings rapid rules", () => {
    const base = normalizeDriveConfig({ task: "free", progression: "ramp" });
    expect(applyDriveDifficulty(1, base)).toMatchObject({ mode: "single", durationSeconds: 60, toleranceMs: 160, goalCount: 10, progression: "fixed" });
    expect(applyDriveDifficulty(2, base)).toMatchObject({ mode: "hands", durationSeconds: 60, toleranceMs: 120, goalCount: 10 });
    expect(applyDriveDifficulty(2, base)).not.toHaveProperty("challengeRules");
    expect(applyDriveDifficulty(3, base)).toMatchObject({ mode: "dual", durationSeconds: 90, toleranceMs: 55, goalCount: 5, challengeRules: "rapid" });
    expect(laneLineLeadMs(applyDriveDifficulty(3, base))).toBe(200);
    expect(laneLineLeadMs(applyDriveDifficulty(2, base))).toBe(400);
  });

  it("task titles (an absent task counts as free)", () => {
    expect([driveTaskTitle({}), driveTaskTitle({ task: "rhythm" }), driveTaskTitle({ task: "reaction" })]).toEqual(["自主驾车", "按拍换道", "信号反应"]);
  });
});

describe("stored settings", () => {
  const store = new Map<string, string>();
  const original = (globalThis as { localStorage?: unknown }).localStorage;
  afterEach(() => {
    store.clear();
    (globalThis as { localStorage?: unknown }).localStorage = original;
  });
  const install = (broken = false) => {
    (globalThis as { localStorage?: unknown }).localStorage = {
      getItem: (k: string) => {
        if (broken) throw new Error("denied");
        return store.get(k) ?? null;
      },
      setItem: (k: string, v: string) => {
        if (broken) throw new Error("full");
        store.set(k, v);
      },
    };
  };

  it("round-trips a normalised configuration and adds rapid rules on load", () => {
    install();
    saveDriveSettings({ task: "rhythm", difficulty: 3, bpm: 80 });
    expect(JSON.parse(store.get(DRIVE_SETTINGS_KEY)!)).not.toHaveProperty("challengeRules");
    expect(loadDriveSettings()).toMatchObject({ task: "rhythm", difficulty: 3, bpm: 80, challengeRules: "rapid", toleranceMs: 55 });
  });

  it.each([
    ["nothing stored", () => install()],
    ["bad JSON", () => (install(), store.set(DRIVE_SETTINGS_KEY, "{oops"))],
    ["a storage error", () => install(true)],
  ])("%s gives the defaults (random route, seed 271828)", (_name, prepare) => {
    prepare();
    expect(loadDriveSettings()).toEqual(DEFAULT_DRIVE_CONFIG);
    expect(() => saveDriveSettings(DEFAULT_DRIVE_CONFIG)).not.toThrow();
  });
});

describe("road distance", () => {
  const fixed = normalizeDriveConfig({ task: "free" });
  const ramp = normalizeDriveConfig({ task: "free", progression: "ramp", difficulty: 2 });
  it("without ramp one screen per travel time; with ramp up to 2.2 times faster from 160 s", () => {
    expect(roadDistance(fixed, 7000)).toBe(1);
    expect(roadDistance(fixed, -50)).toBe(0);
    expect(roadDistance(ramp, 20000)).toBeCloseTo((20000 + 3.75e-6 * 20000 ** 2) / 7000, 12);
    expect(roadDistance(ramp, 170000) - roadDistance(ramp, 160000)).toBeCloseTo((2.2 * 10000) / 7000, 9);
    for (const t of [0, 1234, 20000, 159999, 160000, 200000, 3600000]) expect(timeAtDistance(ramp, roadDistance(ramp, t))).toBeCloseTo(t, 6);
  });

  it("the stage rises every 20 s up to 10 with ramp, else stays at the difficulty", () => {
    expect([0, 19999, 20000, 500000].map((t) => driveLevel(ramp, t))).toEqual([2, 2, 3, 10]);
    expect(driveLevel(fixed, 500000)).toBe(1);
    expect(driveLevel(normalizeDriveConfig({ task: "rhythm", progression: "ramp" }), 500000)).toBe(1);
  });
});

describe("statistics and goal", () => {
  const trial = (fields: Partial<DriveTrial>): Partial<DriveTrial> => ({ targetKind: "coin", correct: true, decisionCorrect: true, car: 0, tapCount: 1, ...fields });
  it("coin streaks ignore barriers; collisions, reactions, timings and response kinds are counted", () => {
    const stats = driveStats([
      trial({}),
      trial({ targetKind: "barrier", laneCorrect: true, collision: false, correct: false, decisionCorrect: false, responseKind: "early" }),
      trial({ reactionApplicable: true, reactionTimeMs: 200 }),
      trial({ correct: false, decisionCorrect: false, responseKind: "miss", tapCount: 0 }),
      trial({ reactionApplicable: true, reactionTimeMs: 300, car: 1 }),
      trial({ targetKind: "barrier", collision: true, laneCorrect: false, correct: false, decisionCorrect: false, timingApplicable: true, timingErrorMs: -40, inputSource: "screen" }),
      trial({}),
    ]);
    expect(stats).toMatchObject({ coins: 4, coinTotal: 5, streak: 2, bestStreak: 2, avoided: 1, collisions: 1, barrierTotal: 2, avoidRate: 50, decisionRate: 57, taps: 6, reactionCount: 2, reactionMs: 250, timingCount: 1, timingMs: 40, premature: 1, omissions: 1, rightTotal: 1 });
  });

  it("a 60-s free round at slow speed offers 11 coins; an untimed round asks for the goal count", () => {
    const config = normalizeDriveConfig({ task: "free", goalCount: 20 });
    expect(driveGoal(config, [])).toEqual({ label: "收集 11 枚金币", current: 0, target: 11, reached: false });
    expect(driveGoal({ ...config, durationSeconds: 0 }, []).target).toBe(20);
  });

  it("two cars at difficulty 3 count pairs of correct simultaneous trials; other tasks the longest correct run", () => {
    const dual = applyDriveDifficulty(3, { task: "rhythm" });
    const pair = (at: number, ok: boolean) => [trial({ simultaneous: true, expectedAtMs: at, car: 0 }), trial({ simultaneous: true, expectedAtMs: at, car: 1, correct: ok })];
    const goal = driveGoal(dual, [...pair(1000, true), ...pair(2000, false), trial({ expectedAtMs: 2500 }), ...pair(3000, true)]);
    expect(goal).toMatchObject({ label: "双车同时通过 5 组", current: 2, target: 5, reached: false });
    const streak = driveGoal(normalizeDriveConfig({ task: "reaction", goalCount: 3 }), [trial({}), trial({ correct: false }), trial({}), trial({}), trial({})]);
    expect(streak).toEqual({ label: "连续完成 3 次有效判断", current: 3, target: 3, reached: true });
  });
});

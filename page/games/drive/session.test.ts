// Judging of the drive round: lane motion, taps and the trial of every coin and barrier.
import { describe, expect, it } from "vitest";
import { applyDriveDifficulty, normalizeDriveConfig, type DriveConfig } from "./config";
import { buildDriveSchedule, goodLane } from "./schedule";
import { DriveSession, type Hand } from "./session";

let ids = 0;
const session = (raw: unknown) =>
  new DriveSession(normalizeDriveConfig(raw), { randomId: () => `t${++ids}`, isoNow: () => "2026-01-01T00:00:00.000Z" });

/** Plays taps ([hand, time]) and advances past `until`; returns the session. */
function play(raw: unknown, taps: [Hand, number][], until: number, signals: [string, number][] = []) {
  const s = session(raw);
  const events = [...taps.map(([hand, at]) => ({ at, run: () => s.tap(hand, at) })), ...signals.map(([id, at]) => ({ at, run: () => s.markCueShown(id, at) }))];
  for (const event of events.sort((a, b) => a.at - b.at)) {
    s.advance(event.at);
    event.run();
  }
  s.advance(until);
  return s;
}

describe("rhythm task at 60 bpm, difficulty 1 (hit 3000 ms, arrival 3400 ms, change to the right lane)", () => {
  const rhythm = { task: "rhythm", bpm: 60 };
  it.each([
    ["a change 100 ms after the beat", "single", [["left", 3100]], "hit", true, 100],
    ["a second tap 50 ms later toggles back", "single", [["left", 3100], ["left", 3150]], "wrongLane", false, 100],
    ["two right taps 20 ms apart", "hands", [["right", 3100], ["right", 3120]], "duplicate", false, 100],
    ["a change 300 ms before the beat", "single", [["left", 2700]], "early", false, -300],
    ["a change 300 ms after the beat", "single", [["left", 3300]], "late", false, 300],
    ["no tap", "single", [], "miss", false, 0],
  ] as const)("%s (mode %s)", (_name, mode, taps, kind, correct, error) => {
    const s = play({ ...rhythm, mode }, taps as unknown as [Hand, number][], 3500);
    expect(s.trials).toHaveLength(1);
    expect(s.trials[0]).toMatchObject({
      responseKind: kind,
      correct,
      decisionCorrect: correct,
      timingErrorMs: error,
      expectedAtMs: 3000,
      timingApplicable: true,
      requiredChange: true,
      tapCount: taps.length,
      held: taps.length === 0,
      inputSource: taps.length ? "screen" : "none",
    });
  });
});

describe("reaction task, difficulty 1, fixed route (signal 3000 ms, arrival 4500 ms)", () => {
  it("a tap before the signal does not move the car and is judged premature", () => {
    const s = session({ task: "reaction" });
    s.advance(2000);
    expect(s.tap("left", 2000)).toBe(false);
    expect(s.laneAt(0, 2500)).toBe(0);
    s.advance(3000);
    s.markCueShown("0-0", 3000);
    s.advance(4600);
    expect(s.trials[0]).toMatchObject({ responseKind: "premature", correct: false, tapCount: 1, stimulusAtMs: 3000 });
  });

  it.each([
    [90, "premature", false, 90],
    [120, "hit", true, 120],
  ])("a change %i ms after the signal is %s", (delay, kind, correct, reaction) => {
    const s = play({ task: "reaction" }, [["left", 3000 + delay]], 4600, [["0-0", 3000]]);
    expect(s.trials[0]).toMatchObject({ responseKind: kind, correct, reactionTimeMs: reaction, reactionApplicable: true });
  });

  it("the signal always asks for a change: the shown lane is the other lane, kept when the cache is rebuilt", () => {
    const s = session({ task: "reaction" });
    s.advance(3000);
    expect(s.markCueShown("0-0", 3000)).toBe(1);
    s.tap("left", 3200);
    s.advance(3300);
    expect(s.markCueShown("1-0", 3300)).toBeUndefined(); // its signal is not due yet
    s.advance(4000); // look-ahead grows: the cache is rebuilt
    expect(s.markCueShown("0-0", 4000)).toBe(1);
    s.advance(6250);
    expect(s.markCueShown("1-0", 6250)).toBe(0);
  });
});

describe("rapid rules", () => {
  const rapidSingle = (task: string, seed: number): DriveConfig => ({ ...applyDriveDifficulty(3, { task, seed }), mode: "single" });
  const firstTarget = (config: DriveConfig) => buildDriveSchedule(config, 20000)[0]!;
  /** A seed whose first target wants (or does not want) the car to leave lane 0. */
  const seedWhere = (task: string, change: boolean) => {
    for (let seed = 1; ; seed += 1) if ((goodLane(firstTarget(rapidSingle(task, seed))) === 1) === change) return seed;
  };

  it("reaction: a correct change after 350 ms is late", () => {
    const config = rapidSingle("reaction", seedWhere("reaction", true));
    const first = firstTarget(config);
    const s = play(config, [["left", first.cueAtMs! + 350]], first.arrivalMs, [[first.id, first.cueAtMs!]]);
    expect(s.trials[0]).toMatchObject({ responseKind: "late", correct: false, reactionTimeMs: 350 });
  });

  it("a target whose lane is already right is held only without a tap", () => {
    const config = rapidSingle("reaction", seedWhere("reaction", false));
    const first = firstTarget(config);
    const held = play(config, [], first.arrivalMs, [[first.id, first.cueAtMs!]]);
    expect(held.trials[0]).toMatchObject({ responseKind: "held", correct: true, requiredChange: false, held: true });
    const tapped = play(config, [["left", first.cueAtMs! + 150]], first.arrivalMs, [[first.id, first.cueAtMs!]]);
    expect(tapped.trials[0]).toMatchObject({ correct: false, tapCount: 1 });
  });

  it("free task: a target never shown is not correct, even in the right lane", () => {
    const config = rapidSingle("free", seedWhere("free", false));
    const first = firstTarget(config);
    const unseen = play(config, [], first.arrivalMs);
    expect(unseen.trials[0]).toMatchObject({ laneCorrect: true, correct: false });
    const seen = play(config, [], first.arrivalMs, [[first.id, first.cueAtMs!]]);
    expect(seen.trials[0]).toMatchObject({ laneCorrect: true, correct: true });
  });

  it("a lane change waits for a shown signal", () => {
    const config = rapidSingle("free", 3);
    const first = firstTarget(config);
    const s = session(config);
    s.advance(first.cueAtMs! - 10);
    expect(s.tap("left", first.cueAtMs! - 10)).toBe(false);
    s.advance(first.cueAtMs!);
    s.markCueShown(first.id, first.cueAtMs!);
    expect(s.tap("left", first.cueAtMs! + 10)).toBe(true);
  });
});

describe("round end and lanes", () => {
  it("the third collision ends the round at that barrier's arrival; later targets are not judged", () => {
    const raw = { task: "free", difficulty: 2, mode: "hands", durationSeconds: 0 };
    const road = buildDriveSchedule(normalizeDriveConfig(raw), 120000);
    const barriers = road.filter((t) => t.kind === "barrier").slice(0, 3);
    expect(barriers).toHaveLength(3);
    // Steer into each barrier's lane 500 ms before it arrives.
    const s = play(raw, barriers.map((b) => [b.lane === 0 ? "left" : "right", b.arrivalMs - 500] as [Hand, number]), 200000);
    const third = barriers[2]!;
    expect(s).toMatchObject({ endReason: "collisions", endedAtMs: third.arrivalMs, elapsedMs: third.arrivalMs, collisions: 3 });
    expect(s.trials).toHaveLength(road.indexOf(third) + 1);
    expect(s.trials.filter((t) => t.collision)).toHaveLength(3);
    expect(s.tap("left", third.arrivalMs + 100)).toBeUndefined();
  });

  it("a timed round completes at its length", () => {
    const s = session({ task: "free", durationSeconds: 60 });
    const snap = s.advance(75000);
    expect(snap.elapsedMs).toBe(60000);
    expect(s).toMatchObject({ endReason: "completed", endedAtMs: 60000 });
    expect(s.trials).toHaveLength(11);
  });

  it("lane changes follow a 150 ms smoothstep, judged by the drawn lane at arrival", () => {
    expect(buildDriveSchedule(normalizeDriveConfig({ task: "free" }), 8000)[0]).toMatchObject({ arrivalMs: 7000, lane: 1, kind: "coin" });
    const s = session({ task: "free" });
    s.advance(6900);
    s.tap("left", 6900);
    expect(s.laneAt(0, 6975)).toBeCloseTo(0.5, 10);
    expect(s.laneAt(0, 7050)).toBe(1);
    // At arrival the car has moved 100 of 150 ms: drawn lane 0.74, within 0.4 of lane 1.
    expect(s.advance(7000).resolved[0]).toMatchObject({ laneCorrect: true, correct: true, inputSource: "screen" });
    // 50 ms before arrival is too late: drawn lane 0.26.
    const late = play({ task: "free" }, [["left", 6950]], 7000);
    expect(late.trials[0]).toMatchObject({ laneCorrect: false, correct: false });
  });

  it("ignores a tap earlier than the last lane change, a non-finite or negative time, and a non-finite advance", () => {
    const s = session({ task: "free" });
    s.advance(5000);
    expect(s.tap("left", 5000)).toBe(true);
    expect(s.tap("left", 4000)).toBeUndefined();
    expect(s.tap("left", Number.NaN)).toBeUndefined();
    expect(s.tap("left", -1)).toBeUndefined();
    expect(s.totalTaps).toBe(1);
    expect(s.advance(Number.NaN).elapsedMs).toBe(5000);
    expect(s.advance(Number.POSITIVE_INFINITY).elapsedMs).toBe(5000);
    expect(s.advance(6000).elapsedMs).toBe(6000);
  });

  it("time never goes backwards; wrist details reach the trial", () => {
    const s = session({ task: "free" });
    s.advance(3000);
    s.tap("left", 3000, { latencyMs: 18, deviceName: "VX Sensor A" });
    s.tap("left", 3500);
    s.tap("left", 4000, { latencyMs: 22, deviceName: "VX Sensor B" });
    expect(s.advance(1000).elapsedMs).toBe(4000);
    s.advance(7000);
    expect(s.trials[0]).toMatchObject({ inputSource: "wrist", inputLatencyMs: 22, inputDeviceName: "VX Sensor B", tapCount: 3, hand: "left" });
  });

  it("the snapshot shows only targets within one screen, or signalled ones once their signal is due", () => {
    const s = session({ task: "free" });
    expect(s.advance(0).targets.map((t) => t.id)).toEqual(["0-0"]);
    expect(s.advance(5300).targets.map((t) => t.id)).toEqual(["0-0", "1-0"]);
    const r = session({ task: "reaction" });
    expect(r.advance(2999).targets).toEqual([]);
    expect(r.advance(3000).targets.map((t) => t.id)).toEqual(["0-0"]);
  });
});

import { describe, expect, it } from "vitest";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig, type Hand } from "./patterns";
import { DualRound, handMotion, perfectZoneMs, type DualRoundSettings } from "./round";

const config = (fields: Partial<DualRhythmConfig>): DualRhythmConfig => ({ ...DEFAULT_DUAL_CONFIG, practiceMode: "free", ...fields });

function round(fields: Partial<DualRoundSettings> = {}) {
  let ids = 0;
  const settings: DualRoundSettings = {
    config: config({ mode: "notation", leftNote: "quarter", rightNote: "quarter" }),
    bpm: 60,
    startLevel: 1,
    totalBeats: 8,
    unlimited: false,
    activeHands: ["left", "right"],
    beat0: 10,
    ...fields,
  };
  // The page clock runs 1000 s ahead of the audio clock, in ms.
  return new DualRound(settings, { randomId: () => `e${++ids}`, isoNow: () => "2026-01-01T00:00:00.000Z", pageMsAt: (t) => (t + 1000) * 1000 });
}
/** A strike `offsetMs` from beat `beat` of a round at 60 BPM with beat 0 at 10 s. */
const strike = (r: DualRound, hand: Hand, beat: number, offsetMs: number) => {
  const audio = 10 + (beat * 60) / r.settings.bpm + offsetMs / 1000;
  return r.tap(hand, audio, (audio + 1000) * 1000);
};

describe("note windows", () => {
  it("take the gaps to the neighbouring notes of the same hand", () => {
    const slow = round({ bpm: 54, config: config({ mode: "notation", leftNote: "quarter", rightNote: "quarter" }) });
    expect(slow.targets.map((t) => slow.windowOf(t))).toEqual(slow.targets.map(() => 150));
    const fast = round({ bpm: 120, config: config({ mode: "notation", leftNote: "sixteenth", rightNote: "quarter" }) });
    const left = fast.targets.find((t) => t.hand === "left" && t.beatIndex === 1)!;
    expect(fast.windowOf(left)).toBeCloseTo(56.25, 9);
    expect(perfectZoneMs(1, fast.windowOf(left))).toBeCloseTo(33.75, 9);
    expect(perfectZoneMs(3, fast.windowOf(left))).toBe(30);
    // A preset hand with notes two beats apart at 120 BPM: 0.45 x 500 x 2 = 450, capped at 150.
    const preset = round({ bpm: 120, config: config({ mode: "preset", presetId: "leftFourRightTwo" }) });
    expect(preset.windowOf(preset.targets.find((t) => t.hand === "right")!)).toBe(150);
  });

  it("a hand with a single note uses a gap of one beat", () => {
    const r = round({ bpm: 240, totalBeats: 1, config: config({ mode: "notation", leftNote: "quarter", rightNote: "quarter" }) });
    expect(r.windowOf(r.targets[0]!)).toBe(112.5);
  });
});

describe("matching strikes", () => {
  it.each([
    ["100 ms before beat 0 on the first note", 0, -100, "hit"],
    ["200 ms before beat 0", 0, -200, "ignored"],
    ["between notes", 0, 400, "extra"],
    ["at the end of the game", 8, 0, "ignored"],
  ] as const)("%s", (_name, beat, offset, kind) => {
    expect(strike(round(), "left", beat, offset).kind).toBe(kind);
  });

  it("ignores a strike 100 ms before beat 0 with no note in reach", () => {
    const r = round({ config: config({ mode: "preset", presetId: "leftTwoRightFour" }), totalBeats: 4 });
    const late = r.targets.find((t) => t.hand === "left")!;
    r.grades.set(late.id, "perfect");
    expect(strike(r, "left", 0, -100).kind).toBe("ignored");
    expect(r.events).toHaveLength(0);
  });

  it("grades by the perfect zone; early and late still count and keep the combo", () => {
    const r = round({ startLevel: 2 });
    const grades = [
      strike(r, "left", 0, -49),
      strike(r, "right", 0, 51),
      strike(r, "left", 1, -60),
      strike(r, "right", 1, 120),
    ].map((o) => (o.kind === "hit" ? o.grade : o.kind));
    expect(grades).toEqual(["perfect", "late", "early", "late"]);
    expect(r.combo).toBe(4);
    expect(r.events.every((e) => e.correct)).toBe(true);
    expect(r.events[1]).toMatchObject({ hand: "right", timingErrorMs: 51, reactionTimeMs: 51, expectedAtMs: 1010000, tapAtMs: 1010051, inputSource: "screen", patternId: "notation", cycleIndex: 0 });
    strike(r, "left", 2.5, 0);
    expect(r.combo).toBe(0);
    expect(r.events[4]).toMatchObject({ extraTap: true, correct: false, timingErrorMs: 0, expectedAtMs: 1012500, tapAtMs: 1012500, cycleIndex: 0 });
  });

  it("records a wrist strike with its sensor", () => {
    const r = round();
    const audio = 10.01;
    const outcome = r.tap("left", audio, 1010010, { latencyMs: 30, deviceId: "dev-l", deviceName: "Left" });
    expect(outcome.kind === "hit" && outcome.event).toMatchObject({ inputSource: "wrist", inputLatencyMs: 30, deviceId: "dev-l", inputDeviceName: "Left" });
  });

  it("ignores inactive hands and tags guided events", () => {
    const r = round({ activeHands: ["left"], guidance: { stage: "left", round: 3 } });
    expect(strike(r, "right", 0, 0).kind).toBe("ignored");
    expect(strike(r, "left", 0, 0).kind).toBe("hit");
    expect(r.events[0]).toMatchObject({ guidanceStage: "left", guidanceRound: 3 });
  });
});

describe("misses, scheduling and growth", () => {
  it("declares a miss 250 ms after the window closes", () => {
    const r = round();
    expect(r.sweepMisses(10 + 0.15 + 0.2499)).toHaveLength(0);
    const missed = r.sweepMisses(10 + 0.4);
    expect(missed.map((e) => e.hand)).toEqual(["left", "right"]);
    expect(missed[0]).toMatchObject({ inputSource: "none", correct: false, timingErrorMs: 150, expectedAtMs: 1010000, tapAtMs: 1010150 });
    expect(strike(r, "left", 0, 100).kind).toBe("extra");
  });

  it("a struck note is never swept, and the sweep waits for the earliest deadline", () => {
    const r = round({ bpm: 120, config: config({ mode: "notation", leftNote: "quarter", rightNote: "sixteenth" }) });
    strike(r, "left", 0, 0);
    const misses = r.sweepMisses(10 + 0.5);
    expect(misses.map((e) => e.hand)).toEqual(["right", "right"]);
  });

  it("schedules each note once, skipping strokes more than 25 ms late", () => {
    const r = round();
    expect(r.dueStrokes(9.7)).toEqual([]);
    expect(r.dueStrokes(9.8).map((s) => [s.target.hand, s.time, s.accent])).toEqual([
      ["left", 10, true],
      ["right", 10, true],
    ]);
    expect(r.dueStrokes(9.9)).toEqual([]);
    expect(r.dueStrokes(11.03)).toEqual([]);
    expect(r.dueStrokes(11.8).map((s) => s.time)).toEqual([12, 12]);
  });

  it("grows an unlimited game by 512 beats 16 beats before its end", () => {
    const r = round({ unlimited: true, totalBeats: 512, bpm: 54 });
    expect(r.grow(495.9)).toBe(false);
    expect(r.grow(496)).toBe(true);
    expect(r.totalBeats).toBe(1024);
    expect(r.targets).toHaveLength(2048);
    expect(r.isComplete(2000)).toBe(false);
  });

  it.each([
    ["sixteenths", config({ mode: "notation", leftNote: "sixteenth", rightNote: "eighthTriplet" })],
    ["mixed presets", config({ mode: "mixed" })],
  ])("a grown game (%s) has the notes, windows and deadlines of one laid out whole", (_name, c) => {
    const grown = round({ unlimited: true, totalBeats: 512, bpm: 90, config: c });
    grown.grow(500);
    const whole = round({ unlimited: true, totalBeats: 1024, bpm: 90, config: c });
    expect(grown.targets).toEqual(whole.targets);
    expect(grown.targets.map((t) => grown.windowOf(t))).toEqual(whole.targets.map((t) => whole.windowOf(t)));
    // Both declare the same misses in the same order.
    const ids = (r: DualRound) => r.sweepMisses(10 + 1100 / 1.5).map((e) => `${e.hand}${e.expectedAtMs}`);
    expect(ids(grown)).toEqual(ids(whole));
  });

  it("a timed game is complete once its beats passed and every note is judged", () => {
    const r = round({ totalBeats: 2 });
    expect(r.isComplete(2)).toBe(false);
    r.sweepMisses(13);
    expect(r.isComplete(2)).toBe(true);
    expect(r.nextStrike(0.5, true)).toEqual({ beat: 1, hands: ["left", "right"] });
    expect(r.nextStrike(1.5, true)).toEqual({ beat: null, hands: [] });
  });
});

describe("hand motion", () => {
  const beats = [0, 1, 2];
  it.each([
    [-1.5, "idle", 0],
    [-0.8, "lift", 0.5],
    [-0.4, "drop", 0.741],
    [0.05, "strike", 0],
    [0.25, "lift", 0.547],
    [0.4, "drop", 1],
    [0.7, "drop", 0.5],
    [2.05, "strike", 0],
    [2.5, "idle", 0],
  ] as const)("at %s", (position, phase, lift) => {
    const m = handMotion(beats, position, 1);
    expect(m.phase).toBe(phase);
    expect(m.lift).toBeCloseTo(lift, 2);
  });
});

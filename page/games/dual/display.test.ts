import { describe, expect, it } from "vitest";
import { frameDisplay, laneBase, laneDisplay, noteTopPercent, stripOffsetPercent } from "./display";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig, type Hand } from "./patterns";
import { DualRound } from "./round";

function round(fields: Partial<DualRhythmConfig>, totalBeats: number, unlimited = false) {
  return new DualRound(
    {
      config: { ...DEFAULT_DUAL_CONFIG, practiceMode: "free", ...fields },
      bpm: 120,
      startLevel: 1,
      totalBeats,
      unlimited,
      activeHands: ["left", "right"],
      beat0: 0,
    },
    { randomId: () => "id", isoNow: () => "", pageMsAt: (t) => t * 1000 },
  );
}

describe("lane display", () => {
  it("places a note at 80 % - (beat - position) / look-ahead x 76 % whatever the strip's base", () => {
    for (const [position, beat, lookAhead] of [
      [-3.5, 0, 4],
      [0, 0, 4],
      [31.9, 32.5, 4],
      [32, 31.5, 2],
      [32.1, 34, 2],
      [1000.25, 1004, 4],
      [123456.7, 123460.75, 4],
    ] as const) {
      const base = laneBase(position);
      expect(noteTopPercent(beat, base, lookAhead) + stripOffsetPercent(position, base, lookAhead)).toBeCloseTo(
        80 - ((beat - position) / lookAhead) * 76,
        6,
      );
      // The strip never moves far from its place, however long the game runs.
      expect(Math.abs(stripOffsetPercent(position, base, lookAhead))).toBeLessThan(32 * 38 + 1);
    }
  });

  it("shows the notes from 0.8 beats behind to 0.2 beats past the look-ahead, faint beyond one beat", () => {
    const check = (r: DualRound, demo: boolean, lookAhead: number) => {
      for (let position = -4.3; position < r.totalBeats + 1; position += 0.0625) {
        const frame = frameDisplay(r, position, demo);
        for (const hand of ["left", "right"] as Hand[]) {
          const lane = laneDisplay(r, hand, frame, lookAhead);
          const notes = r.handNotes(hand);
          const inView = notes.filter((n) => n.beatIndex >= position - 0.8 && n.beatIndex <= position + lookAhead + 0.2);
          expect(notes.slice(lane.from, lane.to)).toEqual(inView);
          const faint = notes.slice(lane.from, lane.to).filter((_, k) => lane.from + k >= lane.faintFrom);
          expect(faint).toEqual(inView.filter((n) => n.beatIndex > position + 1));
        }
      }
    };
    check(round({ mode: "notation", leftNote: "eighthTriplet", rightNote: "sixteenth" }, 10), false, 4);
    check(round({ mode: "mixed" }, 24), true, 2);
  });

  it("counts the lead-in and the beats done", () => {
    const r = round({ mode: "notation", leftNote: "quarter", rightNote: "eighth" }, 8);
    expect([-4, -3.01, -0.5, -0.001, 0, 2.99].map((p) => [frameDisplay(r, p, false).leadIn, frameDisplay(r, p, false).beatsDone])).toEqual([
      [4, 0],
      [4, 0],
      [1, 0],
      [1, 0],
      [0, 0],
      [0, 2],
    ]);
    expect(frameDisplay(null, -4, false)).toMatchObject({ leadIn: 4, next: { beat: null, hands: [] }, bothStrike: false });
  });
});

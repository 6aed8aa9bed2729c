import { describe, expect, it } from "vitest";
import {
  aimX,
  dueTarget,
  flightAt,
  knockAngle,
  leadBeats,
  LOOP,
  missEndPoint,
  shotResultText,
  shotTarget,
  SPACING,
  targetEndPoint,
  targetX,
  wrapped,
  firedText,
  CANNON_FALLEN,
  type TargetState,
} from "./range";

const targetsAt = (position: number, lead: number, knocked: number[] = []): TargetState[] =>
  Array.from({ length: 12 }, (_, id) => ({ id, x: targetX(id, position, lead), knockedAt: knocked.includes(id) ? 0 : null }));

describe("conveyor", () => {
  it("moves one spacing per beat and stays within the loop", () => {
    expect(LOOP).toBeCloseTo(24.6);
    for (const p of [0, 0.3, 5, 17.9, 130]) {
      for (let i = 0; i < 12; i += 1) {
        const x = targetX(i, p, 0.62);
        expect(x).toBeGreaterThanOrEqual(-12.3);
        expect(x).toBeLessThan(12.3);
      }
    }
    expect(targetX(3, 1.5, 0) - targetX(3, 0.5, 0)).toBeCloseTo(SPACING);
  });

  it.each([0, 1, 5, 11, 12, 23, 40])("at 60 bpm a perfect cannon shot on beat %i lands on the due target at the centre", (p) => {
    const lead = leadBeats("cannon", 1000);
    expect(lead).toBeCloseTo(0.62);
    const due = dueTarget(p);
    expect((due + p) % 12).toBe(0);
    // The due target reaches the centre line one flight after the beat...
    expect(Math.abs(targetX(due, p + lead, lead))).toBeLessThan(1e-9);
    // ...and the shot's landing point is the centre.
    const [x] = targetEndPoint("cannon", targetX(due, p, lead), lead);
    expect(Math.abs(x)).toBeLessThan(1e-9);
    expect(shotTarget("cannon", true, p, targetsAt(p, lead), lead)).toBe(due);
    expect(targetX(due, p, lead)).toBeCloseTo(aimX(lead));
  });

  it("stands a target up again when it wraps round", () => {
    let last = targetX(5, 0, 0.62);
    let wraps = 0;
    for (let p = 0; p < 24; p += 0.05) {
      const x = targetX(5, p, 0.62);
      if (wrapped(last, x)) wraps += 1;
      last = x;
    }
    expect(wraps).toBe(2);
  });
});

describe("shots", () => {
  it("send a tap that is not a hit between two targets, on the error's side", () => {
    expect(shotTarget("cannon", false, 3, targetsAt(3, 0.62), 0.62)).toBeNull();
    const early = missEndPoint("cannon", -200, 30);
    const late = missEndPoint("cannon", 160, 30);
    expect(early[0]).toBeCloseTo(-SPACING * 0.61);
    expect(late[0]).toBeCloseTo(SPACING * 0.61);
    expect(missEndPoint("paintball", 100, 50)[0]).toBeCloseTo(SPACING * (0.45 + 0.16 * 0.5));
    // Between two targets: half-way-ish, never on one.
    expect(Math.abs(early[0]) % SPACING).toBeGreaterThan(0.4 * SPACING);
  });

  it("in the paintball range go to the standing target nearest the aim", () => {
    const lead = leadBeats("paintball", 500);
    const p = 3.2; // a late tap: the due target has moved on
    const targets = targetsAt(p, lead);
    const nearest = [...targets].sort((a, b) => Math.abs(a.x - aimX(lead)) - Math.abs(b.x - aimX(lead)))[0]!;
    expect(shotTarget("paintball", true, 3, targets, lead)).toBe(nearest.id);
    const second = shotTarget("paintball", true, 3, targetsAt(p, lead, [nearest.id]), lead);
    expect(second).not.toBe(nearest.id);
    expect(second).not.toBeNull();
  });

  it("fly on an eased arc and shrink", () => {
    const start = [0, 0.58, 1.05] as const;
    const end = [0, 1.5, -7.12] as const;
    expect(flightAt(start, end, 620, 0)).toEqual({ point: [0, 0.58, 1.05], scale: 1, done: false });
    const mid = flightAt(start, end, 620, 310);
    expect(mid.point[1]).toBeCloseTo(0.58 + (1.5 - 0.58) * 0.75 + Math.sin(0.75 * Math.PI) * 0.18);
    const done = flightAt(start, end, 620, 700);
    expect(done.done).toBe(true);
    expect(done.scale).toBeCloseTo(0.38);
    expect(done.point[2]).toBeCloseTo(-7.12);
  });
});

describe("knock-down", () => {
  it.each([
    ["cannon", 0, 0],
    ["cannon", 385, -Math.PI / 2],
    ["cannon", 620, CANNON_FALLEN],
    ["cannon", 5000, CANNON_FALLEN],
    ["paintball", 0, 0],
    ["paintball", 620, -Math.PI / 2],
  ] as const)("%s at %i ms", (scene, ms, angle) => expect(knockAngle(scene, ms)).toBeCloseTo(angle));

  it("the paintball target wobbles before it settles", () => {
    expect(knockAngle("paintball", 0.85 * 620)).not.toBeCloseTo(-Math.PI / 2);
  });
});

describe("shot feedback", () => {
  it.each([
    ["cannon", { kind: "perfect", error: 6, combo: 3 }, "正中靶心 · +6 ms · ×3", true],
    ["paintball", { kind: "perfect", error: -6, combo: 1 }, "彩弹命中 · -6 ms", true],
    ["cannon", { kind: "miss", error: -190, combo: 0 }, "提前发射 · 目标未到中线 190 ms", false],
    ["paintball", { kind: "miss", error: 170, combo: 0 }, "延后发射 · 目标越过中线 170 ms", false],
    ["cannon", { kind: "late", error: 60, combo: 2 }, "命中目标 · +60 ms · ×2", true],
    // outside the level's correct window the shot lands between two targets, and says so
    ["cannon", { kind: "far", error: 95, combo: 0 }, "延后发射 · 目标越过中线 95 ms", false],
    ["paintball", { kind: "far", error: -120, combo: 0 }, "提前发射 · 目标未到中线 120 ms", false],
  ] as const)("%s %o", (scene, hit, text, onTarget) => expect(shotResultText(scene, hit, onTarget)).toBe(text));

  it("says the shot is fired", () => {
    expect(firedText("cannon", 4)).toBe("炮弹发射 · +4 ms");
    expect(firedText("paintball", -3)).toBe("彩弹发射 · -3 ms");
  });
});

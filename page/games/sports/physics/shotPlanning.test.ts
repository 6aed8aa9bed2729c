import { describe, expect, it } from "vitest";
import {
  basketballFinish,
  isCenterStrike,
  launchVelocity,
  planBasketballShot,
  restFadeFactor,
  soccerAimX,
} from "./shotPlanning";
import { BASKETBALL_LAUNCH, GOAL, PENALTY_SPOT_Z, SOCCER_AIM_Y, SOCCER_AIM_Z, SOCCER_LAUNCH } from "./geometry";

describe("shot planning", () => {
  it("reads the goal record and the spot from the scaled figures", () => {
    expect(GOAL.width).toBeCloseTo(7.28, 6);
    expect(GOAL.rearWidth).toBeCloseTo(6.136, 6);
    expect(GOAL.height).toBeCloseTo(2.535, 6);
    expect(GOAL.backZ).toBeCloseTo(-8.57, 6);
    expect(PENALTY_SPOT_Z).toBeCloseTo(1.7953, 4);
    expect(SOCCER_AIM_Y).toBeCloseTo(1.3182, 4);
    expect(SOCCER_AIM_Z).toBeCloseTo(-8.49, 6);
  });

  it.each([
    [0, 150, "swish"],
    [67.5, 150, "swish"],
    [-67.5, 150, "swish"],
    [68, 150, "right-rim"],
    [-150, 150, "left-rim"],
    [150, 150, "right-rim"],
    [151, 150, undefined],
    [-151, 150, undefined],
    [0, 0, "swish"],
    [2, 0, undefined],
  ])("basketballFinish(%d, %d) is %s", (error, window, finish) => {
    expect(basketballFinish(error, window)).toBe(finish);
  });

  it.each([
    // error, window, outcome, finish, target x, target y, seconds, timing ratio
    [0, 150, "score", "swish", 0, 4.14, 1.22, 0],
    [60, 150, "score", "swish", 0.4 * 0.172, 4.14, 1.22, 0.4],
    [150, 150, "score", "right-rim", 0.39, 4.27, 1.2, 1],
    [-120, 150, "score", "left-rim", -0.39, 4.27, 1.2, -0.8],
    [-151, 150, "left", undefined, -0.7695, 4.09, 1.2, -1.0012],
    [200, 150, "right", undefined, 2.068, 4.09, 1.2, 2],
    [200, 110, "right", undefined, 2.068, 4.09, 1.2, 2],
    [200, 80, "right", undefined, 2.068, 4.09, 1.2, 2],
    [400, 80, "right", undefined, 2.068, 4.09, 1.2, 2],
    [190, 180, "right", undefined, 0.768 + 1.3 * 0.15625, 4.09, 1.2, 1.15625],
  ])("planBasketballShot(%d, %d)", (error, window, outcome, finish, x, y, seconds, ratio) => {
    const plan = planBasketballShot(error, window);
    expect(plan.outcome).toBe(outcome);
    expect(plan.finish).toBe(finish);
    expect(plan.target.x).toBeCloseTo(x, 3);
    expect(plan.target.y).toBeCloseTo(y, 6);
    expect(plan.target.z).toBeCloseTo(-16.67, 6);
    expect(plan.seconds).toBe(seconds);
    expect(plan.timingRatio).toBeCloseTo(ratio, 3);
  });

  it.each([
    [0, 150, 600, 0],
    [75, 150, 600, 1.635],
    [150, 150, 600, 3.27],
    [-150, 150, 600, -3.27],
    [168, 150, 600, 3.97], // end of the 18 ms transition band
    [-168, 150, 600, -3.97],
    [300, 150, 600, 6.9076], // half an interval: 0.42 goal widths beyond the post
    [900, 150, 600, 6.9076],
    [90, 80, 300, 3.97], // the band is never narrower than 10 ms
    [85, 80, 300, 3.27 + 0.7 * 0.5],
  ])("soccerAimX(%d, %d, %d)", (error, window, interval, x) => {
    expect(soccerAimX(error, window, interval, 7.28)).toBeCloseTo(x, 3);
  });

  it("moves the soccer aim smoothly from the post line outwards", () => {
    let last = 0;
    for (let e = 0; e <= 300; e += 1) {
      const x = soccerAimX(e, 150, 600, 7.28);
      expect(x).toBeGreaterThanOrEqual(last);
      expect(x - last).toBeLessThan(0.12);
      last = x;
    }
  });

  it.each([
    [0, 80, true],
    [24, 80, true],
    [-24, 80, true],
    [25, 80, false],
    [0, 0, true],
    [1, 0, false],
  ])("isCenterStrike(%d, %d) is %s", (error, window, center) => {
    expect(isCenterStrike(error, window)).toBe(center);
  });

  it("launches a centred swish and a centred penalty at the figures given", () => {
    const swish = launchVelocity(BASKETBALL_LAUNCH, planBasketballShot(0, 150).target, 1.22);
    expect([swish.x, swish.y, swish.z].map((v) => +v.toFixed(3))).toEqual([0, 7.949, -8.254]);
    const kick = launchVelocity(SOCCER_LAUNCH, { x: 0, y: SOCCER_AIM_Y, z: SOCCER_AIM_Z }, 0.92);
    expect([kick.x, kick.y, kick.z].map((v) => +v.toFixed(3))).toEqual([0, 5.613, -11.18]);
  });

  it.each([
    [0, 1],
    [5000, 1],
    [5325, 0.5],
    [5650, 0],
    [9000, 0],
  ])("restFadeFactor(%d) is %d", (t, f) => {
    expect(restFadeFactor(t)).toBeCloseTo(f, 6);
  });
});

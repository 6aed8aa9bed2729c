// The road's coins and barriers, drawn from a seeded xorshift32 generator so that the same
// configuration and seed always give the same road (a saved round replays from them).
//
// Order of draws for each index m (only on a random route, i.e. rapid rules or route
// "random", unless noted):
//   1. side: one draw (> 0.5 gives the right side);
//   2. signal jitter: one draw, reaction task without rapid rules only;
//   3. per car, in car order: the lane value V (one draw), then under rapid rules the
//      barrier draw (< 0.4; made on every route, since rapid rules imply a random route);
//   4. the advance: rhythm task under rapid rules exactly one draw (< 0.35 adds a second
//      beat; a failed test is not followed by a second draw); rhythm task at difficulty
//      above 1 on a random route one draw; reaction task on a random route one draw;
//      free task none.
// Nothing else draws. The golden sequences in schedule.test.ts pin this order.
import { isRapid, laneLineLeadMs, type DriveConfig } from "./config";
import { driveLevel, roadDistance, timeAtDistance } from "./road";

export type TargetKind = "coin" | "barrier";

export interface DriveTarget {
  id: string;
  arrivalMs: number;
  car: number;
  lane: number;
  kind: TargetKind;
  simultaneous: boolean;
  hitMs?: number;
  cueAtMs?: number;
}

/** xorshift32 on an unsigned 32-bit state; each draw is the new state / 2^32. */
export function xorshift32(seed: number): () => number {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
}

/** The lane a car should end up in for this target: the coin's lane, or away from the barrier. */
export function goodLane(target: Pick<DriveTarget, "kind" | "lane">): number {
  return target.kind === "coin" ? target.lane : 1 - target.lane;
}

const GROUP_BEATS = [4, 3, 2];
const REACTION_LEAD = [1500, 1150, 850];
const REACTION_GAP = [3200, 2400, 1800];

export function buildDriveSchedule(config: DriveConfig, horizonMs: number): DriveTarget[] {
  const horizon = config.durationSeconds > 0 ? Math.min(horizonMs, config.durationSeconds * 1000) : horizonMs;
  const draw = xorshift32(config.seed);
  const rapid = isRapid(config);
  const random = rapid || config.route === "random";
  const { task, difficulty, mode, seed } = config;
  const tier = Math.min(3, Math.max(1, difficulty)) - 1;
  const beat = 60000 / config.bpm;
  const group = GROUP_BEATS[tier]!;
  const lead = laneLineLeadMs(config);
  let hit = Math.ceil(3000 / beat) * beat;
  let cursor = 1;
  let lastSide = 1;
  let run = 0;
  const lastGood = [0, 0];
  const targets: DriveTarget[] = [];

  for (let m = 0; ; m += 1) {
    const arrival =
      task === "free" ? timeAtDistance(config, cursor) : task === "rhythm" ? hit + lead : hit + (rapid ? 500 : REACTION_LEAD[tier]!);
    if (!(arrival <= horizon)) break;
    const level = driveLevel(config, arrival);
    const simultaneous = mode === "dual" && (difficulty === 3 || level >= 4) && (rapid ? m % 2 === 1 : m % 3 === 2);

    let side = random ? (draw() > 0.5 ? 1 : 0) : m % 2;
    if (side === lastSide && run >= 2) side = 1 - side;
    run = side === lastSide ? run + 1 : 1;
    lastSide = side;

    const cars = mode === "dual" ? (simultaneous ? [0, 1] : [side]) : [0];
    const jitter = task === "reaction" && !rapid && random ? draw() * 300 : 0;
    const cueAtMs =
      task === "reaction" ? hit + jitter : rapid && task === "rhythm" ? hit - 400 : rapid && task === "free" ? arrival - 640 : undefined;

    for (const car of cars) {
      const v = random ? draw() : Math.abs(Math.sin((m + 1) * 91.73 + car * 17.19 + seed));
      const period = level < 2 ? 0 : level <= 3 ? 3 : 2;
      const wanted = rapid ? draw() < 0.4 : period !== 0 && m % period === 1;
      const kind: TargetKind = wanted && task !== "reaction" ? "barrier" : "coin";
      const good = task === "free" || rapid ? (v > 0.48 ? 1 : 0) : 1 - lastGood[car]!;
      lastGood[car] = good;
      const target: DriveTarget = {
        id: `${m}-${car}`,
        arrivalMs: arrival,
        car,
        lane: kind === "coin" ? good : 1 - good,
        kind,
        simultaneous,
      };
      if (task !== "free") target.hitMs = hit;
      if (cueAtMs !== undefined) target.cueAtMs = cueAtMs;
      targets.push(target);
    }

    if (task === "rhythm") {
      const steps = rapid ? 1 + (draw() < 0.35 ? 1 : 0) : random && difficulty > 1 ? Math.max(2, group + Math.floor(draw() * 3) - 1) : group;
      hit += beat * steps;
    } else if (task === "reaction") {
      hit += rapid ? 700 + (draw() - 0.5) * 200 : REACTION_GAP[tier]! + (random ? draw() * 700 - 350 : 0);
    } else if (rapid) {
      cursor = Math.max(cursor + 0.4, roadDistance(config, arrival + 700));
    } else {
      cursor += Math.max(0.38, 0.75 - (difficulty - 1) * 0.08 - (level - difficulty) * 0.03);
    }
  }
  return targets;
}

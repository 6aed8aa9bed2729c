// Road distance (in screens of road) against run time, with the optional ramp in which the
// road speeds up by 0.15 every 20 s until it runs 2.2 times as fast at 160 s; and the level.
import { travelTimeMs, type DriveConfig } from "./config";

const RAMP_END_MS = 160000;
const RAMP_RATE = 7.5e-6; // speed factor gained per ms
const TOP_FACTOR = 2.2;

type RoadConfig = Pick<DriveConfig, "task" | "speed" | "difficulty"> & { progression?: DriveConfig["progression"] };

export function hasRamp(config: RoadConfig): boolean {
  return config.task === "free" && (config.progression ?? "ramp") === "ramp";
}

export function roadDistance(config: RoadConfig, ms: number): number {
  const d = travelTimeMs(config);
  const t = Math.max(0, ms);
  if (!hasRamp(config)) return t / d;
  const early = Math.min(t, RAMP_END_MS);
  return (early + (RAMP_RATE / 2) * early * early + TOP_FACTOR * Math.max(0, t - RAMP_END_MS)) / d;
}

export function timeAtDistance(config: RoadConfig, distance: number): number {
  const d = travelTimeMs(config);
  const x = Math.max(0, distance);
  if (!hasRamp(config)) return x * d;
  const rampEnd = roadDistance(config, RAMP_END_MS);
  if (x <= rampEnd) return (Math.sqrt(1 + 2 * RAMP_RATE * x * d) - 1) / RAMP_RATE;
  return RAMP_END_MS + ((x - rampEnd) * d) / TOP_FACTOR;
}

/** The stage of a ramped round (difficulty, +1 every 20 s, at most 10); else the difficulty. */
export function driveLevel(config: RoadConfig, ms: number): number {
  if (!hasRamp(config)) return config.difficulty;
  return Math.min(10, config.difficulty + Math.floor(Math.max(0, ms) / 20000));
}

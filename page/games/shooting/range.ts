// The shooting range's rules: scene constants, the conveyor, the target due on a beat, where
// a shot lands, its flight, the knock-down motion and the feedback texts.
import type { Hit } from "../../rhythm/judging";
import { signedMs } from "../engine/feedback";
import {
  SHOT_COMBO,
  SHOT_EARLY_MISS,
  SHOT_FIRED,
  SHOT_HIT,
  SHOT_LATE_MISS,
  SHOT_PERFECT,
  SHOT_WITH_ERROR,
} from "./texts";

export type RangeScene = "cannon" | "paintball";

export interface SceneConstants {
  flightMs: number;
  baseHeight: number;
  pictureHeight: number;
  thickness: number;
  targets: readonly string[];
  aspects: readonly number[];
  background: string;
  hitEffectMs: number;
  /** Hinge height above the base (cannon only). */
  hinge: number;
  launchHeight: number;
}

export const SCENES: Readonly<Record<RangeScene, SceneConstants>> = {
  cannon: {
    flightMs: 620,
    baseHeight: 1.31 - (0.093 + 0.05),
    pictureHeight: 0.72,
    thickness: 0.075,
    targets: ["forest-boar-v1", "forest-doe-v1", "forest-elk-v1", "forest-fox-v1", "forest-wolf-v1", "forest-bear-v1"],
    aspects: [1.585, 1.028, 1.064, 1.506, 1.36, 1.6],
    background: "cannon-range-clean-user-v1",
    hitEffectMs: 950,
    hinge: 0.093,
    launchHeight: 0.58,
  },
  paintball: {
    flightMs: 430,
    baseHeight: 0.84,
    pictureHeight: 0.68,
    thickness: 0.065,
    targets: ["indoor-rabbit-v1", "indoor-duck-v1", "indoor-squirrel-v1", "indoor-raccoon-v1", "indoor-fox-v1"],
    aspects: [0.898, 1.071, 1.073, 1.822, 1.755],
    background: "paintball-range-no-laser",
    hitEffectMs: 620,
    hinge: 0,
    launchHeight: 0.72,
  },
};

export const TARGET_COUNT = 12;
export const SPACING = 2.05;
export const LOOP = TARGET_COUNT * SPACING;
export const ROW_DEPTH = -7.18;
export const CANNON_FALLEN = -0.46 * Math.PI;
export const MISS_IMPACT_MS = 420;
export const PAINTBALL_OPENING = [626 / 3420, 2784 / 3420] as const;

function mod(value: number, by: number): number {
  return ((value % by) + by) % by;
}

/** The lead in beats: how far the targets move during a flight. */
export function leadBeats(scene: RangeScene, intervalMs: number): number {
  return SCENES[scene].flightMs / intervalMs;
}

/** Target i's x at engine position p (beats). */
export function targetX(i: number, position: number, lead: number): number {
  return mod((i + position - lead) * SPACING + LOOP / 2, LOOP) - LOOP / 2;
}

/** Whether a target wrapped round between two frames (its x jumped back by over half the loop). */
export function wrapped(lastX: number, x: number): boolean {
  return lastX - x > LOOP / 2;
}

/** The cannon's target due at beat `index`. */
export function dueTarget(index: number): number {
  return mod(TARGET_COUNT - mod(index, TARGET_COUNT), TARGET_COUNT);
}

/** Where a target must stand now to be at the centre after the flight. */
export function aimX(lead: number): number {
  return -lead * SPACING;
}

export interface TargetState {
  id: number;
  x: number;
  knockedAt: number | null;
}

/**
 * The target a shot goes to, or null. `onTarget` is false for a tap that is not a hit (a
 * "miss", or outside the level's correct window): its ball lands between two targets.
 */
export function shotTarget(scene: RangeScene, onTarget: boolean, index: number, targets: readonly TargetState[], lead: number): number | null {
  if (!onTarget) return null;
  if (scene === "cannon") return dueTarget(index);
  const aim = aimX(lead);
  let best: TargetState | null = null;
  for (const target of targets) {
    if (target.knockedAt !== null) continue;
    if (!best || Math.abs(target.x - aim) < Math.abs(best.x - aim)) best = target;
  }
  return best ? best.id : null;
}

export type Point = readonly [number, number, number];

export function startPoint(scene: RangeScene): Point {
  return [0, SCENES[scene].launchHeight, 1.05];
}

/** The landing point of a shot at a target standing at x now. */
export function targetEndPoint(scene: RangeScene, x: number, lead: number): Point {
  const c = SCENES[scene];
  return [x + lead * SPACING, c.baseHeight + 0.48 * c.pictureHeight + c.hinge, ROW_DEPTH + 0.06];
}

/** The landing point of a shot without a target: between two targets, off to the error's side. */
export function missEndPoint(scene: RangeScene, error: number, perfectWindow: number): Point {
  const c = SCENES[scene];
  const off = Math.min(1, Math.max(0, (Math.abs(error) - perfectWindow) / Math.max(1, 150 - perfectWindow)));
  return [Math.sign(error) * SPACING * (0.45 + 0.16 * off), c.baseHeight + 0.34 + c.hinge, -7.08];
}

/** A shot's place and scale at `ms` after it was fired. */
export function flightAt(start: Point, end: Point, flightMs: number, ms: number): { point: Point; scale: number; done: boolean } {
  const r = Math.min(1, Math.max(0, ms / flightMs));
  const e = 1 - (1 - r) ** 2;
  const lerp = (a: number, b: number) => a + (b - a) * e;
  return {
    point: [lerp(start[0], end[0]), lerp(start[1], end[1]) + Math.sin(e * Math.PI) * 0.18, lerp(start[2], end[2])],
    scale: 1 - 0.62 * e,
    done: r >= 1,
  };
}

/** The tilt (radians) of a knocked target `ms` after it was hit. */
export function knockAngle(scene: RangeScene, ms: number): number {
  if (scene === "cannon") {
    const t = Math.min(1, Math.max(0, ms / 385));
    const n = Math.min(1, Math.max(0, (ms - 385) / 235));
    return (CANNON_FALLEN + Math.PI / 2) * (1 - (1 - n) ** 2) - (1 - (1 - t) ** 2) * (Math.PI / 2);
  }
  const e = Math.min(1, Math.max(0, ms / 620));
  const fall = 1 - (1 - Math.min(1, 1.35 * e)) ** 2;
  const wobble = e < 0.72 ? 0 : Math.sin((e - 0.72) * 7 * Math.PI) * (1 - e) * 0.16;
  return -fall * (Math.PI / 2) - wobble;
}

/** The crosshair's height: the projected centre of the target row. */
export function crosshairHeight(scene: RangeScene): number {
  const c = SCENES[scene];
  return scene === "cannon" ? c.baseHeight + 0.396 + 0.093 : c.baseHeight + 0.68 * 0.55;
}

export const SHOT_FEEDBACK_MS = 900;
export const OTHER_FEEDBACK_MS = 1300;
export const MISSED_FEEDBACK_MS = 900;

export function firedText(scene: RangeScene, error: number): string {
  return SHOT_WITH_ERROR(SHOT_FIRED[scene], signedMs(error));
}

/** The result of a shot; `onTarget` is false for a shot that lands between two targets. */
export function shotResultText(scene: RangeScene, hit: Pick<Hit, "kind" | "error" | "combo">, onTarget: boolean): string {
  const suffix = hit.combo >= 2 ? SHOT_COMBO(hit.combo) : "";
  if (hit.kind === "perfect") return SHOT_WITH_ERROR(SHOT_PERFECT[scene], signedMs(hit.error)) + suffix;
  if (hit.kind === "miss" || !onTarget) return hit.error < 0 ? SHOT_EARLY_MISS(Math.abs(hit.error)) : SHOT_LATE_MISS(Math.abs(hit.error));
  return SHOT_HIT(signedMs(hit.error)) + suffix;
}

// Where a shot goes: the timing error alone decides it. On time is the centre of the hoop or
// goal, early is left, late is right, and the further off, the wider. Pure numbers.
import {
  BASKETBALL_RADIUS,
  GOAL,
  GRAVITY,
  RIM_CENTER,
  RIM_RADIUS,
  SOCCER_RADIUS,
  SWISH_BAND,
} from "./geometry";

export interface Vec3 {
  x: number;
  y: number;
  z: number;
}

export type BasketballFinish = "swish" | "left-rim" | "right-rim";

export interface BasketballShotPlan {
  target: Vec3;
  seconds: number;
  outcome: "score" | "left" | "right";
  finish?: BasketballFinish;
  timingRatio: number;
}

export const DEFAULT_PERFECT_WINDOW = 80;
export const DEFAULT_CORRECT_WINDOW = 150;
export const DEFAULT_INTERVAL_MS = 600;

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const smoothstep = (u: number) => u * u * (3 - 2 * u);
export const lerp = (a: number, b: number, u: number) => a + (b - a) * u;
const sign = (e: number) => (e < 0 ? -1 : 1);

/** How a make drops: a swish within 45 % of the window, else off the rim on the error's side. */
export function basketballFinish(error: number, window: number): BasketballFinish | undefined {
  const w = Math.max(1, window);
  if (Math.abs(error) > w) return undefined;
  const r = error / w;
  if (Math.abs(r) <= 0.45) return "swish";
  return r < 0 ? "left-rim" : "right-rim";
}

export function planBasketballShot(error: number, correctWindow: number): BasketballShotPlan {
  const w = Math.max(1, correctWindow);
  const n = Math.abs(error);
  const i = sign(error);
  if (n <= w) {
    const t = clamp(error / w, -1, 1);
    const finish = basketballFinish(error, w) as BasketballFinish;
    if (finish === "swish") {
      return {
        target: { x: t * SWISH_BAND, y: RIM_CENTER.y + 0.1, z: RIM_CENTER.z },
        seconds: 1.22,
        outcome: "score",
        finish,
        timingRatio: t,
      };
    }
    return {
      target: { x: i * (RIM_RADIUS - 0.04), y: RIM_CENTER.y + 0.23, z: RIM_CENTER.z },
      seconds: 1.2,
      outcome: "score",
      finish,
      timingRatio: t,
    };
  }
  const a = smoothstep(clamp((n - w) / Math.max(40, 200 - w), 0, 1));
  const beside = RIM_RADIUS + BASKETBALL_RADIUS + 0.1;
  return {
    target: { x: i * (beside + 1.3 * a), y: RIM_CENTER.y + 0.05, z: RIM_CENTER.z },
    seconds: 1.2,
    outcome: i < 0 ? "left" : "right",
    timingRatio: i * (1 + a),
  };
}

/** x of the soccer aim point at the aim plane. */
export function soccerAimX(
  error: number,
  window: number,
  intervalMs: number,
  goalWidth: number,
  ballRadius = SOCCER_RADIUS,
): number {
  if (error === 0) return 0;
  const a = sign(error);
  const o = Math.abs(error);
  const s = Math.max(1, window);
  const c = Math.max(s + 1, intervalMs / 2);
  const l = goalWidth / 2;
  const u = l - ballRadius - 0.16;
  if (o <= s) return a * u * clamp(o / s, 0, 1);
  const d = o - s;
  const f = Math.min(22, Math.max(10, (c - s) * 0.12));
  const p = l + ballRadius + 0.12;
  if (d <= f) return a * lerp(u, p, smoothstep(d / f));
  const m = Math.max(1, c - s - f);
  const h = smoothstep(clamp((d - f) / m, 0, 1));
  return a * lerp(p, l + ballRadius + 0.42 * goalWidth, h);
}

export function isCenterStrike(error: number, perfectWindow: number): boolean {
  return Math.abs(error) <= Math.max(1, perfectWindow) * 0.3;
}

/** The launch velocity that reaches `target` from `start` after `seconds` under gravity. */
export function launchVelocity(start: Vec3, target: Vec3, seconds: number): Vec3 {
  return {
    x: (target.x - start.x) / seconds,
    y: (target.y - start.y + (GRAVITY / 2) * seconds * seconds) / seconds,
    z: (target.z - start.z) / seconds,
  };
}

/** Fade of a soccer ball that has rested `msAtRest`: 1 for 5 s, then down to 0 over 650 ms. */
export function restFadeFactor(msAtRest: number): number {
  if (msAtRest <= 5000) return 1;
  return 1 - smoothstep(clamp((msAtRest - 5000) / 650, 0, 1));
}

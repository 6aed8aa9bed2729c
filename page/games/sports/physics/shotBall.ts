// One shot ball: its body and mesh, its flight (a scripted basketball make, or physics), the
// soccer net's capture and containment, and the per-frame rest, fade and removal rules.
import * as CANNON from "cannon-es";
import { Material as ThreeMaterial, Mesh, type Group, type Object3D } from "three";
import type { ShotEvent, Sport } from "../stage/types";
import {
  BASKETBALL_LAUNCH,
  BASKETBALL_RADIUS,
  GOAL,
  SOCCER_AIM_Y,
  SOCCER_AIM_Z,
  SOCCER_LAUNCH,
  SOCCER_RADIUS,
} from "./geometry";
import {
  clamp,
  DEFAULT_CORRECT_WINDOW,
  DEFAULT_INTERVAL_MS,
  DEFAULT_PERFECT_WINDOW,
  isCenterStrike,
  lerp,
  launchVelocity,
  planBasketballShot,
  restFadeFactor,
  soccerAimX,
  type BasketballFinish,
  type BasketballShotPlan,
  type Vec3,
} from "./shotPlanning";

export interface NetKicker {
  kick(point: Vec3, strength?: number): void;
}
export interface NetRefs {
  soccer?: NetKicker;
  basketball?: NetKicker;
}

export interface ScoreBurst {
  group: Object3D;
  update(u: number): void;
  dispose(): void;
}

/** What a shot needs from the rest of the stage. */
export interface ShotDeps {
  createBall(kind: Sport, radius: number): Group;
  createScoreBurst?(finish: BasketballFinish): ScoreBurst;
}

export interface ShotBall {
  id: string;
  group: Group;
  body: CANNON.Body;
  created: number;
  sport: Sport;
  update(now: number): void;
  restedAt: number | null;
  /** Releases what this ball owns (its fade materials, a running score burst). */
  dispose(): void;
  /** For tests and the stage: the scripted make has been released / the net caught it. */
  readonly state: { released: boolean; captured: boolean; plan?: BasketballShotPlan };
}

export const BALL_CAP = { basketball: 8, soccer: 18 } as const;
const SCORE_BURST_MS = 760;
const CAPTURE_Z = GOAL.backZ + 0.14;

export const ballRadius = (sport: Sport) => (sport === "basketball" ? BASKETBALL_RADIUS : SOCCER_RADIUS);

const bezier = (p0: Vec3, p1: Vec3, p2: Vec3, u: number): Vec3 => {
  const a = (1 - u) * (1 - u);
  const b = 2 * (1 - u) * u;
  const c = u * u;
  return { x: a * p0.x + b * p1.x + c * p2.x, y: a * p0.y + b * p1.y + c * p2.y, z: a * p0.z + b * p1.z + c * p2.z };
};

export function spawnShotBall(
  scene: Object3D,
  world: CANNON.World,
  sport: Sport,
  event: ShotEvent,
  netRefs: NetRefs,
  onBasketballScore: (() => void) | undefined,
  onSoccerCenterScore: (() => void) | undefined,
  now: number,
  deps: ShotDeps,
): ShotBall {
  const radius = ballRadius(sport);
  const group = deps.createBall(sport, radius);
  scene.add(group);
  const launch = sport === "basketball" ? BASKETBALL_LAUNCH : SOCCER_LAUNCH;
  const body = new CANNON.Body({
    mass: sport === "basketball" ? 0.62 : 0.43,
    shape: new CANNON.Sphere(radius),
    linearDamping: 0.035,
    angularDamping: 0.03,
    position: new CANNON.Vec3(launch.x, launch.y, launch.z),
    ...(sport === "soccer" ? { material: new CANNON.Material({ friction: 0.74, restitution: 0.48 }) } : {}),
  });
  const state: { released: boolean; captured: boolean; plan?: BasketballShotPlan } = {
    released: true,
    captured: false,
  };
  const correctWindow = event.correctWindow ?? DEFAULT_CORRECT_WINDOW;
  let scripted = false;
  let burst: { fx: ScoreBurst; started: number } | null = null;

  if (sport === "basketball") {
    const plan = planBasketballShot(event.error, correctWindow);
    state.plan = plan;
    if (plan.outcome === "score") {
      scripted = true;
      state.released = false;
      body.type = CANNON.Body.KINEMATIC;
      body.mass = 0;
      body.updateMassProperties();
      body.collisionFilterMask = 0;
    } else {
      const v = launchVelocity(launch, plan.target, plan.seconds);
      body.velocity.set(v.x, v.y, v.z);
    }
    body.angularVelocity.set(4.6, 0, -2.1);
  } else {
    const aimX = soccerAimX(event.error, correctWindow, event.intervalMs ?? DEFAULT_INTERVAL_MS, GOAL.width);
    const v = launchVelocity(launch, { x: aimX, y: SOCCER_AIM_Y, z: SOCCER_AIM_Z }, 0.92);
    body.velocity.set(v.x, v.y, v.z);
    body.angularVelocity.set(6.4, 2.6 * clamp(event.error / 150, -1, 1), 3.2);
  }
  body.addEventListener("collide", (e: { contact: CANNON.ContactEquation }) => {
    if (Math.abs(e.contact.getImpactVelocityAlongNormal()) > 4.2) body.angularVelocity.scale(1.15, body.angularVelocity);
  });
  world.addBody(body);

  const setPose = (p: Vec3, tau: number, ratio: number) => {
    body.position.set(p.x, p.y, p.z);
    body.previousPosition.set(p.x, p.y, p.z);
    body.interpolatedPosition.set(p.x, p.y, p.z);
    body.quaternion.setFromEuler(4.7 * tau, 0.72 * ratio * tau, -2.15 * tau, "XYZ");
    body.aabbNeedsUpdate = true;
  };

  const release = (now: number, plan: BasketballShotPlan) => {
    state.released = true;
    body.type = CANNON.Body.DYNAMIC;
    body.mass = 0.62;
    body.updateMassProperties();
    body.collisionFilterMask = 1;
    body.velocity.set(plan.timingRatio * 0.22, -3.35, -0.08);
    body.wakeUp();
    const at = { x: body.position.x, y: body.position.y, z: body.position.z };
    netRefs.basketball?.kick(at, plan.finish === "swish" ? 1.62 : 1.92);
    if (plan.finish && deps.createScoreBurst) {
      const fx = deps.createScoreBurst(plan.finish);
      scene.add(fx.group);
      burst = { fx, started: now };
    }
    if (event.kind === "perfect") onBasketballScore?.();
  };

  const scriptedFlight = (now: number, plan: BasketballShotPlan) => {
    const tau = (now - ball.created) / 1000;
    const target = plan.target;
    if (tau <= plan.seconds) {
      const control = {
        x: lerp(launch.x, target.x, 0.48),
        y: Math.max(6.25, target.y + 1.7),
        z: lerp(launch.z, target.z, 0.47),
      };
      setPose(bezier(launch, control, target, clamp(tau / plan.seconds, 0, 1)), tau, plan.timingRatio);
      return;
    }
    const drop = { x: plan.timingRatio * 0.05, y: 4.095, z: -16.67 };
    const rolled = tau - plan.seconds;
    if (plan.finish === "swish" || rolled >= 0.27) {
      setPose(drop, tau, plan.timingRatio);
      release(now, plan);
      return;
    }
    const via = { x: target.x * 0.35, y: 4.4, z: -16.67 };
    setPose(bezier(target, via, drop, clamp(rolled / 0.27, 0, 1)), tau, plan.timingRatio);
  };

  let previousZ: number = launch.z;
  let stillSince: number | null = null;
  const soccerFrame = (now: number) => {
    const p = body.position;
    const v = body.velocity;
    if (!state.captured) {
      if (previousZ > CAPTURE_Z && CAPTURE_Z >= p.z && Math.abs(p.x) < GOAL.width / 2 - 0.13 && p.y > 0.16 && p.y < GOAL.height - 0.1) {
        state.captured = true;
        const perfect = event.kind === "perfect";
        netRefs.soccer?.kick({ x: p.x, y: p.y, z: p.z }, perfect ? 2.05 : 1.45);
        v.set(0.3 * v.x, Math.min(0.25 * v.y, -0.35), 0.16 * v.z);
        body.linearDamping = 0.3;
        body.angularDamping = 0.09;
        body.wakeUp();
        if (perfect && isCenterStrike(event.error, event.perfectWindow ?? DEFAULT_PERFECT_WINDOW)) onSoccerCenterScore?.();
      }
    } else {
      const R = SOCCER_RADIUS;
      const zBack = GOAL.backZ - 0.18 + R / 2;
      if (p.z < zBack) {
        p.z = zBack;
        if (v.z < 0) v.set(0.3 * v.x, Math.min(v.y, 0.2 * v.y), clamp(0.06 * Math.abs(v.z), 0.12, 0.45));
      }
      const zFront = GOAL.mouthZ - 0.58 * R;
      if (p.z > zFront) {
        p.z = zFront;
        if (v.z > 0) v.z = -0.2 * Math.abs(v.z);
      }
      const n = clamp((GOAL.mouthZ - p.z) / GOAL.depth, 0, 1);
      const half = lerp(GOAL.width / 2, GOAL.rearWidth / 2, n) - 0.62 * R;
      if (Math.abs(p.x) > half) {
        const s = p.x < 0 ? -1 : 1;
        p.x = s * half;
        v.x = -s * 0.22 * Math.abs(v.x);
      }
      if (p.y <= R + 0.045) {
        body.linearDamping = 0.24;
        body.angularDamping = 0.18;
        if (v.y > 0.78) v.y = 0.78;
        v.x *= 0.988;
        v.z *= 0.986;
        if (Math.hypot(v.x, v.z) < 0.12 && Math.abs(v.y) < 0.16) {
          if (stillSince === null) stillSince = now;
          else if (now - stillSince >= 420) body.sleep();
        } else {
          stillSince = null;
        }
      } else {
        body.linearDamping = 0.13;
        stillSince = null;
      }
    }
    previousZ = p.z;
  };

  const ball: ShotBall = {
    id: event.id,
    group,
    body,
    created: now,
    sport,
    restedAt: null,
    state,
    update(now: number) {
      if (scripted && !state.released && state.plan) scriptedFlight(now, state.plan);
      if (sport === "soccer") soccerFrame(now);
      if (burst) {
        const u = (now - burst.started) / SCORE_BURST_MS;
        if (u >= 1) {
          burst.fx.group.removeFromParent();
          burst.fx.dispose();
          burst = null;
        } else {
          burst.fx.update(clamp(u, 0, 1));
        }
      }
      if (state.released && body.position.y <= radius + 0.025 && body.velocity.length() < 0.12) body.sleep();
    },
    dispose() {
      if (burst) {
        burst.fx.group.removeFromParent();
        burst.fx.dispose();
        burst = null;
      }
      disposeBallGroup(group);
    },
  };
  return ball;
}

interface FadeRecord {
  clones: ThreeMaterial[];
  opacity: number[];
  depthWrite: boolean[];
  transparent: boolean[];
}

const FADE_KEY = "sportsFade";

/**
 * Fades every mesh of a ball group. Materials are cloned per mesh before they are touched,
 * so the materials that ball clones share are never changed. A mesh seen for the first time
 * (for example a model that arrived while the ball was fading) gets its own clones at once,
 * so it never shows the shared opaque material.
 */
export function applyFade(group: Object3D, f: number): void {
  group.traverse((obj) => {
    if (!(obj instanceof Mesh)) return;
    let record = obj.userData[FADE_KEY] as FadeRecord | undefined;
    if (!record || !sameMaterials(obj.material, record.clones)) {
      if (record) for (const m of record.clones) m.dispose();
      const list: ThreeMaterial[] = Array.isArray(obj.material) ? obj.material : [obj.material];
      const clones = list.map((m) => m.clone());
      record = {
        clones,
        opacity: list.map((m) => m.opacity),
        depthWrite: list.map((m) => m.depthWrite),
        transparent: list.map((m) => m.transparent),
      };
      obj.userData[FADE_KEY] = record;
      obj.material = Array.isArray(obj.material) ? clones : (clones[0] as ThreeMaterial);
    }
    const r = record as FadeRecord;
    r.clones.forEach((m, i) => {
      const wasTransparent = r.transparent[i] ?? false;
      const transparent = f < 0.999 || wasTransparent;
      if (m.transparent !== transparent) {
        m.transparent = transparent;
        m.needsUpdate = true;
      }
      m.opacity = (r.opacity[i] ?? 1) * f;
      m.depthWrite = f > 0.72 && (r.depthWrite[i] ?? true);
    });
  });
}

function sameMaterials(current: ThreeMaterial | ThreeMaterial[], clones: ThreeMaterial[]): boolean {
  const list = Array.isArray(current) ? current : [current];
  return list.length === clones.length && list.every((m, i) => m === clones[i]);
}

/** Disposes of the materials that `applyFade` cloned (the shared ones are left alone). */
export function disposeFadeMaterials(group: Object3D): void {
  group.traverse((obj) => {
    const record = obj.userData[FADE_KEY] as FadeRecord | undefined;
    if (!record) return;
    for (const m of record.clones) m.dispose();
    delete obj.userData[FADE_KEY];
  });
}

export { restFadeFactor };

/** Releases a ball group's own resources: its fade clones and its contact shadow's material. */
export function disposeBallGroup(group: Object3D): void {
  disposeFadeMaterials(group);
  const shadow = group.userData.shadowMesh as Mesh | undefined;
  if (shadow) for (const m of Array.isArray(shadow.material) ? shadow.material : [shadow.material]) m.dispose();
}

/** Removes a ball from the scene and the world and releases what it owns. */
export function removeShotBall(ball: ShotBall, world: CANNON.World): void {
  ball.group.removeFromParent();
  world.removeBody(ball.body);
  ball.dispose();
}

/**
 * The per-frame pass over the balls after the physics step: each ball's update, mesh and
 * shadow placement, rest, fade and removal, then the ball cap. Returns the balls kept.
 */
export function stepShotBalls(balls: ShotBall[], now: number, world: CANNON.World): ShotBall[] {
  const kept: ShotBall[] = [];
  for (const ball of balls) {
    ball.update(now);
    const body = ball.body;
    const p = body.position;
    ball.group.position.set(p.x, p.y, p.z);
    const mesh = ball.group.userData.ballMesh as Object3D | undefined;
    mesh?.quaternion.set(body.quaternion.x, body.quaternion.y, body.quaternion.z, body.quaternion.w);
    const shadow = ball.group.userData.shadowMesh as Mesh | undefined;
    if (shadow) {
      const h = Math.max(0, p.y);
      const k = 1 + 0.16 * Math.min(h, 4);
      shadow.position.y = -h + 0.025;
      shadow.scale.set(k, 0.38 * k, 1);
      const m = shadow.material as ThreeMaterial;
      if (!Array.isArray(shadow.material)) m.opacity = 0.2 / (1 + 0.38 * h);
    }
    const speed = body.velocity.length();
    let remove = p.y < -2;
    if (ball.sport === "basketball") {
      if (ball.state.released && p.y <= 0.38 && speed < 0.55) {
        if (ball.restedAt === null) {
          ball.restedAt = now;
          body.sleep();
        }
      } else {
        ball.restedAt = null;
      }
      if ((ball.restedAt !== null && now - ball.restedAt > 1500) || now - ball.created > 12000) remove = true;
    } else {
      if (p.y <= 0.245 && speed < 0.24) {
        if (ball.restedAt === null) {
          ball.restedAt = now;
          body.sleep();
        }
      } else {
        ball.restedAt = null;
      }
      if (ball.restedAt !== null) {
        const f = restFadeFactor(now - ball.restedAt);
        if (f < 1) applyFade(ball.group, f);
        if (now - ball.restedAt >= 5650) remove = true;
      }
      if (now - ball.created > 20000) remove = true;
    }
    if (remove) removeShotBall(ball, world);
    else kept.push(ball);
  }
  return capShotBalls(kept, world);
}

/** Removes the oldest surplus balls above the sport's cap (soccer: only balls lying still). */
export function capShotBalls(balls: ShotBall[], world: CANNON.World): ShotBall[] {
  const sport = balls[0]?.sport;
  if (!sport) return balls;
  const surplus = balls.length - BALL_CAP[sport];
  if (surplus <= 0) return balls;
  const candidates = balls
    .filter((b) => sport === "basketball" || (b.body.position.y <= 0.24 && b.body.velocity.length() < 0.35))
    .sort((a, b) => a.created - b.created)
    .slice(0, surplus);
  if (candidates.length === 0) return balls;
  const gone = new Set(candidates);
  for (const b of candidates) removeShotBall(b, world);
  return balls.filter((b) => !gone.has(b));
}

// Headless runs of the shot balls in the physics world with a fake stage clock.
import * as CANNON from "cannon-es";
import { Group, Mesh, MeshBasicMaterial, MeshStandardMaterial, Scene, SphereGeometry, CircleGeometry } from "three";
import { describe, expect, it, vi } from "vitest";
import type { ShotEvent, Sport } from "../stage/types";
import { GOAL } from "./geometry";
import { spawnShotBall, stepShotBalls, type NetRefs, type ShotBall } from "./shotBall";
import { createSportsWorld, stepWorld } from "./world";

const sharedMaterial = new MeshStandardMaterial({ color: 0xb94a18 });
const sphere = new SphereGeometry(1, 8, 6);

function createBall(_kind: Sport, radius: number): Group {
  const group = new Group();
  const holder = new Group();
  const mesh = new Mesh(sphere, sharedMaterial);
  mesh.scale.setScalar(radius);
  holder.add(mesh);
  const shadow = new Mesh(new CircleGeometry(radius * 0.86, 8), new MeshBasicMaterial({ transparent: true, opacity: 0.22 }));
  group.add(holder, shadow);
  group.userData.ballMesh = holder;
  group.userData.shadowMesh = shadow;
  return group;
}

let counter = 0;
const shot = (error: number, kind: ShotEvent["kind"] = error === 0 ? "perfect" : "late"): ShotEvent => ({
  id: `shot-${(counter += 1)}`,
  kind,
  error,
  absError: Math.abs(error),
  perfectWindow: 80,
  correctWindow: 150,
  intervalMs: 600,
});

function rig(sport: Sport) {
  const scene = new Scene();
  const world = createSportsWorld(sport);
  const kicks: { x: number; y: number; z: number; strength: number | undefined }[] = [];
  const net = { kick: (p: { x: number; y: number; z: number }, strength?: number) => kicks.push({ ...p, strength }) };
  const netRefs: NetRefs = sport === "soccer" ? { soccer: net } : { basketball: net };
  const onBasketballScore = vi.fn();
  const onSoccerCenterScore = vi.fn();
  let now = 1000;
  let balls: ShotBall[] = [];
  const r = {
    scene,
    world,
    kicks,
    onBasketballScore,
    onSoccerCenterScore,
    get now() {
      return now;
    },
    get balls() {
      return balls;
    },
    spawn(event: ShotEvent) {
      const ball = spawnShotBall(scene, world, sport, event, netRefs, onBasketballScore, onSoccerCenterScore, now, { createBall });
      balls.push(ball);
      return ball;
    },
    /** Runs frames of 1/60 s for `ms` of stage time; `each` sees every frame. */
    run(ms: number, each?: () => void) {
      const end = now + ms;
      while (now < end) {
        const d = 1000 / 60;
        now += d;
        stepWorld(world, d);
        balls = stepShotBalls(balls, now, world);
        each?.();
      }
    },
  };
  return r;
}

describe("basketball flight", () => {
  it("flies a perfect make on its scripted path, then releases it to fall through the rim", () => {
    const r = rig("basketball");
    const ball = r.spawn(shot(0, "perfect"));
    expect(ball.body.type).toBe(CANNON.Body.KINEMATIC);
    r.run(610);
    // half way: the quadratic path through the high control point
    expect(ball.body.position.y).toBeGreaterThan(4.5);
    expect(ball.state.released).toBe(false);
    r.run(650);
    expect(ball.state.released).toBe(true);
    expect(ball.body.type).toBe(CANNON.Body.DYNAMIC);
    expect(ball.body.mass).toBe(0.62);
    expect(ball.body.invMass).toBeCloseTo(1 / 0.62, 6);
    expect(r.kicks).toHaveLength(1);
    expect(r.kicks[0]?.strength).toBe(1.62);
    expect(r.onBasketballScore).toHaveBeenCalledTimes(1);
    // it drops through the ring (the rim spheres are not in its mask) instead of hanging there
    let lowest = Infinity;
    r.run(900, () => (lowest = Math.min(lowest, ball.body.position.y)));
    expect(lowest).toBeLessThan(1);
    expect(Math.abs(ball.body.position.z + 16.67)).toBeLessThan(1.2);
    expect(r.onBasketballScore).toHaveBeenCalledTimes(1);
  });

  it("rolls a rim make on the error's side and kicks the net harder; only a perfect make is reported", () => {
    const r = rig("basketball");
    const ball = r.spawn(shot(-140, "late"));
    expect(ball.state.plan?.finish).toBe("left-rim");
    r.run(1300);
    expect(ball.state.released).toBe(false);
    expect(ball.body.position.x).toBeLessThan(0);
    r.run(200);
    expect(ball.state.released).toBe(true);
    expect(r.kicks[0]?.strength).toBe(1.92);
    let lowest = Infinity;
    r.run(1000, () => (lowest = Math.min(lowest, ball.body.position.y)));
    expect(lowest).toBeLessThan(1);
    expect(r.onBasketballScore).not.toHaveBeenCalled();
  });

  it("stands the scripted flight still while the stage clock does", () => {
    const r = rig("basketball");
    const ball = r.spawn(shot(0, "perfect"));
    r.run(500);
    const y = ball.body.position.y;
    ball.update(r.now); // same clock, no step: same place
    expect(ball.body.position.y).toBe(y);
  });

  it("flies a miss by physics beside the rim and never scores it", () => {
    const r = rig("basketball");
    const ball = r.spawn(shot(260, "far"));
    expect(ball.body.type).toBe(CANNON.Body.DYNAMIC);
    expect(ball.state.plan?.outcome).toBe("right");
    let passedRim = false;
    r.run(4000, () => {
      if (Math.abs(ball.body.position.z + 16.67) < 0.3 && ball.body.position.y > 3) passedRim ||= ball.body.position.x > 1;
    });
    expect(passedRim).toBe(true);
    expect(r.kicks).toHaveLength(0);
    expect(r.onBasketballScore).not.toHaveBeenCalled();
  });

  it("rests a ball on the floor, removes it 1.5 s later, and keeps at most 8", () => {
    const r = rig("basketball");
    const first = r.spawn(shot(0, "perfect"));
    r.run(4000);
    expect(r.balls).toContain(first);
    r.run(6000);
    expect(r.balls).not.toContain(first);
    expect(r.world.bodies).not.toContain(first.body);
    expect(r.scene.children).not.toContain(first.group);

    const spawned: ShotBall[] = [];
    for (let i = 0; i < 9; i += 1) {
      spawned.push(r.spawn(shot(0, "perfect")));
      r.run(20);
    }
    expect(r.balls).toHaveLength(8);
    expect(r.balls).not.toContain(spawned[0]);
    expect(r.world.bodies).not.toContain(spawned[0]?.body);
  });
});

describe("soccer flight", () => {
  it.each([
    // error, kind, captured, kick strength, centre strike reported
    [0, "perfect", true, 2.05, 1],
    [20, "perfect", true, 2.05, 1],
    [40, "perfect", true, 2.05, 0], // perfect, but not within 30 % of the perfect window
    [-150, "late", true, 1.45, 0],
    [155, "far", true, 1.45, 0], // inside the transition band: caught, never called a score
    [-300, "far", false, undefined, 0],
    [600, "far", false, undefined, 0],
  ] as const)("a shot %d ms off (%s): caught %s", (error, kind, captured, strength, centre) => {
    const r = rig("soccer");
    const ball = r.spawn(shot(error, kind));
    r.run(3000);
    expect(ball.state.captured).toBe(captured);
    expect(r.kicks[0]?.strength).toBe(strength);
    expect(r.onSoccerCenterScore).toHaveBeenCalledTimes(centre);
    if (captured) {
      // the net keeps it: between the mouth and the back netting, inside the side netting
      const p = ball.body.position;
      expect(p.z).toBeLessThan(GOAL.mouthZ);
      expect(p.z).toBeGreaterThan(GOAL.backZ - 0.2);
      expect(Math.abs(p.x)).toBeLessThan(GOAL.width / 2);
      expect(p.y).toBeLessThan(0.3);
    }
  });

  it("rests a caught ball, fades it on cloned materials after 5 s and removes it at 5.65 s", () => {
    const r = rig("soccer");
    const ball = r.spawn(shot(0, "perfect"));
    r.run(4000);
    expect(ball.restedAt).not.toBeNull();
    const restedAt = ball.restedAt as number;
    const holder = ball.group.userData.ballMesh as Group;
    const mesh = holder.children[0] as Mesh;
    r.run(restedAt + 5000 - r.now);
    expect(mesh.material).toBe(sharedMaterial);
    r.run(325);
    const faded = mesh.material as MeshStandardMaterial;
    expect(faded).not.toBe(sharedMaterial);
    expect(faded.transparent).toBe(true);
    expect(faded.opacity).toBeGreaterThan(0.3);
    expect(faded.opacity).toBeLessThan(0.7);
    expect(faded.depthWrite).toBe(false);

    // the model arrives while the ball fades: its shared material must not show opaque
    const modelMaterial = new MeshStandardMaterial({ color: 0xffffff });
    const model = new Mesh(sphere, modelMaterial);
    holder.clear();
    holder.add(model);
    r.run(20);
    expect(model.material).not.toBe(modelMaterial);
    expect((model.material as MeshStandardMaterial).opacity).toBeLessThan(0.7);
    expect(modelMaterial.opacity).toBe(1);
    expect(modelMaterial.transparent).toBe(false);
    expect(sharedMaterial.opacity).toBe(1);
    expect(sharedMaterial.transparent).toBe(false);

    const clone = model.material as MeshStandardMaterial;
    const disposed = vi.fn();
    clone.addEventListener("dispose", disposed);
    r.run(restedAt + 5660 - r.now);
    expect(r.balls).not.toContain(ball);
    expect(disposed).toHaveBeenCalled();
  });

  it("keeps at most 18 balls lying still, but lets a surplus in flight stand until it lands", () => {
    const r = rig("soccer");
    const spawned: ShotBall[] = [];
    for (let i = 0; i < 20; i += 1) {
      spawned.push(r.spawn(shot(((i % 10) - 5) * 28, "late")));
      r.run(50);
    }
    // all in the air: nothing in flight is removed
    expect(r.balls).toHaveLength(20);
    r.run(5000);
    expect(r.balls).toHaveLength(18);
    expect(r.balls).not.toContain(spawned[0]);
    expect(r.balls).not.toContain(spawned[1]);
    expect(r.balls).toContain(spawned[19]);
  });
});

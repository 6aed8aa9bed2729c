// The physics world of a sports stage: gravity, the default contact and the static colliders
// (ground, walls, backboard and rim for basketball; walls, posts and crossbar for soccer).
import * as CANNON from "cannon-es";
import type { Sport } from "../stage/types";
import { GOAL, GRAVITY, RIM_CENTER, RIM_RADIUS } from "./geometry";

export const FIXED_STEP = 1 / 60;
export const MAX_FRAME_SECONDS = 0.033;
export const MAX_SUB_STEPS = 3;

const staticBox = (
  world: CANNON.World,
  at: [number, number, number],
  size: [number, number, number],
  material?: CANNON.Material,
) => {
  const body = new CANNON.Body({
    mass: 0,
    shape: new CANNON.Box(new CANNON.Vec3(size[0] / 2, size[1] / 2, size[2] / 2)),
    position: new CANNON.Vec3(...at),
    ...(material ? { material } : {}),
  });
  world.addBody(body);
  return body;
};

export function createSportsWorld(sport: Sport): CANNON.World {
  const world = new CANNON.World({ gravity: new CANNON.Vec3(0, -GRAVITY, 0), allowSleep: true });
  world.defaultContactMaterial.friction = 0.52;
  world.defaultContactMaterial.restitution = 0.68;

  const ground = new CANNON.Body({
    mass: 0,
    shape: new CANNON.Plane(),
    ...(sport === "soccer" ? { material: new CANNON.Material({ friction: 0.74, restitution: 0.48 }) } : {}),
  });
  ground.quaternion.setFromEuler(-Math.PI / 2, 0, 0);
  world.addBody(ground);

  if (sport === "basketball") {
    staticBox(world, [0, 1.6, -21], [17, 3.2, 0.18]);
    for (const s of [-1, 1]) staticBox(world, [s * 8.25, 1.35, -7.5], [0.18, 2.7, 32]);
    staticBox(world, [0, 4.48, -17.13], [1.85, 1.02, 0.12]);
    for (let k = 0; k < 24; k += 1) {
      const theta = (k * 2 * Math.PI) / 24;
      const sphere = new CANNON.Body({
        mass: 0,
        shape: new CANNON.Sphere(0.045),
        position: new CANNON.Vec3(
          RIM_RADIUS * Math.cos(theta),
          RIM_CENTER.y,
          RIM_CENTER.z + RIM_RADIUS * Math.sin(theta),
        ),
        collisionFilterGroup: 2,
      });
      world.addBody(sphere);
    }
  } else {
    const restitution = (r: number) => new CANNON.Material({ restitution: r });
    staticBox(world, [0, 1.6, -8.95], [17, 3.2, 0.18], restitution(0.56));
    for (const s of [-1, 1]) staticBox(world, [s * 8.25, 1.35, -2.2], [0.18, 2.7, 12.4], restitution(0.58));
    const edge = 2.1 * GOAL.postRadius;
    for (const s of [-1, 1]) {
      staticBox(world, [(s * GOAL.width) / 2, GOAL.height / 2, GOAL.mouthZ], [edge, GOAL.height, edge], restitution(0.42));
    }
    staticBox(world, [0, GOAL.height, GOAL.mouthZ], [GOAL.width + edge, edge, edge], restitution(0.46));
  }
  return world;
}

/** One physics step for a frame of `frameMs` real milliseconds (a long frame is cut short). */
export function stepWorld(world: CANNON.World, frameMs: number): void {
  world.step(FIXED_STEP, Math.min(MAX_FRAME_SECONDS, frameMs / 1000), MAX_SUB_STEPS);
}

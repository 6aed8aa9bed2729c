// Basketball scenery: the hoop on its mobile stand in front of the arena picture, a plane that
// catches shadows on the pictured floor, and the score burst at the rim.
import {
  AdditiveBlending,
  BoxGeometry,
  BufferGeometry,
  CylinderGeometry,
  DoubleSide,
  Float32BufferAttribute,
  Group,
  Mesh,
  MeshBasicMaterial,
  MeshPhysicalMaterial,
  MeshStandardMaterial,
  PlaneGeometry,
  PointLight,
  Points,
  PointsMaterial,
  RingGeometry,
  ShadowMaterial,
  TorusGeometry,
  type Object3D,
} from "three";
import { RIM_CENTER, RIM_RADIUS } from "../physics/geometry";
import type { BasketballFinish } from "../physics/shotPlanning";
import type { ScoreBurst } from "../physics/shotBall";
import { beamBetween, roundedSlab, taperedBlock } from "./blocks";

type P = [number, number, number];

const castAll = (root: Object3D) =>
  root.traverse((o) => {
    if (o instanceof Mesh) {
      o.castShadow = true;
      o.receiveShadow = true;
    }
  });

export function buildShadowCatcher(): Mesh {
  const plane = new Mesh(
    new PlaneGeometry(18, 34),
    new ShadowMaterial({ color: 0x120b08, opacity: 0.2, depthWrite: false }),
  );
  plane.rotation.x = -Math.PI / 2;
  plane.position.set(0, 0.004, -9);
  plane.receiveShadow = true;
  plane.renderOrder = -1;
  return plane;
}

export function buildBasketballHoop(): Group {
  const hoop = new Group();
  hoop.name = "basketball-hoop";
  const glass = new MeshPhysicalMaterial({
    color: 0xc9dbe1, roughness: 0.1, transparent: true, opacity: 0.2, depthWrite: false,
    clearcoat: 0.72, clearcoatRoughness: 0.12,
  });
  const frame = new MeshPhysicalMaterial({ color: 0xbfc4c5, roughness: 0.27, metalness: 0.78, clearcoat: 0.12, clearcoatRoughness: 0.28 });
  const square = new MeshPhysicalMaterial({ color: 0xf3f1ea, roughness: 0.32, metalness: 0.18, clearcoat: 0.12 });
  const rear = new MeshPhysicalMaterial({ color: 0x9da4a5, roughness: 0.26, metalness: 0.8, clearcoat: 0.1, clearcoatRoughness: 0.3 });
  const bolt = new MeshStandardMaterial({ color: 0x353b3d, roughness: 0.3, metalness: 0.82 });
  const rimMaterial = new MeshPhysicalMaterial({ color: 0xd95217, roughness: 0.3, metalness: 0.62, clearcoat: 0.18, clearcoatRoughness: 0.3 });
  const pad = new MeshPhysicalMaterial({ color: 0x24313a, roughness: 0.66, metalness: 0.04, clearcoat: 0.12, clearcoatRoughness: 0.58 });
  const plate = new MeshStandardMaterial({ color: 0x4d5d66, roughness: 0.6, metalness: 0.12 });

  const box = (size: P, at: P, material: MeshStandardMaterial) => {
    const mesh = new Mesh(new BoxGeometry(...size), material);
    mesh.position.set(...at);
    hoop.add(mesh);
    return mesh;
  };
  const cylinder = (r: number, h: number, at: P, material: MeshStandardMaterial, axisX = false) => {
    const mesh = new Mesh(new CylinderGeometry(r, r, h, 24), material);
    mesh.position.set(...at);
    if (axisX) mesh.rotation.z = Math.PI / 2;
    hoop.add(mesh);
    return mesh;
  };
  const place = (mesh: Mesh, at: P) => {
    mesh.position.set(...at);
    hoop.add(mesh);
    return mesh;
  };

  box([1.82, 1.06, 0.045], [0, 4.48, -17.13], glass);
  box([1.9, 0.045, 0.055], [0, 4.48 + 0.53, -17.095], frame);
  box([1.9, 0.045, 0.055], [0, 4.48 - 0.53, -17.095], frame);
  for (const s of [-1, 1]) box([0.045, 1.06, 0.055], [s * 0.91, 4.48, -17.095], frame);
  box([0.59, 0.024, 0.018], [0, 4.2 + 0.225, -17.061], square);
  box([0.59, 0.024, 0.018], [0, 4.2 - 0.225, -17.061], square);
  for (const s of [-1, 1]) box([0.024, 0.45, 0.018], [s * 0.295, 4.2, -17.061], square);
  box([1.28, 0.075, 0.1], [0, 4.82, -17.18], rear);
  box([1.28, 0.075, 0.1], [0, 4.13, -17.18], rear);
  for (const s of [-1, 1]) box([0.075, 0.78, 0.1], [s * 0.5, 4.475, -17.18], rear);
  for (const sx of [-1, 1]) {
    for (const sy of [-1, 1]) {
      const b = cylinder(0.035, 0.026, [sx * 0.78, 4.48 + sy * 0.39, -17.03], bolt);
      b.rotation.x = Math.PI / 2;
    }
  }
  const rim = new Mesh(new TorusGeometry(RIM_RADIUS, 0.026, 18, 96), rimMaterial);
  rim.rotation.x = Math.PI / 2;
  place(rim, [RIM_CENTER.x, RIM_CENTER.y, RIM_CENTER.z]);
  place(roundedSlab(0.28, 0.17, 0.055, 0.025, rimMaterial), [0, 4.04, -17.055]);
  for (const s of [-1, 1]) hoop.add(beamBetween([s * 0.11, 4.02, -17.04], [s * 0.31, 4.02, -16.77], 0.032, 0.032, rimMaterial));
  cylinder(0.065, 0.34, [0, 3.935, -17.11], bolt, true);
  place(roundedSlab(1.74, 0.085, 0.095, 0.025, pad), [0, 3.915, -17.115]);
  for (const s of [-1, 1]) {
    hoop.add(beamBetween([s * 0.4805, 1.52, -18.14], [s * 0.5022, 4.37, -17.31], 0.105, 0.14, rear));
    hoop.add(beamBetween([s * 0.48, 3.04, -17.63], [s * 0.5, 4.14, -17.19], 0.075, 0.09, rear));
  }
  box([1.08, 0.1, 0.16], [0, 1.58, -18.12], rear);
  box([1.16, 0.09, 0.14], [0, 2.45, -17.82], rear);
  box([1.22, 0.09, 0.14], [0, 3.35, -17.52], rear);
  box([1.18, 0.1, 0.14], [0, 4.35, -17.31], rear);
  const pole = cylinder(0.075, 2.04, [0, 2.48, -17.94], bolt);
  pole.rotation.set(-0.28, 0, -0.13);
  const rod = cylinder(0.035, 1.2, [0, 3.43, -17.6], frame);
  rod.rotation.set(-0.28, 0, -0.13);
  place(taperedBlock(1.62, 1.36, 0.58, 1.48, pad), [0, 0.32, -18.35]);
  place(taperedBlock(0.96, 0.68, 1.18, 0.62, pad), [0, 1.04, -18.12]);
  place(roundedSlab(1.3, 0.36, 0.055, 0.065, plate), [0, 0.33, -17.58]);
  box([1.08, 0.015, 0.01], [0, 0.33, -17.535], bolt);
  for (const s of [-1, 1]) box([0.018, 0.88, 0.018], [s * 0.36, 1.04, -17.8], plate);
  for (const s of [-1, 1]) cylinder(0.11, 0.08, [s * 0.57, 0.11, -18.62], bolt, true);
  castAll(hoop);
  return hoop;
}

const BURST_COLOURS: Record<BasketballFinish, number> = {
  swish: 0xffe48a,
  "left-rim": 0xffbe5b,
  "right-rim": 0xffbe5b,
};

const BURST_AT = { x: 0, y: 4.02, z: -16.31 };

/**
 * The light of the score bursts, dark between them. It stays in the scene from the start: a
 * light added or taken away changes the programs of every lit material, which are compiled
 * anew at the next draw (on a software renderer that stops the stage for a second or more).
 */
export function createBurstLight(): PointLight {
  const light = new PointLight(BURST_COLOURS.swish, 0, 2.8);
  light.position.set(BURST_AT.x, BURST_AT.y, BURST_AT.z + 0.08);
  return light;
}

/** The rings and sparks of a made shot at the rim; it lights the rim through `light` (see createBurstLight). */
export function createScoreBurst(finish: BasketballFinish, light: PointLight): ScoreBurst {
  const colour = BURST_COLOURS[finish];
  const group = new Group();
  group.position.set(BURST_AT.x, BURST_AT.y, BURST_AT.z);
  group.renderOrder = 10;
  const ringMaterial = (opacity: number) =>
    new MeshBasicMaterial({ color: colour, transparent: true, opacity, blending: AdditiveBlending, side: DoubleSide, depthTest: false, depthWrite: false });
  const outer = new Mesh(new RingGeometry(0.32, 0.355, 64), ringMaterial(0.9));
  const inner = new Mesh(new RingGeometry(0.18, 0.202, 48), ringMaterial(0.62));
  const count = 22;
  const base = new Float32Array(count * 3);
  for (let i = 0; i < count; i += 1) {
    const t = (2 * Math.PI * i) / count + 0.11 * (i % 4);
    const rho = 0.65 + 0.1 * (i % 6);
    base[i * 3] = rho * Math.cos(t);
    base[i * 3 + 1] = 0.72 * rho * Math.sin(t) + 0.24;
    base[i * 3 + 2] = 0.07 * ((i % 5) - 2);
  }
  const pointsGeometry = new BufferGeometry();
  const positions = new Float32Array(base.length);
  const attribute = new Float32BufferAttribute(positions, 3);
  pointsGeometry.setAttribute("position", attribute);
  const pointsMaterial = new PointsMaterial({ color: colour, size: 0.075, transparent: true, opacity: 0.95, blending: AdditiveBlending, depthTest: false, depthWrite: false });
  const points = new Points(pointsGeometry, pointsMaterial);
  points.frustumCulled = false;
  light.color.set(colour);
  for (const o of [outer, inner, points]) o.renderOrder = 10;
  group.add(outer, inner, points);
  const outerMaterial = outer.material;
  const innerMaterial = inner.material;
  const burst: ScoreBurst = {
    group,
    update(u) {
      const e = 1 - (1 - u) * (1 - u);
      outer.scale.setScalar(0.7 + 1.25 * e);
      outerMaterial.opacity = 0.9 * (1 - u) * (1 - u);
      inner.scale.setScalar(0.55 + 0.85 * e);
      innerMaterial.opacity = 0.62 * (1 - u);
      for (let i = 0; i < base.length; i += 3) {
        positions[i] = (base[i] as number) * e;
        positions[i + 1] = (base[i + 1] as number) * e - 0.42 * e * e;
        positions[i + 2] = (base[i + 2] as number) * e;
      }
      attribute.needsUpdate = true;
      pointsMaterial.opacity = 0.95 * (1 - u) * (1 - u);
      light.intensity = 1.6 * Math.sin(Math.PI * Math.min(1, 2.2 * u));
    },
    dispose() {
      outer.geometry.dispose();
      inner.geometry.dispose();
      outerMaterial.dispose();
      innerMaterial.dispose();
      pointsGeometry.dispose();
      pointsMaterial.dispose();
      light.intensity = 0;
    },
  };
  burst.update(0);
  return burst;
}

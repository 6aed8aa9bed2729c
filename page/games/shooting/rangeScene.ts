// The shooting range's 3-D scene: the range picture behind, the weapon in front, twelve
// animal cut-outs on the conveyor, shots in flight and their impacts. Built once and made
// ready for a run (a beat interval) by `reset`; each frame only moves, turns, scales and fades
// what is there. Impacts come from a pool and go back to it when they have faded, so a shot
// allocates nothing for the renderer. No renderer here, so it can be built and stepped anywhere.
import * as THREE from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";
import type { Grade } from "../../rhythm/judging";
import { releaseLights } from "../engine/webgl";
import {
  crosshairHeight,
  flightAt,
  knockAngle,
  leadBeats,
  missEndPoint,
  MISS_IMPACT_MS,
  ROW_DEPTH,
  SCENES,
  shotTarget,
  startPoint,
  TARGET_COUNT,
  targetEndPoint,
  targetX,
  wrapped,
  type Point,
  type RangeScene,
} from "./range";

const MUZZLE_MS = 90;
const EDGE_LAYERS = 6;
const PAINT_COLOURS = ["#ff4f7b", "#ffb400", "#38d39f", "#3fa2ff", "#b36bff"] as const;

export interface RangeTarget {
  id: number;
  group: THREE.Group;
  hinge: THREE.Group;
  knockedAt: number | null;
  lastX: number;
}

interface Shot {
  group: THREE.Mesh;
  flash: THREE.Mesh;
  createdAt: number;
  start: Point;
  end: Point;
  kind: Grade;
  target: number | null;
}

/** One pooled impact: every kind of particle it may show, of which each use shows some. */
interface Impact {
  group: THREE.Group;
  ring: THREE.Mesh;
  ringMaterial: THREE.MeshBasicMaterial;
  /** The sparks and, after a perfect hit, the sparkles: one draw, each glint in its colour. */
  glints: ParticleSet;
  puffs: ParticleSet;
  drops: ParticleSet;
  /** The sets shown by the current use. */
  shown: ParticleSet[];
  createdAt: number;
  durationMs: number;
}

/** Particles of one kind, drawn at once as instances of one mesh; `mesh.count` are shown. */
interface ParticleSet {
  mesh: THREE.InstancedMesh;
  material: THREE.MeshBasicMaterial;
  velocities: THREE.Vector3[];
  grows: boolean;
}

/** Some particles of a set: how many, how fast they fly apart, and their colour (for a set of several colours). */
interface ParticleGroup {
  count: number;
  speed: number;
  colour?: THREE.Color;
}

const SPARK_COLOUR = new THREE.Color("#ffcf6b");
const SPARKLE_COLOUR = new THREE.Color("#fffbe0");
const SPARKS_ON_HIT = 10;
const SPARKS_ON_MISS = 6;
const SPARKLES = 14;

export interface ShotRequest {
  kind: Grade;
  error: number;
  index: number;
  /** False for a tap that is not a hit: the ball lands between two targets. */
  onTarget: boolean;
  perfectWindow: number;
}

export interface RangeStep {
  /** Targets knocked over by shots landing this frame, with whether the shot was perfect. */
  knocked: { id: number; perfect: boolean }[];
}

export interface RangeWorld {
  scene: THREE.Scene;
  /** The paintball targets' own layer, drawn inside the hall's opening only; null for the cannon. */
  targetLayer: THREE.Scene | null;
  camera: THREE.PerspectiveCamera;
  targets: RangeTarget[];
  /** Fires a shot at scene time `now`; returns its target (or null). */
  fire: (shot: ShotRequest, now: number) => number | null;
  /** Moves everything to scene time `now` and conveyor position `position` (beats). */
  step: (now: number, position: number) => RangeStep;
  /** Ready for a new run at this beat interval: no shots or impacts, every target standing. */
  reset: (intervalMs: number) => void;
  resize: (width: number, height: number) => void;
  /** The crosshair's height as a fraction of the view from the top. */
  crosshairTop: () => number;
  shotsInFlight: () => number;
  impacts: () => number;
  dispose: () => void;
}

export interface RangePictures {
  background?: THREE.Texture | null;
  targets?: readonly (THREE.Texture | null)[];
}

export function buildRangeWorld(kind: RangeScene, intervalMs: number, pictures: RangePictures = {}): RangeWorld {
  const c = SCENES[kind];
  let lead = leadBeats(kind, intervalMs);
  const scene = new THREE.Scene();
  scene.background = pictures.background ?? new THREE.Color(kind === "cannon" ? "#a9c8dc" : "#2a323b");
  const targetLayer = kind === "paintball" ? new THREE.Scene() : null;
  const targetScene = targetLayer ?? scene;
  const camera = new THREE.PerspectiveCamera(46, 16 / 9, 0.1, 60);
  camera.position.set(0, 1.72, 4.55);
  camera.lookAt(0, 1.12, -4.9);

  const geometries: THREE.BufferGeometry[] = [];
  const materials: THREE.Material[] = [];
  const geo = <T extends THREE.BufferGeometry>(g: T): T => (geometries.push(g), g);
  const mat = <T extends THREE.Material>(m: T): T => (materials.push(m), m);

  // lights, in both layers
  const addLights = (into: THREE.Scene) => {
    into.add(new THREE.HemisphereLight(kind === "cannon" ? "#dff0ff" : "#f2f4ff", kind === "cannon" ? "#4a5a2a" : "#3a3f46", 1.45));
    const sun = new THREE.DirectionalLight(kind === "cannon" ? "#fff1d6" : "#ffffff", 2.2);
    sun.position.set(-3, 7, 4);
    sun.target.position.set(0, 0, ROW_DEPTH);
    sun.castShadow = true;
    sun.shadow.mapSize.set(2048, 2048);
    into.add(sun, sun.target);
    const point = new THREE.PointLight(kind === "cannon" ? "#ffd9a0" : "#cfe3ff", 1.15, 20);
    point.position.set(0, 3, -3);
    into.add(point);
  };
  addLights(scene);
  if (targetLayer) addLights(targetLayer);

  // the weapon: its parts never move, so those of one material are one geometry and one draw
  const weapon = new THREE.Group();
  weapon.position.set(0, 0, 2.5);
  const metal = mat(new THREE.MeshStandardMaterial({ color: kind === "cannon" ? "#2b2f33" : "#3a3f47", metalness: 0.7, roughness: 0.4 }));
  /** `shape` turned and moved to where it sits in the weapon. */
  const placedPart = (shape: THREE.BufferGeometry, position: THREE.Vector3Tuple, rotation: THREE.Vector3Tuple = [0, 0, 0]) =>
    shape.applyMatrix4(new THREE.Matrix4().compose(new THREE.Vector3(...position), new THREE.Quaternion().setFromEuler(new THREE.Euler(...rotation)), new THREE.Vector3(1, 1, 1)));
  /** One mesh of the given parts (each placed already), in one material. */
  const weaponPart = (parts: THREE.BufferGeometry[], material: THREE.Material) => {
    const merged = geo(mergeGeometries(parts)!);
    for (const part of parts) part.dispose();
    weapon.add(new THREE.Mesh(merged, material));
  };
  if (kind === "cannon") {
    const woodMaterial = mat(new THREE.MeshStandardMaterial({ color: "#6b4423", roughness: 0.8 }));
    weaponPart(
      [
        placedPart(new THREE.CylinderGeometry(0.16, 0.22, 1.5, 24), [0, 0.5, -0.3], [Math.PI / 2 - 0.12, 0, 0]),
        placedPart(new THREE.CylinderGeometry(0.04, 0.04, 0.8, 8), [0, 0.32, 0], [0, 0, Math.PI / 2]),
      ],
      metal,
    );
    weaponPart(
      [
        ...[-1, 1].map((side) => placedPart(new THREE.TorusGeometry(0.32, 0.05, 8, 24), [side * 0.36, 0.32, 0], [0, Math.PI / 2, 0])),
        placedPart(new THREE.BoxGeometry(0.5, 0.16, 0.9), [0, 0.3, 0.2]),
      ],
      woodMaterial,
    );
  } else {
    weaponPart(
      [
        placedPart(new THREE.CylinderGeometry(0.045, 0.05, 0.9, 16), [0, 0.72, -0.4], [Math.PI / 2, 0, 0]),
        placedPart(new THREE.BoxGeometry(0.14, 0.16, 0.5), [0, 0.7, 0.1]),
        placedPart(new THREE.BoxGeometry(0.08, 0.22, 0.1), [0, 0.54, 0.22], [0.25, 0, 0]),
        placedPart(new THREE.BoxGeometry(0.1, 0.14, 0.4), [0, 0.66, 0.52]),
      ],
      metal,
    );
    const hopper = new THREE.Mesh(geo(new THREE.SphereGeometry(0.14, 16, 12)), mat(new THREE.MeshStandardMaterial({ color: "#f08a24", roughness: 0.5 })));
    hopper.position.set(0, 0.9, 0.05);
    weapon.add(hopper);
  }
  scene.add(weapon);

  // targets
  const shadowMaterial = mat(new THREE.MeshBasicMaterial({ color: "#000000", transparent: true, opacity: kind === "cannon" ? 0.35 : 0.12, depthWrite: false }));
  const shadowGeometry = geo(new THREE.CircleGeometry(0.5, 24));
  const rodMaterial = mat(new THREE.MeshStandardMaterial({ color: "#9aa3ad", metalness: 0.9, roughness: 0.3 }));
  const clampGeometry = geo(new THREE.BoxGeometry(0.06, 0.1, 0.06));
  const pictureCount = c.targets.length;
  // Each cut-out is one geometry: its six stacked copies and its face, told apart by their
  // vertex colours (the edge's dark wood, the face's white under the picture), and the
  // cut-outs of one picture are one instanced draw. Every triangle of it faces the same way,
  // so its picture needs no back-faces-first pass: a see-through two-sided material would
  // otherwise be drawn twice and switch its program back and forth on every frame. The
  // picture is mirrored left-right in its texture coordinates, not by a mirroring matrix,
  // which an instance cannot have (its faces would be lit from behind).
  const cutOutMaterials = Array.from({ length: pictureCount }, (_, p) =>
    mat(new THREE.MeshStandardMaterial({ map: pictures.targets?.[p] ?? null, vertexColors: true, transparent: true, alphaTest: 0.5, side: THREE.DoubleSide, forceSinglePass: true, roughness: 0.85 })),
  );
  const edgeColour = new THREE.Color("#5a4632");
  const coloured = (plane: THREE.BufferGeometry, colour: THREE.Color) => {
    const count = plane.getAttribute("position").count;
    plane.setAttribute("color", new THREE.Float32BufferAttribute(Array.from({ length: count }, () => [colour.r, colour.g, colour.b]).flat(), 3));
    return plane;
  };
  const cutOuts = Array.from({ length: pictureCount }, (_, p) => {
    const plane = new THREE.PlaneGeometry(c.pictureHeight * c.aspects[p]!, c.pictureHeight);
    const faceColour = new THREE.Color(pictures.targets?.[p] ? "#ffffff" : "#c9a36b");
    const parts = [
      ...Array.from({ length: EDGE_LAYERS }, (_, layer) => coloured(plane.clone().translate(0, 0, -c.thickness + (layer / EDGE_LAYERS) * c.thickness), edgeColour)),
      coloured(plane.clone(), faceColour),
    ];
    const merged = geo(mergeGeometries(parts)!);
    for (const part of [plane, ...parts]) part.dispose();
    const uv = merged.getAttribute("uv");
    for (let i = 0; i < uv.count; i += 1) uv.setX(i, 1 - uv.getX(i));
    return merged;
  });
  /** Where each target's cut-out is: its picture's instanced draw and its place in it. */
  const faces: { group: THREE.Group; face: THREE.Object3D; picture: number; slot: number }[] = [];
  // The targets' shadows, and the paintball targets' clamps, are one instanced draw each,
  // placed every frame from their target's conveyor place and hinge.
  const shadowLocal: THREE.Matrix4[] = [];
  const clampLocal: THREE.Matrix4[] = [];
  const flat = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(1, 0, 0), -Math.PI / 2);
  const targets: RangeTarget[] = [];
  for (let id = 0; id < TARGET_COUNT; id += 1) {
    const p = id % pictureCount;
    const width = c.pictureHeight * c.aspects[p]!;
    const group = new THREE.Group();
    const hinge = new THREE.Group();
    const cutOut = new THREE.Object3D();
    faces.push({ group, face: cutOut, picture: p, slot: Math.floor(id / pictureCount) });
    if (kind === "cannon") {
      // hinged at the base: the picture stands above the hinge
      hinge.position.y = c.hinge;
      cutOut.position.y = c.pictureHeight / 2;
      shadowLocal.push(new THREE.Matrix4().compose(new THREE.Vector3(0, 0.005, 0), flat, new THREE.Vector3(width * 0.9, 0.35, 1)));
    } else {
      // hung from a rod at the top with two clamps
      hinge.position.y = c.pictureHeight;
      cutOut.position.y = -c.pictureHeight / 2;
      for (const side of [-0.3, 0.3]) clampLocal.push(new THREE.Matrix4().makeTranslation(side * width, 0.02, 0));
      shadowLocal.push(new THREE.Matrix4().compose(new THREE.Vector3(0, -c.baseHeight + 0.005, 0), flat, new THREE.Vector3(width * 0.8, 0.3, 1)));
    }
    hinge.add(cutOut);
    group.add(hinge);
    group.position.set(targetX(id, 0, lead), c.baseHeight, ROW_DEPTH);
    targetScene.add(group);
    targets.push({ id, group, hinge, knockedAt: null, lastX: group.position.x });
  }
  const partsOf = (geometry: THREE.BufferGeometry, material: THREE.Material, count: number) => {
    const parts = new THREE.InstancedMesh(geometry, material, count);
    // they ride the whole conveyor; no fixed bounds to cull by
    parts.frustumCulled = false;
    targetScene.add(parts);
    return parts;
  };
  const shadows = partsOf(shadowGeometry, shadowMaterial, TARGET_COUNT);
  // An instanced mesh gets a material of its own: one material drawn both with and without
  // instancing switches its program twice on every frame.
  const clamps = clampLocal.length > 0 ? partsOf(clampGeometry, mat(rodMaterial.clone()), clampLocal.length) : null;
  const cutOutSets = cutOuts.map((shape, p) => partsOf(shape, cutOutMaterials[p]!, Math.ceil((TARGET_COUNT - p) / pictureCount)));
  const placed = new THREE.Matrix4();
  const hung = new THREE.Matrix4();
  /** Puts each target's cut-out, shadow and clamps where the target stands now. */
  const placeTargetParts = () => {
    for (const { group, face, picture, slot } of faces) {
      group.updateMatrixWorld();
      cutOutSets[picture]!.setMatrixAt(slot, face.matrixWorld);
    }
    for (const set of cutOutSets) set.instanceMatrix.needsUpdate = true;
    for (const target of targets) {
      const { x, y, z } = target.group.position;
      placed.copy(shadowLocal[target.id]!);
      placed.elements[12] += x;
      placed.elements[13] += y;
      placed.elements[14] += z;
      shadows.setMatrixAt(target.id, placed);
      if (!clamps) continue;
      hung.makeRotationX(target.hinge.rotation.x).setPosition(x + target.hinge.position.x, y + target.hinge.position.y, z + target.hinge.position.z);
      for (let k = 0; k < 2; k += 1) clamps.setMatrixAt(target.id * 2 + k, placed.multiplyMatrices(hung, clampLocal[target.id * 2 + k]!));
    }
    shadows.instanceMatrix.needsUpdate = true;
    if (clamps) clamps.instanceMatrix.needsUpdate = true;
  };
  placeTargetParts();
  if (kind === "paintball") {
    const rod = new THREE.Mesh(geo(new THREE.CylinderGeometry(0.02, 0.02, 30, 8)), rodMaterial);
    rod.rotation.z = Math.PI / 2;
    rod.position.set(0, c.baseHeight + c.pictureHeight + 0.05, ROW_DEPTH);
    targetScene.add(rod);
  }

  // Everything built so far but the targets' conveyor groups and hinges keeps its matrix.
  const moving = new Set<THREE.Object3D>(targets.flatMap((t) => [t.group, t.hinge]));
  for (const layer of [scene, targetLayer]) {
    layer?.traverse((object) => {
      if (object === layer || moving.has(object)) return;
      object.updateMatrix();
      object.matrixAutoUpdate = false;
    });
  }

  // shots and impacts
  const ballGeometry = geo(new THREE.SphereGeometry(kind === "cannon" ? 0.12 : 0.11, 16, 12));
  const ballMaterial = mat(new THREE.MeshStandardMaterial({ color: kind === "cannon" ? "#1d1f22" : "#ff7a1a", metalness: kind === "cannon" ? 0.6 : 0.1, roughness: 0.4 }));
  const flashGeometry = geo(new THREE.SphereGeometry(kind === "cannon" ? 0.34 : 0.18, 12, 8));
  const flashMaterial = mat(new THREE.MeshBasicMaterial({ color: "#fff2b0", transparent: true, opacity: 0.9, blending: THREE.AdditiveBlending, depthWrite: false }));
  const particleGeometry = geo(new THREE.SphereGeometry(0.035, 6, 4));
  const puffGeometry = geo(new THREE.SphereGeometry(0.09, 8, 6));
  const ringGeometry = geo(new THREE.RingGeometry(0.12, 0.16, 32));
  const shots: Shot[] = [];
  const impacts: Impact[] = [];
  const muzzle = startPoint(kind);

  const impactPool: Impact[] = [];
  const instanced: THREE.InstancedMesh[] = [];
  const basic = (colour: string, additive = false) =>
    mat(new THREE.MeshBasicMaterial({ color: colour, transparent: true, depthWrite: false, blending: additive ? THREE.AdditiveBlending : THREE.NormalBlending }));
  const particleSet = (group: THREE.Group, count: number, geometry: THREE.BufferGeometry, material: THREE.MeshBasicMaterial, grows: boolean, colours = false): ParticleSet => {
    const mesh = new THREE.InstancedMesh(geometry, material, Math.max(1, count));
    // coloured from the start, so that its shader is built with the colours once
    if (colours) for (let i = 0; i < count; i += 1) mesh.setColorAt(i, SPARK_COLOUR);
    // the particles fly apart from the impact point; no fixed bounds to cull by
    mesh.frustumCulled = false;
    mesh.count = 0;
    group.add(mesh);
    instanced.push(mesh);
    return { mesh, material, velocities: Array.from({ length: count }, () => new THREE.Vector3()), grows };
  };
  const makeImpact = (): Impact => {
    const group = new THREE.Group();
    const ringMaterial = basic("#ffd27a", true);
    const ring = new THREE.Mesh(ringGeometry, ringMaterial);
    group.add(ring);
    return {
      group,
      ring,
      ringMaterial,
      glints: particleSet(group, SPARKS_ON_HIT + SPARKLES, particleGeometry, basic("#ffffff", true), false, true),
      puffs: particleSet(group, kind === "cannon" ? 16 : 0, puffGeometry, basic("#9a9a96"), true),
      drops: particleSet(group, kind === "paintball" ? 12 : 0, particleGeometry, basic(PAINT_COLOURS[0]), true),
      shown: [],
      createdAt: 0,
      durationMs: 0,
    };
  };
  const showSet = (impact: Impact, set: ParticleSet, groups: ParticleGroup[]) => {
    let count = 0;
    for (const group of groups) {
      for (let i = 0; i < group.count; i += 1, count += 1) {
        const a = Math.random() * Math.PI * 2;
        const speed = group.speed * (0.5 + Math.random() * 0.7);
        set.velocities[count]!.set(Math.cos(a) * speed, Math.sin(a) * speed + 0.2, (Math.random() - 0.3) * speed * 0.4);
        if (group.colour) set.mesh.setColorAt(count, group.colour);
      }
    }
    set.mesh.count = count;
    if (set.mesh.instanceColor) set.mesh.instanceColor.needsUpdate = true;
    if (count > 0) impact.shown.push(set);
  };
  const endImpact = (impact: Impact) => {
    scene.remove(impact.group);
    impactPool.push(impact);
  };

  const startImpact = (at: Point, hit: boolean, perfect: boolean, now: number) => {
    const impact = impactPool.pop() ?? makeImpact();
    impact.group.position.set(at[0], at[1], at[2] + 0.02);
    impact.ringMaterial.color.set(hit ? "#ffd27a" : "#d8d8d8");
    impact.ring.scale.setScalar(1);
    impact.shown = [];
    showSet(impact, impact.glints, [
      { count: hit ? SPARKS_ON_HIT : SPARKS_ON_MISS, speed: 0.45, colour: SPARK_COLOUR },
      { count: perfect ? SPARKLES : 0, speed: 0.6, colour: SPARKLE_COLOUR },
    ]);
    showSet(impact, impact.puffs, [{ count: hit && kind === "cannon" ? 16 : 0, speed: 0.22 }]);
    if (hit && kind === "paintball") impact.drops.material.color.set(PAINT_COLOURS[Math.floor(Math.random() * PAINT_COLOURS.length)]!);
    showSet(impact, impact.drops, [{ count: hit && kind === "paintball" ? 12 : 0, speed: 0.35 }]);
    for (const m of [impact.ringMaterial, ...impact.shown.map((set) => set.material)]) m.opacity = 1;
    impact.createdAt = now;
    impact.durationMs = hit ? c.hitEffectMs : MISS_IMPACT_MS;
    scene.add(impact.group);
    impacts.push(impact);
  };

  const fire = (request: ShotRequest, now: number): number | null => {
    const standing = targets.map((t) => ({ id: t.id, x: t.group.position.x, knockedAt: t.knockedAt }));
    const target = shotTarget(kind, request.onTarget, request.index, standing, lead);
    const end = target === null ? missEndPoint(kind, request.error, request.perfectWindow) : targetEndPoint(kind, targets[target]!.group.position.x, lead);
    const ball = new THREE.Mesh(ballGeometry, ballMaterial);
    ball.position.set(...muzzle);
    const flash = new THREE.Mesh(flashGeometry, flashMaterial);
    flash.position.set(...muzzle);
    scene.add(ball, flash);
    shots.push({ group: ball, flash, createdAt: now, start: muzzle, end, kind: request.kind, target });
    return target;
  };

  const particleAt = new THREE.Vector3();
  const particleScale = new THREE.Vector3();
  const particleMatrix = new THREE.Matrix4();
  const noTurn = new THREE.Quaternion();
  const step = (now: number, position: number): RangeStep => {
    const knocked: RangeStep["knocked"] = [];
    for (const target of targets) {
      const x = targetX(target.id, position, lead);
      if (wrapped(target.lastX, x)) target.knockedAt = null;
      target.lastX = x;
      target.group.position.x = x;
      target.hinge.rotation.x = target.knockedAt === null ? 0 : knockAngle(kind, now - target.knockedAt);
    }
    placeTargetParts();
    for (let i = shots.length - 1; i >= 0; i -= 1) {
      const shot = shots[i]!;
      const at = flightAt(shot.start, shot.end, c.flightMs, now - shot.createdAt);
      shot.group.position.set(...at.point);
      shot.group.scale.setScalar(at.scale);
      shot.group.rotation.y += 0.18;
      shot.flash.visible = now - shot.createdAt < MUZZLE_MS;
      if (!at.done) continue;
      const target = shot.target === null ? null : targets[shot.target]!;
      const hit = target !== null && target.knockedAt === null;
      if (hit) {
        target.knockedAt = now;
        knocked.push({ id: target.id, perfect: shot.kind === "perfect" });
      }
      startImpact(shot.end, shot.target !== null, shot.kind === "perfect" && shot.target !== null, now);
      scene.remove(shot.group, shot.flash);
      shots.splice(i, 1);
    }
    for (let i = impacts.length - 1; i >= 0; i -= 1) {
      const impact = impacts[i]!;
      const t = (now - impact.createdAt) / impact.durationMs;
      if (t >= 1) {
        endImpact(impact);
        impacts.splice(i, 1);
        continue;
      }
      const fade = 1 - t;
      impact.ring.scale.setScalar(1 + 2.4 * t);
      impact.ringMaterial.opacity = fade;
      for (const set of impact.shown) {
        set.material.opacity = fade;
        particleScale.setScalar(set.grows ? 1 + 1.5 * t : 1);
        for (let k = 0; k < set.mesh.count; k += 1) {
          const v = set.velocities[k]!;
          particleAt.set(v.x * 3 * t, v.y * 3 * t - 0.6 * t * t, v.z * 3 * t);
          set.mesh.setMatrixAt(k, particleMatrix.compose(particleAt, noTurn, particleScale));
        }
        set.mesh.instanceMatrix.needsUpdate = true;
      }
    }
    return { knocked };
  };

  const reset = (interval: number) => {
    lead = leadBeats(kind, interval);
    for (const shot of shots) scene.remove(shot.group, shot.flash);
    shots.length = 0;
    for (const impact of impacts) endImpact(impact);
    impacts.length = 0;
    for (const target of targets) {
      target.knockedAt = null;
      target.lastX = targetX(target.id, 0, lead);
      target.group.position.x = target.lastX;
      target.hinge.rotation.x = 0;
    }
    placeTargetParts();
  };

  const crosshairPoint = new THREE.Vector3();
  return {
    scene,
    targetLayer,
    camera,
    targets,
    fire,
    step,
    reset,
    resize: (width, height) => {
      camera.aspect = width / Math.max(1, height);
      camera.updateProjectionMatrix();
    },
    crosshairTop: () => {
      crosshairPoint.set(0, crosshairHeight(kind), ROW_DEPTH).project(camera);
      return (1 - crosshairPoint.y) / 2;
    },
    shotsInFlight: () => shots.length,
    impacts: () => impacts.length,
    dispose: () => {
      impacts.length = 0;
      impactPool.length = 0;
      shots.length = 0;
      for (const mesh of instanced) mesh.dispose();
      shadows.dispose();
      clamps?.dispose();
      for (const set of cutOutSets) set.dispose();
      for (const g of geometries) g.dispose();
      for (const m of materials) m.dispose();
      releaseLights(scene);
      if (targetLayer) releaseLights(targetLayer);
      scene.clear();
      targetLayer?.clear();
    },
  };
}

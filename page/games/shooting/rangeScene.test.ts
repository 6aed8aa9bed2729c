import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { staleMatrices } from "../engine/sceneTesting";
import { buildRangeWorld } from "./rangeScene";
import { CANNON_FALLEN, dueTarget, leadBeats, SCENES, targetX } from "./range";

// At 60 bpm: one beat per 1000 ms, so scene time and conveyor position move together.
const position = (ms: number) => ms / 1000;

describe("range scene (no WebGL)", () => {
  it("draws each of its meshes in one pass (no see-through two-sided material drawn twice a frame)", () => {
    for (const kind of ["cannon", "paintball"] as const) {
      const world = buildRangeWorld(kind, 1000);
      const twice: string[] = [];
      for (const layer of [world.scene, world.targetLayer]) {
        layer?.traverse((object) => {
          const material = (object as THREE.Mesh).material as THREE.Material | undefined;
          if (material && material.transparent && material.side === THREE.DoubleSide && !material.forceSinglePass) twice.push(object.type);
        });
      }
      expect(twice).toEqual([]);
      world.dispose();
    }
  });

  it("knocks the due target over with a perfect cannon shot, and stands it up after it wraps round", () => {
    const world = buildRangeWorld("cannon", 1000);
    expect(world.targetLayer).toBeNull();
    expect(world.camera.fov).toBe(46);
    const beat = 5;
    world.step(beat * 1000, position(beat * 1000));
    const target = world.fire({ kind: "perfect", error: 0, index: beat, onTarget: true, perfectWindow: 50 }, beat * 1000);
    expect(target).toBe(dueTarget(beat));
    let knocked: { id: number; perfect: boolean }[] = [];
    for (let t = beat * 1000; t <= beat * 1000 + 640; t += 16) knocked = knocked.concat(world.step(t, position(t)).knocked);
    expect(knocked).toEqual([{ id: dueTarget(beat), perfect: true }]);
    const due = world.targets[dueTarget(beat)]!;
    // it lands at the centre line
    expect(Math.abs(due.group.position.x)).toBeLessThan(0.6);
    let t = beat * 1000 + 640;
    for (; t <= beat * 1000 + 1400; t += 16) world.step(t, position(t));
    expect(due.hinge.rotation.x).toBeCloseTo(CANNON_FALLEN);
    // half a loop later it is still down; once round the conveyor it stands again
    for (; t <= beat * 1000 + 6000; t += 16) world.step(t, position(t));
    expect(due.knockedAt).not.toBeNull();
    for (; t <= beat * 1000 + 12000; t += 16) world.step(t, position(t));
    expect(due.knockedAt).toBeNull();
    expect(due.hinge.rotation.x).toBe(0);
    expect(world.shotsInFlight()).toBe(0);
    world.dispose();
  });

  it("lands a missed shot between targets without knocking any over", () => {
    const world = buildRangeWorld("cannon", 1000);
    world.step(3000, 3);
    expect(world.fire({ kind: "miss", error: -190, index: 3, onTarget: false, perfectWindow: 50 }, 3000)).toBeNull();
    let knocked = 0;
    for (let t = 3000; t <= 3700; t += 16) knocked += world.step(t, position(t)).knocked.length;
    expect(knocked).toBe(0);
    expect(world.targets.every((target) => target.knockedAt === null)).toBe(true);
    expect(world.impacts()).toBe(1);
    for (let t = 3700; t <= 4200; t += 16) world.step(t, position(t));
    expect(world.impacts()).toBe(0);
    world.dispose();
  });

  it("shows an impact's sparks, and a perfect hit's sparkles, as one instanced draw in their two colours", () => {
    /** Colours of the additive instanced particles shown just after a shot lands. */
    const glintsAfter = (kind: "perfect" | "miss") => {
      const world = buildRangeWorld("cannon", 1000);
      world.step(5000, 5);
      world.fire({ kind, error: kind === "miss" ? -190 : 0, index: 5, onTarget: kind !== "miss", perfectWindow: 50 }, 5000);
      for (let t = 5000; t <= 5640; t += 16) world.step(t, position(t));
      const shown: THREE.InstancedMesh[] = [];
      world.scene.traverse((object) => {
        const mesh = object as THREE.InstancedMesh;
        if (mesh.isInstancedMesh && mesh.count > 0 && (mesh.material as THREE.Material).blending === THREE.AdditiveBlending) shown.push(mesh);
      });
      const colour = new THREE.Color();
      const colours = shown.map((mesh) => Array.from({ length: mesh.count }, (_, i) => "#" + (mesh.getColorAt(i, colour), colour.getHexString())));
      world.dispose();
      return colours.map((list) => Object.fromEntries([...new Set(list)].map((c) => [c, list.filter((x) => x === c).length])));
    };
    expect(glintsAfter("perfect")).toEqual([{ "#ffcf6b": 10, "#fffbe0": 14 }]);
    expect(glintsAfter("miss")).toEqual([{ "#ffcf6b": 6 }]);
  });

  it("puts the paintball targets on their own layer and hits the nearest standing one", () => {
    const world = buildRangeWorld("paintball", 500);
    expect(world.targetLayer).not.toBeNull();
    expect(world.targets[0]!.group.parent).toBe(world.targetLayer);
    const lead = leadBeats("paintball", 500);
    world.step(3300, 6.6);
    const first = world.fire({ kind: "late", error: 60, index: 6, onTarget: true, perfectWindow: 50 }, 3300);
    expect(first).not.toBeNull();
    let knocked: number[] = [];
    for (let t = 3300; t <= 3300 + 440; t += 16) knocked = knocked.concat(world.step(t, 6.6 + (t - 3300) / 500).knocked.map((k) => k.id));
    expect(knocked).toEqual([first]);
    expect(lead).toBeCloseTo(0.86);
    expect(world.crosshairTop()).toBeGreaterThan(0.3);
    expect(world.crosshairTop()).toBeLessThan(0.7);
    world.dispose();
  });

  it("is made ready for another run by a reset, and reuses its impacts", () => {
    const world = buildRangeWorld("cannon", 1000);
    const materials = new Set<THREE.Material>();
    const collect = () => world.scene.traverse((o) => void (o instanceof THREE.Mesh && materials.add(o.material as THREE.Material)));
    // four runs of perfect shots, one a beat: each run ends with a shot in flight and an impact fading
    for (let run = 0; run < 4; run += 1) {
      if (run > 0) world.reset(1000);
      for (let beat = 1; beat <= 6; beat += 1) {
        for (let t = beat * 1000 - 1000; t < beat * 1000; t += 16) world.step(t, position(t));
        world.fire({ kind: "perfect", error: 0, index: beat, onTarget: true, perfectWindow: 50 }, beat * 1000);
        collect();
      }
      world.step(6700, position(6700));
      collect();
    }
    expect(world.shotsInFlight()).toBe(0);
    expect(world.impacts()).toBeGreaterThan(0);
    expect(world.targets.some((t) => t.knockedAt !== null)).toBe(true);
    // a pool of at most two impacts served every shot of every run
    const impactMaterials = [...materials].filter((m) => m instanceof THREE.MeshBasicMaterial && m.blending === THREE.AdditiveBlending);
    expect(impactMaterials.length).toBeLessThanOrEqual(2 * 3 + 1);

    world.reset(500);
    expect(world.shotsInFlight()).toBe(0);
    expect(world.impacts()).toBe(0);
    const lead = leadBeats("cannon", 500);
    for (const target of world.targets) {
      expect(target.knockedAt).toBeNull();
      expect(target.hinge.rotation.x).toBe(0);
      expect(target.group.position.x).toBeCloseTo(targetX(target.id, 0, lead));
    }
    // the new lead steers the shots: a perfect tap at 120 bpm still knocks the due target over
    world.step(2500, 5);
    expect(world.fire({ kind: "perfect", error: 0, index: 5, onTarget: true, perfectWindow: 50 }, 2500)).toBe(dueTarget(5));
    world.dispose();
  });

  it("draws every part where the frame puts it while targets ride, fall and take shots, the fixed ones included", () => {
    for (const kind of ["cannon", "paintball"] as const) {
      const world = buildRangeWorld(kind, 1000);
      world.step(2000, 2);
      world.fire({ kind: "perfect", error: 0, index: 2, onTarget: true, perfectWindow: 50 }, 2000);
      for (let t = 2000; t <= 3400; t += 100) {
        world.step(t, position(t));
        expect([...staleMatrices(world.scene), ...(world.targetLayer ? staleMatrices(world.targetLayer) : [])]).toEqual([]);
      }
      world.dispose();
    }
  });

  it("keeps each target's shadow under it and the paintball clamps on its hinge as it rides and falls", () => {
    for (const kind of ["cannon", "paintball"] as const) {
      const world = buildRangeWorld(kind, 1000);
      const layer = world.targetLayer ?? world.scene;
      const instanced = layer.children.filter((o): o is THREE.InstancedMesh => (o as THREE.InstancedMesh).isInstancedMesh === true);
      world.step(2000, 2);
      world.fire({ kind: "perfect", error: 0, index: 2, onTarget: true, perfectWindow: 50 }, 2000);
      for (let t = 2000; t <= 3000; t += 20) world.step(t, position(t));
      const fallen = world.targets.find((target) => target.knockedAt !== null)!;
      expect(fallen.hinge.rotation.x).not.toBe(0);
      const at = new THREE.Matrix4();
      const where = new THREE.Vector3();
      const shadows = instanced.find((mesh) => mesh.count === world.targets.length)!;
      for (const target of world.targets) {
        shadows.getMatrixAt(target.id, at);
        where.setFromMatrixPosition(at);
        expect(where.x).toBeCloseTo(target.group.position.x);
        expect(where.z).toBeCloseTo(target.group.position.z);
      }
      // each cut-out stands on its target's hinge, the picture above it (cannon) or hanging below it (paintball)
      layer.updateMatrixWorld();
      const cutOuts = instanced.filter((mesh) => (mesh.material as THREE.MeshStandardMaterial).vertexColors === true);
      const pictures = SCENES[kind].targets.length;
      expect(cutOuts).toHaveLength(pictures);
      const half = SCENES[kind].pictureHeight / 2;
      for (const target of world.targets) {
        cutOuts[target.id % pictures]!.getMatrixAt(Math.floor(target.id / pictures), at);
        const expected = target.hinge.localToWorld(new THREE.Vector3(0, kind === "cannon" ? half : -half, 0));
        expect(where.setFromMatrixPosition(at).distanceTo(expected)).toBeLessThan(1e-6);
      }
      const clamps = instanced.find((mesh) => mesh.count === 2 * world.targets.length);
      expect(clamps === undefined).toBe(kind === "cannon");
      if (clamps) {
        // where a part fixed to the fallen target's hinge, 0.02 above it, would be
        const probe = new THREE.Object3D();
        fallen.hinge.add(probe);
        clamps.getMatrixAt(fallen.id * 2, at);
        const width = new THREE.Vector3().setFromMatrixPosition(at);
        layer.updateMatrixWorld();
        probe.position.set(fallen.hinge.worldToLocal(width.clone()).x, 0.02, 0);
        probe.updateMatrixWorld();
        expect(width.distanceTo(new THREE.Vector3().setFromMatrixPosition(probe.matrixWorld))).toBeLessThan(1e-6);
        fallen.hinge.remove(probe);
      }
      world.dispose();
    }
  });
});

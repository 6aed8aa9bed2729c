import { describe, expect, it } from "vitest";
import * as THREE from "three";
import { staleMatrices, unplacedWorldMatrices } from "../engine/sceneTesting";
import { buildDrumScene, HEAD_HEIGHT, SECTION_COLOURS, type DrumDetail } from "./drumScene";

/** The drawn size of each ring of an instanced set (0: not drawn). */
function ringSizes(rings: THREE.InstancedMesh): number[] {
  const placed = new THREE.Matrix4();
  const scale = new THREE.Vector3();
  return Array.from({ length: rings.count }, (_, k) => {
    rings.getMatrixAt(k, placed);
    return scale.setFromMatrixScale(placed).x;
  });
}

const frame = { time: 0, phase: 0, beat: 1, combo: 0, strike: 0, strikeAt: 0, missed: false };

describe("drum scene (no WebGL)", () => {
  it("is built once with its camera, instanced studs and the lit columns", () => {
    const drum = buildDrumScene();
    expect(drum.camera.fov).toBe(43);
    expect(drum.camera.position.toArray()).toEqual([0, 4.65, 7.3]);
    expect(drum.parts.studs.count).toBe(80);
    expect((drum.scene.fog as THREE.Fog).near).toBe(13);
    drum.update({ ...frame, beat: 9 });
    expect("#" + drum.parts.strips.emissive.getHexString()).toBe(SECTION_COLOURS[1]);
    drum.update({ ...frame, beat: 25 });
    expect("#" + drum.parts.strips.emissive.getHexString()).toBe(SECTION_COLOURS[0]);
    drum.dispose();
  });

  it("gives no material to both an instanced and a plain mesh (which would switch its program twice a frame)", () => {
    const drum = buildDrumScene();
    const uses = new Map<THREE.Material, Set<boolean>>();
    drum.scene.traverse((object) => {
      const material = (object as THREE.Mesh).material as THREE.Material | undefined;
      if (!material) return;
      const kinds = uses.get(material) ?? new Set<boolean>();
      kinds.add((object as THREE.InstancedMesh).isInstancedMesh === true);
      uses.set(material, kinds);
    });
    expect([...uses.values()].filter((kinds) => kinds.size > 1)).toEqual([]);
    drum.dispose();
  });

  it("brings the right stick down on the first strike and the left on the second", () => {
    const drum = buildDrumScene();
    const { left, right } = drum.parts.sticks;
    drum.update({ ...frame, time: 1000, phase: 0.5, strike: 1, strikeAt: 1000 });
    expect(right.position.y).toBeCloseTo(HEAD_HEIGHT + 0.025);
    expect(left.position.y).toBeCloseTo(HEAD_HEIGHT + 0.92);
    drum.update({ ...frame, time: 2000, phase: 0, strike: 2, strikeAt: 2000 });
    expect(left.position.y).toBeCloseTo(HEAD_HEIGHT + 0.025);
    expect(right.position.y).toBeCloseTo(HEAD_HEIGHT + 0.3);
    drum.dispose();
  });

  it("spreads strike rings in the miss colour after a miss, and hides incoming rings that have passed", () => {
    const drum = buildDrumScene();
    const { strikeRings } = drum.parts;
    drum.update(frame);
    // none showing: not drawn at all; while the stage warms up drawn all the same, at no size
    expect(strikeRings.visible).toBe(false);
    drum.update({ ...frame, allParts: true });
    expect(strikeRings.visible).toBe(true);
    expect(ringSizes(strikeRings)).toEqual([0, 0, 0]);
    drum.update({ ...frame, time: 1100, phase: 0.3, strike: 1, strikeAt: 1000, missed: true });
    expect(strikeRings.visible).toBe(true);
    // 100 ms after the strike: the first grown to 1 + 3.6 × 100/480, the second 48 ms in, the third not yet
    expect(ringSizes(strikeRings)[0]).toBeCloseTo(1 + (3.6 * 100) / 480);
    expect(ringSizes(strikeRings).map((size) => size > 0)).toEqual([true, true, false]);
    const opacity = strikeRings.geometry.getAttribute("ringOpacity");
    expect([0, 1, 2].map((k) => opacity.getX(k))).toEqual([expect.closeTo(0.62 * (1 - 100 / 480)), expect.closeTo(0.62 * (1 - 48 / 480)), 0]);
    expect("#" + (strikeRings.material as THREE.MeshBasicMaterial).color.getHexString()).toBe("#c58f82");
    expect(ringSizes(drum.parts.incoming).map((size) => size > 0)).toEqual([false, true, true, true, true]);
    drum.update({ ...frame, time: 1500, phase: 0, strike: 1, strikeAt: 1000, combo: 20 });
    expect(drum.parts.warm.intensity).toBeCloseTo(12 + 20 * 0.32);
    expect(drum.parts.target.scale.x).toBeCloseTo(1);
    drum.dispose();
  });

  it.each<DrumDetail>(["full", "light"])("draws every part of the %s scene where the frame puts it, and lets exactly the parts that frames move follow them", (detail) => {
    const drum = buildDrumScene({}, detail);
    const label = (object: THREE.Object3D) => `${object.type} ${object.name || object.id}`;
    const placing = () => {
      const placed = new Map<THREE.Object3D, string>();
      drum.scene.traverse((object) => placed.set(object, [...object.position.toArray(), ...object.quaternion.toArray(), ...object.scale.toArray()].join()));
      return placed;
    };
    const moved = new Set<string>();
    let before = placing();
    // strikes on either side, a miss, the beat and combo high, paused time: whatever a frame can change
    for (const f of [
      frame,
      { ...frame, time: 1100, phase: 0.4, strike: 1, strikeAt: 1000 },
      { ...frame, time: 2050, phase: 0.9, strike: 2, strikeAt: 2000, missed: true },
      { ...frame, time: 2050, phase: 0.95, strike: 2, strikeAt: 2000, missed: true },
      { ...frame, time: 9000, phase: 0.25, beat: 17, combo: 30, strike: 9, strikeAt: 8990 },
    ]) {
      drum.update(f);
      expect(unplacedWorldMatrices(drum.scene)).toEqual([]);
      expect(staleMatrices(drum.scene)).toEqual([]);
      const after = placing();
      for (const [object, place] of after) if (before.get(object) !== place) moved.add(label(object));
      before = after;
    }
    const following: string[] = [];
    drum.scene.traverse((object) => {
      if (object.matrixAutoUpdate) following.push(label(object));
    });
    expect([...moved].sort()).toEqual(following.sort());
    drum.dispose();
  });

  it("cuts the light scene's round parts coarser, with the same parts, and the columns and their strips as one draw", () => {
    /** Meshes drawn and the vertices they send (instances counted). */
    const drawn = (detail: DrumDetail) => {
      const drum = buildDrumScene({}, detail);
      let meshes = 0;
      let vertices = 0;
      drum.scene.traverse((object) => {
        const mesh = object as THREE.Mesh;
        if (!mesh.isMesh) return;
        meshes += 1;
        const g = mesh.geometry;
        vertices += (g.index?.count ?? g.getAttribute("position").count) * ((mesh as THREE.InstancedMesh).isInstancedMesh ? (mesh as THREE.InstancedMesh).count : 1);
      });
      const glow = [...new Set((drum.scene.getObjectsByProperty("material", drum.parts.strips)[0] as THREE.Mesh).geometry.getAttribute("glow").array)];
      drum.dispose();
      return { meshes, vertices, glow };
    };
    const full = drawn("full");
    const light = drawn("light");
    expect(light.meshes).toBe(full.meshes);
    expect(light.vertices).toBeLessThan(0.7 * full.vertices);
    expect(full.glow.sort()).toEqual([0, 1]);
    const drum = buildDrumScene({}, "light");
    expect(drum.parts.studs.count).toBe(80);
    drum.dispose();
  });

  it("draws the solid parts grouped by shader program, each program once", () => {
    const maps = () => ({ map: new THREE.Texture(), normalMap: new THREE.Texture(), roughnessMap: new THREE.Texture() });
    const drum = buildDrumScene({ leather: maps(), wood: maps() }, "light");
    const programOf = (mesh: THREE.Mesh) => {
      const m = mesh.material as THREE.MeshStandardMaterial;
      return [m.type, !!m.map, m.side, (mesh as THREE.InstancedMesh).isInstancedMesh === true, m.customProgramCacheKey()].join(" ");
    };
    const solid: THREE.Mesh[] = [];
    drum.scene.traverse((object) => {
      const mesh = object as THREE.Mesh;
      if (mesh.isMesh && !(mesh.material as THREE.Material).transparent) solid.push(mesh);
    });
    const byOrder = new Map<number, Set<string>>();
    for (const mesh of solid) byOrder.set(mesh.renderOrder, (byOrder.get(mesh.renderOrder) ?? new Set()).add(programOf(mesh)));
    expect([...byOrder.values()].every((programs) => programs.size === 1)).toBe(true);
    const programs = [...byOrder.values()].map((p) => [...p][0]);
    expect(new Set(programs).size).toBe(programs.length);
    drum.dispose();
  });
});

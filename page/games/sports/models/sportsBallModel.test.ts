import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BoxGeometry, Box3, Group, Mesh, MeshBasicMaterial, MeshStandardMaterial, SphereGeometry, Texture, Vector3, type Material } from "three";
import {
  createSportsBall,
  NO_ROUND_MESH,
  parseBallModel,
  prepareBallModel,
  resetBallModelCache,
  whenBallModelReady,
  type BallKind,
} from "./sportsBallModel";
import { applyFade } from "../physics/shotBall";

const asset = (name: string) => readFileSync(fileURLToPath(new URL(`./assets/${name}`, import.meta.url)));
const bytes = (name: string) => {
  const file = asset(name);
  return file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength) as ArrayBuffer;
};

function meshes(root: Group): Mesh[] {
  const out: Mesh[] = [];
  root.traverse((o) => void ((o as Mesh).isMesh && out.push(o as Mesh)));
  return out;
}

function sizeOf(root: Group): Vector3 {
  root.updateMatrixWorld(true);
  return new Box3().setFromObject(root).getSize(new Vector3());
}

function standard(name: string, color = 0x888888) {
  const m = new MeshStandardMaterial({ color, metalness: 0.9, roughness: 0.1 });
  m.name = name;
  return m;
}

describe("prepareBallModel on hand-built objects", () => {
  it("drops a stand and a box, keeps the ball and scales it to diameter 2 around the origin", () => {
    const root = new Group();
    const ball = new Mesh(new SphereGeometry(5, 16, 12), standard("Leather"));
    ball.position.set(3, 10, -2);
    const stand = new Mesh(new BoxGeometry(2, 8, 2), standard("Stand"));
    stand.position.set(3, 1, -2);
    const crate = new Mesh(new BoxGeometry(4, 1, 4), standard("Base"));
    root.add(ball, stand, crate);
    const result = prepareBallModel(root, "soccer");
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(meshes(result.model).map((m) => (m.material as Material).name)).toEqual(["Leather"]);
    expect(result.model.userData.sourceDiameter).toBeCloseTo(10, 5);
    const size = sizeOf(result.model);
    expect(size.x).toBeCloseTo(2, 5);
    const centre = new Box3().setFromObject(result.model).getCenter(new Vector3());
    expect(centre.length()).toBeLessThan(1e-6);
    const material = ball.material as MeshStandardMaterial;
    expect(material.metalness).toBe(0);
    expect(material.roughness).toBe(0.42);
    expect(ball.castShadow && ball.receiveShadow).toBe(true);
  });

  it("counts roundness in world space: a sphere squashed by its parent is not round", () => {
    const root = new Group();
    const holder = new Group();
    holder.scale.set(1, 0.6, 1);
    holder.add(new Mesh(new SphereGeometry(1), standard("Squashed")));
    root.add(holder);
    expect(prepareBallModel(root, "soccer")).toEqual({ ok: false, error: NO_ROUND_MESH });
    const kept = new Group();
    const rounder = new Group();
    rounder.scale.set(1, 0.65, 1);
    rounder.add(new Mesh(new SphereGeometry(1), standard("JustRound")));
    kept.add(rounder);
    expect(prepareBallModel(kept, "soccer").ok).toBe(true);
  });

  it.each([
    ["only props", () => [new Mesh(new BoxGeometry(1, 5, 1), standard("Stand"))]],
    ["no meshes at all", () => []],
    ["an empty geometry", () => [new Mesh(new SphereGeometry(0, 0, 0), standard("Nothing"))]],
  ])("fails without a round mesh: %s", (_name, build) => {
    const root = new Group();
    for (const m of build()) root.add(m);
    expect(prepareBallModel(root, "basketball")).toEqual({ ok: false, error: NO_ROUND_MESH });
  });

  it("basketball materials: seams by 'black' in the name, with and without pictures", () => {
    const build = () => {
      const root = new Group();
      const shell = new Mesh(new SphereGeometry(1), standard("_BasketBall-Texture"));
      const seams = new Mesh(new SphereGeometry(1.01), [standard("_BasketBall-BLACK"), new MeshBasicMaterial({ color: 0x123456 })]);
      root.add(shell, seams);
      return { root, shell, seams };
    };
    const bare = build();
    expect(prepareBallModel(bare.root, "basketball").ok).toBe(true);
    const shellMat = bare.shell.material as MeshStandardMaterial;
    const [seamMat, basic] = bare.seams.material as [MeshStandardMaterial, MeshBasicMaterial];
    expect([shellMat.color.getHex(), seamMat.color.getHex()]).toEqual([0xc45a24, 0x191613]);
    expect([shellMat.map, shellMat.roughness, shellMat.metalness]).toEqual([null, 0.68, 0]);
    expect(basic.color.getHex()).toBe(0x123456); // not a standard material: left alone

    const surface = new Texture();
    const grooves = new Texture();
    const pictured = build();
    expect(prepareBallModel(pictured.root, "basketball", { surface, grooves }).ok).toBe(true);
    const a = pictured.shell.material as MeshStandardMaterial;
    const b = (pictured.seams.material as MeshStandardMaterial[])[0]!;
    expect([a.map, b.map, a.bumpMap, b.bumpMap]).toEqual([surface, grooves, surface, surface]);
    expect([a.color.getHex(), b.color.getHex(), a.bumpScale, surface.anisotropy, grooves.anisotropy]).toEqual([0xffffff, 0xffffff, 0.008, 8, 8]);
  });
});

describe("our model files", () => {
  it.each([
    ["basketball", 3, ["_BasketBall-Texture", "_BasketBall-Black", "BasketBall-01"]],
    ["soccer", 10, null],
  ] as const)("%s.glb: glTF 2.0, every mesh round, no compressed geometry, under 500 KB", async (kind, count, names) => {
    const file = asset(`${kind}.glb`);
    expect(file.length).toBeLessThan(500 * 1024);
    const jsonLength = file.readUInt32LE(12);
    const json = JSON.parse(file.subarray(20, 20 + jsonLength).toString("utf8"));
    expect(json.asset.version).toBe("2.0");
    expect(json.extensionsUsed ?? []).toEqual([]);
    expect(json.images ?? []).toEqual([]);
    if (names) expect(json.materials.map((m: { name: string }) => m.name)).toEqual(names);
    else expect(json.materials).toHaveLength(9);

    const result = await parseBallModel(bytes(`${kind}.glb`), kind as BallKind, null);
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(meshes(result.model)).toHaveLength(count);
    const size = sizeOf(result.model);
    for (const edge of [size.x, size.y, size.z]) expect(edge).toBeCloseTo(2, 3);
  });

  it("a corrupt file is a failed result, not an exception", async () => {
    const good = asset("soccer.glb");
    const cut = new Uint8Array(good.subarray(0, 4000));
    cut[30] = 0x7b; // break the JSON chunk as well
    for (const data of [cut.buffer, new TextEncoder().encode("not a model").buffer, new ArrayBuffer(0)]) {
      const result = await parseBallModel(data as ArrayBuffer, "soccer", null);
      expect(result.ok).toBe(false);
    }
  });
});

describe("balls: placeholder, swap and fade", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    resetBallModelCache();
  });

  function serveModels(fail: BallKind[] = []) {
    const calls: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      calls.push(url);
      const kind = url.includes("basketball") ? "basketball" : "soccer";
      if (fail.includes(kind)) return new Response("missing", { status: 404 });
      return new Response(asset(`${kind}.glb`));
    });
    return calls;
  }

  it("a ball shows the sphere at once and swaps to the model at the same radius", async () => {
    serveModels();
    const ball = createSportsBall("soccer", 0.21);
    const holder = ball.userData.ballMesh as Group;
    expect(holder.children).toHaveLength(1);
    expect((holder.children[0] as Mesh).geometry).toBeInstanceOf(SphereGeometry);
    expect(sizeOf(holder).x).toBeCloseTo(0.42, 5);
    const shadow = ball.userData.shadowMesh as Mesh;
    expect((shadow.material as MeshBasicMaterial).opacity).toBe(0.22);
    expect(shadow.position.y).toBeCloseTo(-0.98 * 0.21, 6);
    await whenBallModelReady("soccer");
    await Promise.resolve();
    expect(holder.userData.modelLoaded).toBe(true);
    expect(meshes(holder)).toHaveLength(10);
    expect(sizeOf(holder).x).toBeCloseTo(0.42, 3);
  });

  it("a failed model keeps the sphere, is not fetched again, and the promise still settles", async () => {
    const calls = serveModels(["basketball"]);
    const first = createSportsBall("basketball", 0.238);
    await whenBallModelReady("basketball");
    const second = createSportsBall("basketball", 0.238);
    await whenBallModelReady("basketball");
    await Promise.resolve();
    for (const ball of [first, second]) {
      const holder = ball.userData.ballMesh as Group;
      expect(holder.userData.modelLoaded).toBe(false);
      expect((holder.children[0] as Mesh).geometry).toBeInstanceOf(SphereGeometry);
    }
    expect(calls.filter((u) => u.includes("basketball"))).toHaveLength(1);
  });

  it("a model that arrives while its ball fades fades too; the shared materials stay opaque", async () => {
    serveModels();
    const fading = createSportsBall("soccer", 0.21);
    applyFade(fading, 0.4);
    const other = createSportsBall("soccer", 0.21);
    await whenBallModelReady("soccer");
    await Promise.resolve();
    const sharedMaterials = meshes(other.userData.ballMesh as Group).flatMap((m) => m.material as Material);
    expect(sharedMaterials.length).toBeGreaterThan(0);
    for (const m of sharedMaterials) expect([m.transparent, m.opacity, m.depthWrite]).toEqual([false, 1, true]);
    // the model arrived after the first fade step: the next step fades the new meshes from
    // their own clones and leaves the shared materials opaque
    applyFade(fading, 0.4);
    const after = meshes(fading.userData.ballMesh as Group).flatMap((m) => m.material as Material);
    for (const m of after) {
      expect([m.transparent, m.depthWrite]).toEqual([true, false]);
      expect(m.opacity).toBeCloseTo(0.4, 6);
      expect(sharedMaterials).not.toContain(m);
    }
    for (const m of sharedMaterials) expect([m.transparent, m.opacity, m.depthWrite]).toEqual([false, 1, true]);
    applyFade(fading, 0.1);
    expect(meshes(fading.userData.ballMesh as Group).every((m) => (m.material as Material).opacity <= 0.1 + 1e-9)).toBe(true);
  });
});

// Builds the two ball models and the basketball's pictures, deterministically:
//   basketball.glb  three meshes: the leather shell ("_BasketBall-Texture"), the seam lines
//                   ("_BasketBall-Black") and the inner bladder ("BasketBall-01");
//   soccer.glb      ten meshes of a truncated-icosahedron ball with nine plain colours;
//   basketball-surface.png, basketball-grooves.png  pebbled leather and groove pictures.
// Every mesh is built so that its bounding box is nearly a cube (each set of panels or lines
// spreads over the whole ball), and the models carry no compressed-geometry extensions.
// Run: node page/games/sports/models/art/ballArt.mjs [outDir]
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { encode } from "fast-png";
import { noise } from "../../../../art/noise.mjs";
import * as THREE from "three";
import { GLTFExporter } from "three/examples/jsm/exporters/GLTFExporter.js";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = process.argv[2] ?? join(here, "..", "assets");

// GLTFExporter reads its blobs back through FileReader, which Node lacks.
if (typeof globalThis.FileReader === "undefined") {
  globalThis.FileReader = class {
    result = null;
    onloadend = null;
    readAsArrayBuffer(blob) {
      void blob.arrayBuffer().then((buffer) => {
        this.result = buffer;
        this.onloadend?.();
      });
    }
    readAsDataURL(blob) {
      void blob.arrayBuffer().then((buffer) => {
        this.result = `data:${blob.type};base64,${Buffer.from(buffer).toString("base64")}`;
        this.onloadend?.();
      });
    }
  };
}


// ---- pictures ------------------------------------------------------------------------

/** Pebbled orange leather, tileable across u (the sphere's longitude). */
export function surfacePicture(width = 512, height = 256) {
  const data = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const u = x / width;
      const v = y / height;
      const pebble = noise(u, v * 0.5, 96, 5);
      const dot = pebble > 0.62 ? 1 : pebble > 0.55 ? 0.5 : 0;
      const broad = noise(u, v * 0.5, 6, 9);
      const shade = 0.9 + 0.1 * broad - 0.08 * dot;
      const i = (y * width + x) * 3;
      data[i] = Math.round(226 * shade);
      data[i + 1] = Math.round(112 * shade);
      data[i + 2] = Math.round(52 * shade);
    }
  }
  return encode({ width, height, data, channels: 3, depth: 8 });
}

/** Dark rubber of the grooves with a faint grain. */
export function groovePicture(width = 128, height = 64) {
  const data = new Uint8Array(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const g = 0.85 + 0.15 * noise(x / width, y / height, 16, 3);
      const i = (y * width + x) * 3;
      data[i] = Math.round(38 * g);
      data[i + 1] = Math.round(33 * g);
      data[i + 2] = Math.round(30 * g);
    }
  }
  return encode({ width, height, data, channels: 3, depth: 8 });
}

// ---- geometry helpers ----------------------------------------------------------------

function material(name, color, roughness) {
  const m = new THREE.MeshStandardMaterial({ color, roughness, metalness: 0 });
  m.name = name;
  return m;
}

function mesh(name, geometry, mat) {
  const m = new THREE.Mesh(geometry, mat);
  m.name = name;
  return m;
}

/** A tube along a closed curve given as points on the unit sphere, `lift` above it. */
function seamTube(points, tubeRadius, lift, radial = 6) {
  const curve = new THREE.CatmullRomCurve3(points.map((p) => p.clone().multiplyScalar(lift)), true);
  return new THREE.TubeGeometry(curve, points.length, tubeRadius, radial, true);
}

function mergeGeometries(geometries) {
  const positions = [];
  const normals = [];
  const indices = [];
  let offset = 0;
  for (const g of geometries) {
    const geo = g.index ? g : g.toNonIndexed();
    const pos = geo.getAttribute("position");
    const nor = geo.getAttribute("normal");
    for (let i = 0; i < pos.count; i += 1) {
      positions.push(pos.getX(i), pos.getY(i), pos.getZ(i));
      normals.push(nor.getX(i), nor.getY(i), nor.getZ(i));
    }
    if (geo.index) for (let i = 0; i < geo.index.count; i += 1) indices.push(geo.index.getX(i) + offset);
    else for (let i = 0; i < pos.count; i += 1) indices.push(i + offset);
    offset += pos.count;
  }
  const out = new THREE.BufferGeometry();
  out.setAttribute("position", new THREE.Float32BufferAttribute(positions, 3));
  out.setAttribute("normal", new THREE.Float32BufferAttribute(normals, 3));
  out.setIndex(indices);
  return out;
}

// ---- basketball ----------------------------------------------------------------------

function basketballSeams() {
  const n = 160;
  const circle = (f) => Array.from({ length: n }, (_, i) => f((i / n) * Math.PI * 2));
  const lines = [
    circle((t) => new THREE.Vector3(Math.cos(t), 0, Math.sin(t))),
    circle((t) => new THREE.Vector3(0, Math.cos(t), Math.sin(t))),
    // the two curved side seams, bent towards the poles
    ...[-1, 1].map((side) =>
      circle((t) => new THREE.Vector3(side * (0.62 - 0.18 * Math.cos(2 * t)), Math.cos(t), Math.sin(t)).normalize()),
    ),
  ];
  return mergeGeometries(lines.map((points) => seamTube(points, 0.016, 1.002)));
}

export function buildBasketball() {
  const root = new THREE.Group();
  root.name = "Basketball";
  const shell = new THREE.SphereGeometry(1, 64, 40);
  root.add(mesh("BallShell", shell, material("_BasketBall-Texture", 0xc45a24, 0.7)));
  root.add(mesh("BallSeams", basketballSeams(), material("_BasketBall-Black", 0x191613, 0.75)));
  root.add(mesh("BallBladder", new THREE.SphereGeometry(0.97, 24, 16), material("BasketBall-01", 0x2a1a12, 0.9)));
  return root;
}

// ---- soccer ball ---------------------------------------------------------------------

/** Faces of the truncated icosahedron as arrays of unit vectors (12 pentagons, 20 hexagons). */
function truncatedIcosahedronFaces() {
  const ico = new THREE.IcosahedronGeometry(1, 0);
  const pos = ico.getAttribute("position");
  const verts = [];
  const key = (v) => v.toArray().map((c) => c.toFixed(4)).join(",");
  const index = new Map();
  const tris = [];
  for (let t = 0; t < pos.count / 3; t += 1) {
    const tri = [];
    for (let k = 0; k < 3; k += 1) {
      const v = new THREE.Vector3().fromBufferAttribute(pos, t * 3 + k);
      const id = key(v);
      if (!index.has(id)) {
        index.set(id, verts.length);
        verts.push(v);
      }
      tri.push(index.get(id));
    }
    tris.push(tri);
  }
  const cut = (a, b) => verts[a].clone().lerp(verts[b], 1 / 3);
  const hexagons = tris.map(([a, b, c]) => [cut(a, b), cut(b, a), cut(b, c), cut(c, b), cut(c, a), cut(a, c)]);
  const pentagons = verts.map((v, i) => {
    const around = [];
    for (const tri of tris) if (tri.includes(i)) for (const j of tri) if (j !== i && !around.some((p) => p.j === j)) around.push({ j, p: cut(i, j) });
    // order the five cut points around the vertex
    const n = v.clone().normalize();
    const u = around[0].p.clone().sub(v).projectOnPlane(n).normalize();
    const w = n.clone().cross(u);
    return around
      .map(({ p }) => {
        const d = p.clone().sub(v);
        return { p, a: Math.atan2(d.dot(w), d.dot(u)) };
      })
      .sort((x, y) => x.a - y.a)
      .map(({ p }) => p);
  });
  const orient = (face) => {
    const c = face.reduce((s, p) => s.add(p), new THREE.Vector3()).divideScalar(face.length);
    const normal = face[1].clone().sub(face[0]).cross(face[2].clone().sub(face[0]));
    return normal.dot(c) < 0 ? [...face].reverse() : face;
  };
  return { pentagons: pentagons.map(orient), hexagons: hexagons.map(orient) };
}

/** A panel's puffed top: a fan of rings, each ring shrunk towards the centre, on the sphere. */
function panelTop(face, inset, rings = 3, perEdge = 2) {
  const centre = face.reduce((s, p) => s.add(p), new THREE.Vector3()).divideScalar(face.length);
  const outline = [];
  for (let e = 0; e < face.length; e += 1) {
    const a = face[e];
    const b = face[(e + 1) % face.length];
    for (let s = 0; s < perEdge; s += 1) outline.push(a.clone().lerp(b, s / perEdge));
  }
  const ring = (k) => outline.map((p) => centre.clone().lerp(p, (k / rings) * (1 - inset)));
  const positions = [];
  const push = (p, r) => positions.push(...p.clone().normalize().multiplyScalar(r).toArray());
  const radius = (k) => 1 - 0.006 * (k / rings) ** 2;
  for (let k = 0; k < rings; k += 1) {
    const inner = ring(k);
    const outer = ring(k + 1);
    for (let i = 0; i < outline.length; i += 1) {
      const j = (i + 1) % outline.length;
      if (k === 0) {
        push(centre, radius(0));
        push(outer[i], radius(1));
        push(outer[j], radius(1));
      } else {
        push(inner[i], radius(k));
        push(outer[i], radius(k + 1));
        push(outer[j], radius(k + 1));
        push(inner[i], radius(k));
        push(outer[j], radius(k + 1));
        push(inner[j], radius(k));
      }
    }
  }
  return { positions, outline: ring(rings), centre };
}

/** The bevel from a panel's edge down into the seam. */
function panelBevel(edge, depth) {
  const positions = [];
  const at = (p, r) => p.clone().normalize().multiplyScalar(r).toArray();
  for (let i = 0; i < edge.length; i += 1) {
    const a = edge[i];
    const b = edge[(i + 1) % edge.length];
    positions.push(...at(a, 0.994), ...at(a, depth), ...at(b, depth), ...at(a, 0.994), ...at(b, depth), ...at(b, 0.994));
  }
  return positions;
}

function geometryOf(positions) {
  const g = new THREE.BufferGeometry();
  g.setAttribute("position", new THREE.Float32BufferAttribute(positions, 3));
  g.computeVertexNormals();
  // the panels are smooth parts of a sphere: use radial normals except on the bevels
  return g;
}

function sphericalNormals(g) {
  const pos = g.getAttribute("position");
  const normals = [];
  for (let i = 0; i < pos.count; i += 1) normals.push(...new THREE.Vector3().fromBufferAttribute(pos, i).normalize().toArray());
  g.setAttribute("normal", new THREE.Float32BufferAttribute(normals, 3));
  return g;
}

/** Faces' antipodal pairs: each set built from them is centred on the ball. */
function antipodalPairs(faces) {
  const centres = faces.map((f) => f.reduce((s, p) => s.add(p), new THREE.Vector3()).normalize());
  const pairs = [];
  const used = new Set();
  centres.forEach((c, i) => {
    if (used.has(i)) return;
    const j = centres.findIndex((d, k) => k !== i && !used.has(k) && d.dot(c) < -0.999);
    used.add(i).add(j);
    pairs.push([faces[i], faces[j]]);
  });
  return pairs;
}

function boxRoundness(faces) {
  const box = new THREE.Box3();
  for (const face of faces) for (const p of face) box.expandByPoint(p.clone().normalize());
  const size = box.getSize(new THREE.Vector3());
  return Math.min(size.x, size.y, size.z) / Math.max(size.x, size.y, size.z);
}

/**
 * Splits faces into sets of antipodal pairs with the given pair counts, choosing (by an
 * exhaustive, ordered search) the split whose least round set is the roundest.
 */
function roundGroups(faces, counts) {
  const pairs = antipodalPairs(faces);
  let best = null;
  let bestScore = -1;
  const assign = (k, remaining, groups) => {
    if (k === pairs.length) {
      const score = Math.min(...groups.map((g) => boxRoundness(g.flat())));
      if (score > bestScore + 1e-9) {
        bestScore = score;
        best = groups.map((g) => g.flat());
      }
      return;
    }
    for (let g = 0; g < counts.length; g += 1) {
      if (remaining[g] === 0) continue;
      // groups of equal size are interchangeable: fill the first empty one only
      if (groups[g].length === 0 && groups.some((h, i) => i < g && h.length === 0 && counts[i] === counts[g])) continue;
      remaining[g] -= 1;
      groups[g].push(pairs[k]);
      assign(k + 1, remaining, groups);
      groups[g].pop();
      remaining[g] += 1;
    }
  };
  assign(0, [...counts], counts.map(() => []));
  return best;
}

function stitchDots(faces) {
  const positions = [];
  const seen = new Set();
  const size = 0.012;
  for (const face of faces) {
    for (let e = 0; e < face.length; e += 1) {
      const a = face[e];
      const b = face[(e + 1) % face.length];
      const id = [a, b].map((p) => p.toArray().map((c) => c.toFixed(3)).join(",")).sort().join("|");
      if (seen.has(id)) continue;
      seen.add(id);
      for (let s = 1; s < 4; s += 1) {
        const p = a.clone().lerp(b, s / 4).normalize().multiplyScalar(0.988);
        const n = p.clone().normalize();
        const t = b.clone().sub(a).normalize().multiplyScalar(size);
        const q = n.clone().cross(t).normalize().multiplyScalar(size * 0.6);
        const c = p.clone().add(n.clone().multiplyScalar(0.004));
        const v = [p.clone().add(t), p.clone().add(q), p.clone().sub(t), p.clone().sub(q)];
        for (let k = 0; k < 4; k += 1) positions.push(...c.toArray(), ...v[k].toArray(), ...v[(k + 1) % 4].toArray());
      }
    }
  }
  return sphericalNormals(geometryOf(positions));
}

export function buildSoccerBall() {
  const { pentagons, hexagons } = truncatedIcosahedronFaces();
  const root = new THREE.Group();
  root.name = "SoccerBall";
  const mats = {
    white: material("Panel-White", 0xf4f5f1, 0.5),
    ivory: material("Panel-Ivory", 0xe9e6da, 0.52),
    black: material("Panel-Black", 0x16181b, 0.48),
    midnight: material("Panel-Midnight", 0x1d2230, 0.5),
    bevelLight: material("Bevel-Light", 0xc9cbc6, 0.62),
    bevelDark: material("Bevel-Dark", 0x0c0d0f, 0.6),
    seam: material("Seam-Grey", 0x55585c, 0.8),
    stitch: material("Stitch-Thread", 0x9a9c98, 0.7),
    bladder: material("Bladder", 0x2b2d30, 0.9),
  };
  const inset = 0.035;
  const tops = (faces) => {
    const positions = [];
    const edges = [];
    for (const face of faces) {
      const top = panelTop(face, inset);
      positions.push(...top.positions);
      edges.push(top.outline);
    }
    return { geometry: sphericalNormals(geometryOf(positions)), edges };
  };
  const [hexA, hexB, hexC] = roundGroups(hexagons, [4, 3, 3]);
  const [pentA, pentB] = roundGroups(pentagons, [3, 3]);
  const parts = [
    ["HexPanelsA", hexA, mats.white],
    ["HexPanelsB", hexB, mats.white],
    ["HexPanelsC", hexC, mats.ivory],
    ["PentPanelsA", pentA, mats.black],
    ["PentPanelsB", pentB, mats.midnight],
  ];
  const hexEdges = [];
  const pentEdges = [];
  for (const [name, faces, mat] of parts) {
    const { geometry, edges } = tops(faces);
    (faces[0].length === 6 ? hexEdges : pentEdges).push(...edges);
    root.add(mesh(name, geometry, mat));
  }
  root.add(mesh("HexBevels", geometryOf(hexEdges.flatMap((e) => panelBevel(e, 0.975))), mats.bevelLight));
  root.add(mesh("PentBevels", geometryOf(pentEdges.flatMap((e) => panelBevel(e, 0.975))), mats.bevelDark));
  root.add(mesh("Seams", new THREE.SphereGeometry(0.978, 32, 24), mats.seam));
  root.add(mesh("Stitches", stitchDots([...pentagons, ...hexagons]), mats.stitch));
  root.add(mesh("Bladder", new THREE.SphereGeometry(0.95, 16, 12), mats.bladder));
  return root;
}

// ---- checks and output ---------------------------------------------------------------

export function roundness(object) {
  object.updateMatrixWorld(true);
  const size = new THREE.Box3().setFromObject(object).getSize(new THREE.Vector3());
  const max = Math.max(size.x, size.y, size.z);
  return max > 0 ? Math.min(size.x, size.y, size.z) / max : 0;
}

export async function exportGlb(root) {
  const result = await new GLTFExporter().parseAsync(root, { binary: true });
  return new Uint8Array(result);
}

async function main() {
  mkdirSync(outDir, { recursive: true });
  for (const [name, build] of [
    ["basketball", buildBasketball],
    ["soccer", buildSoccerBall],
  ]) {
    const root = build();
    for (const child of root.children) {
      const r = roundness(child);
      if (r < 0.8) throw new Error(`${name}: mesh ${child.name} is not round (${r.toFixed(3)})`);
    }
    const glb = await exportGlb(root);
    writeFileSync(join(outDir, `${name}.glb`), glb);
    console.log(`${name}.glb ${glb.length} bytes, ${root.children.length} meshes, least roundness ${Math.min(...root.children.map(roundness)).toFixed(3)}`);
  }
  writeFileSync(join(outDir, "basketball-surface.png"), surfacePicture());
  writeFileSync(join(outDir, "basketball-grooves.png"), groovePicture());
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) await main();

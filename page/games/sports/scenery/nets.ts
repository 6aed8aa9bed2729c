// The two nets: the rope net under the basketball rim (line segments that ripple after a make)
// and the soccer goal net (five patches of one mesh that bulge where the ball is caught).
// Both animate their vertex buffers in place; nothing is allocated per frame.
import {
  BufferAttribute,
  BufferGeometry,
  Color,
  DoubleSide,
  Group,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshBasicMaterial,
  RepeatWrapping,
  type Texture,
} from "three";
import { GOAL, RIM_CENTER } from "../physics/geometry";
import { clamp, lerp, type Vec3 } from "../physics/shotPlanning";

export interface NetObject {
  group: Group;
  /** Rest positions of the net's vertices (x, y, z per vertex). */
  base: Float32Array;
  shake: number;
  deform(now: number, strength?: number): void;
  kick(point: Vec3, strength?: number): void;
  dispose(): void;
}

const STRANDS = 20;
const ROWS = 9;
const NET_DEPTH = 0.72;

function rimNetPoint(k: number, j: number): [number, number, number] {
  const r = j / ROWS;
  const angle = (2 * Math.PI * k) / STRANDS + 0.34 * r;
  const rho = lerp(0.405, 0.235, r) * (1 - 0.035 * Math.sin(Math.PI * r));
  return [rho * Math.cos(angle), -NET_DEPTH * r - 0.045 * Math.sin(Math.PI * r), rho * Math.sin(angle)];
}

export function buildRimNet(): NetObject {
  const points: number[] = [];
  for (let k = 0; k < STRANDS; k += 1) {
    for (let j = 0; j < ROWS; j += 1) {
      points.push(...rimNetPoint(k, j), ...rimNetPoint(k, j + 1));
      points.push(...rimNetPoint(k, j), ...rimNetPoint((k + 1) % STRANDS, j + 1));
    }
  }
  const base = new Float32Array(points);
  const positions = new Float32Array(base);
  const geometry = new BufferGeometry();
  const attribute = new BufferAttribute(positions, 3);
  geometry.setAttribute("position", attribute);
  const material = new LineBasicMaterial({ color: 0xf3eee3, transparent: true, opacity: 0.82, depthWrite: false });
  const lines = new LineSegments(geometry, material);
  lines.frustumCulled = false;
  const group = new Group();
  group.name = "basketball-rim-net";
  group.position.set(0, RIM_CENTER.y - 0.02, RIM_CENTER.z);
  group.add(lines);

  // per-vertex constants of the ripple
  const count = base.length / 3;
  const depth = new Float32Array(count);
  const angle = new Float32Array(count);
  for (let v = 0; v < count; v += 1) {
    depth[v] = clamp(-(base[v * 3 + 1] as number) / NET_DEPTH, 0, 1);
    angle[v] = Math.atan2(base[v * 3 + 2] as number, base[v * 3] as number);
  }

  let lastDeform = 0;
  let kickedAt: number | null = null;
  let cx = 0;
  let cz = 0;
  let atRest = true;
  const net: NetObject = {
    group,
    base,
    shake: 0,
    kick(point, strength = 1.5) {
      cx = clamp(point.x, -0.3, 0.3);
      cz = clamp(point.z - RIM_CENTER.z, -0.3, 0.3);
      kickedAt = lastDeform;
      net.shake = Math.min(2.2, Math.max(net.shake, strength));
    },
    deform(now, strength = net.shake) {
      lastDeform = now;
      if (kickedAt === null) return;
      const s = Math.max(0, (now - kickedAt) / 1000);
      if (s > 2.6) net.shake = 0;
      const amplitude = s > 2.6 ? 0 : strength;
      if (amplitude === 0 && atRest) return;
      const phi = Math.atan2(cz, cx);
      for (let v = 0; v < count; v += 1) {
        const i = v * 3;
        const x = base[i] as number;
        const y = base[i + 1] as number;
        const z = base[i + 2] as number;
        const u = depth[v] as number;
        let p = Math.abs((angle[v] as number) - phi) % (2 * Math.PI);
        if (p > Math.PI) p = 2 * Math.PI - p;
        const m = 0.58 + 0.42 * Math.exp(-1.8 * p);
        const h = Math.max(0, s - 0.045 * u);
        const g = (1 - Math.exp(-19 * h)) * Math.exp(-2.4 * h) * amplitude * m;
        const q = 1 - 0.068 * g * u;
        positions[i] = x * q + 0.018 * cx * g * u;
        positions[i + 1] = y - g * (0.075 + 0.19 * u);
        positions[i + 2] = z * q + 0.018 * cz * g * u;
      }
      atRest = amplitude === 0;
      attribute.needsUpdate = true;
    },
    dispose() {
      geometry.dispose();
      material.dispose();
    },
  };
  return net;
}

// ---- soccer net ----

const F = GOAL.mouthZ;
const B = GOAL.backZ;
const SAG = 0.55;
const halfWidth = (t: number) => lerp(GOAL.width / 2, GOAL.rearWidth / 2, t);
const roofHeight = (t: number) => lerp(GOAL.height, GOAL.rearHeight, t);
const noise = (a: number, b: number, f: number, phase: number) =>
  Math.sin(Math.PI * f * a + phase + 0.9 * Math.sin(2.3 * b + 5.1 * a));
const sinPi = (u: number) => Math.sin(Math.PI * u);

type Patch = { cols: number; rows: number; at: (a: number, b: number) => [number, number, number] };

const backPanel: Patch = {
  cols: 24,
  rows: 14,
  at(a, b) {
    const sigma = sinPi(a);
    const r = sigma * Math.pow(Math.sin((Math.PI * b) / 2 + 0.0001), 0.6) * (1 - b);
    const q = (1 - b) * (1 - b);
    const x = lerp(-GOAL.rearWidth / 2, GOAL.rearWidth / 2, a) + 0.07 * noise(a, b, 3, 1.7) * (1 - 0.6 * b) * sigma;
    const y = Math.max(
      0.025 + 0.02 * q * Math.abs(noise(a, b, 11, 0.2)),
      lerp(0.055, GOAL.rearHeight - SAG * sigma, b) - 0.5 * sigma * Math.pow(sinPi(b), 0.7) - 0.32 * q * sigma,
    );
    const z = B + 0.42 * r + 0.34 * q * sigma + 0.05 * noise(a, b, 8.5, 0.4) * (1 - 0.75 * b) * sigma;
    return [x, y, z];
  },
};
const roof: Patch = {
  cols: 24,
  rows: 8,
  at(a, b) {
    const x = lerp(-halfWidth(b), halfWidth(b), a);
    const y = roofHeight(b) - 0.42 * sinPi(a) * sinPi(b) - SAG * sinPi(a) * b * b - 0.025 * sinPi(a) * noise(a, b, 6, 2.2);
    return [x, y, lerp(F, B, b) + 0.05 * sinPi(a) * sinPi(b)];
  },
};
const side = (d: number): Patch => ({
  cols: 10,
  rows: 14,
  at(a, b) {
    const alpha = sinPi(a) * sinPi(b);
    const beta = (1 - b) * (1 - b) * sinPi(a);
    const x = d * (halfWidth(a) - 0.2 * alpha - 0.16 * beta - 0.035 * noise(b, a, 4, d) * sinPi(a));
    const y = Math.max(0.025, lerp(0.055, roofHeight(a), b) - 0.34 * alpha - 0.16 * beta);
    return [x, y, lerp(F, B, a)];
  },
});
const floor: Patch = {
  cols: 24,
  rows: 10,
  at(a, b) {
    const x = lerp(-halfWidth(b), halfWidth(b), a);
    const y = 0.022 + 0.035 * Math.abs(noise(a, b, 9, 0.8)) * sinPi(a) * sinPi(b);
    return [x, y, lerp(F, B, b) + 0.06 * sinPi(a) * sinPi(b)];
  },
};

const NET_LOOKS: { color: number; opacity: number }[] = [
  { color: 0xf2f6f3, opacity: 0.96 },
  { color: 0xdfeeff, opacity: 0.92 },
  { color: 0xc9e6ff, opacity: 1.0 },
  { color: 0xd6e9ee, opacity: 0.82 },
];

export function buildSoccerNet(picture: Texture | null): NetObject {
  const patches: [Patch, number][] = [
    [backPanel, 0],
    [roof, 1],
    [side(-1), 2],
    [side(1), 2],
    [floor, 3],
  ];
  const pos: number[] = [];
  const uv: number[] = [];
  const index: number[] = [];
  const geometry = new BufferGeometry();
  for (const [patch, materialIndex] of patches) {
    const first = pos.length / 3;
    const start = index.length;
    for (let row = 0; row <= patch.rows; row += 1) {
      for (let col = 0; col <= patch.cols; col += 1) {
        const a = col / patch.cols;
        const b = row / patch.rows;
        pos.push(...patch.at(a, b));
        uv.push(a, b);
      }
    }
    const stride = patch.cols + 1;
    for (let row = 0; row < patch.rows; row += 1) {
      for (let col = 0; col < patch.cols; col += 1) {
        const v = first + row * stride + col;
        index.push(v, v + 1, v + stride, v + 1, v + stride + 1, v + stride);
      }
    }
    geometry.addGroup(start, index.length - start, materialIndex);
  }
  const base = new Float32Array(pos);
  const positions = new Float32Array(base);
  const attribute = new BufferAttribute(positions, 3);
  geometry.setAttribute("position", attribute);
  geometry.setAttribute("uv", new BufferAttribute(new Float32Array(uv), 2));
  geometry.setIndex(index);
  geometry.computeVertexNormals();

  if (picture) {
    picture.wrapS = RepeatWrapping;
    picture.wrapT = RepeatWrapping;
    picture.repeat.set(2.47, 4.16);
    picture.anisotropy = 16;
  }
  const materials = NET_LOOKS.map(
    (look) =>
      new MeshBasicMaterial({
        color: new Color(look.color),
        opacity: look.opacity,
        map: picture,
        transparent: true,
        alphaTest: 0.08,
        side: DoubleSide,
        depthWrite: false,
        toneMapped: false,
      }),
  );
  const mesh = new Mesh(geometry, materials);
  mesh.name = "soccer-net";
  mesh.renderOrder = 2;
  mesh.frustumCulled = false;
  const group = new Group();
  group.add(mesh);

  const count = base.length / 3;
  const mobility = new Float32Array(count);
  for (let v = 0; v < count; v += 1) {
    const x = base[v * 3] as number;
    const y = base[v * 3 + 1] as number;
    const z = base[v * 3 + 2] as number;
    const l = clamp((F - z) / GOAL.depth, 0, 1);
    const w = halfWidth(l);
    const f = clamp((x + w) / (2 * w), 0, 1);
    const h = clamp(y / Math.max(0.01, roofHeight(l)), 0, 1);
    mobility[v] = Math.max(0.02, sinPi(f) * sinPi(h), 0.56 * sinPi(l) * sinPi(h), 0.48 * sinPi(f) * sinPi(l));
  }
  const D = new Float32Array(count);
  const V = new Float32Array(count);
  const J = { x: 0, y: 1.25, z: B };
  let impulse = 0;
  let last: number | null = null;
  let moving = false;

  const net: NetObject = {
    group,
    base,
    shake: 0,
    kick(point, strength = 1.7) {
      J.x = clamp(point.x, -(GOAL.rearWidth / 2 - 0.18), GOAL.rearWidth / 2 - 0.18);
      J.y = clamp(point.y, 0.2, GOAL.rearHeight - 0.12);
      J.z = B;
      impulse = Math.max(impulse, strength);
      net.shake = Math.min(2.65, Math.max(net.shake, strength));
    },
    deform(now) {
      const dt = clamp((now - (last ?? now)) / 1000, 1 / 240, 1 / 30);
      last = now;
      if (!moving && impulse === 0) return;
      let largest = 0;
      const decay = Math.exp(-3.1 * dt);
      for (let v = 0; v < count; v += 1) {
        const i = v * 3;
        const x = base[i] as number;
        const y = base[i + 1] as number;
        const z = base[i + 2] as number;
        const w = mobility[v] as number;
        let vel = V[v] as number;
        let d = D[v] as number;
        if (impulse > 0) {
          const dx = 0.82 * (x - J.x);
          const dy = 1.1 * (y - J.y);
          const dz = 1.75 * (z - J.z);
          vel -= 2.5 * impulse * Math.exp(-0.82 * Math.sqrt(dx * dx + dy * dy + dz * dz)) * w;
        }
        vel = (vel - 11 * d * dt) * decay;
        d = clamp(d + vel * dt, -0.95, 0.12);
        V[v] = vel;
        D[v] = d;
        const k = Math.abs(d) * w;
        positions[i] = x + 0.06 * k * (J.x - x);
        positions[i + 1] = Math.max(0.022, y - 0.16 * k);
        positions[i + 2] = z + d;
        largest = Math.max(largest, Math.abs(d), 0.08 * Math.abs(vel));
      }
      impulse = 0;
      attribute.needsUpdate = true;
      if (largest < 0.0015) {
        net.shake = 0;
        moving = false;
        D.fill(0);
        V.fill(0);
        positions.set(base);
      } else {
        moving = true;
      }
    },
    dispose() {
      geometry.dispose();
      for (const m of materials) m.dispose();
    },
  };
  return net;
}

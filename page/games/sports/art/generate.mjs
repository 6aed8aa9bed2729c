#!/usr/bin/env node
// Paints the sports stage's pictures into generated/: the arena and stadium backdrops (no hoop,
// no goal: the 3-D ones stand in front), the grass albedo and the hex goal net with alpha.
// Deterministic: a seeded generator, no clock, no outside files.
// With --check it writes nothing and exits 1 when a committed picture differs.
import { existsSync, readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { encode } from "fast-png";

const out = join(dirname(fileURLToPath(import.meta.url)), "generated");

function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const mix = (a, b, t) => a + (b - a) * t;
const mixRgb = (a, b, t) => [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)];
const smooth = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
};
/** Tileable value noise on a period of `p` cells. */
function valueNoise(seed, p) {
  const rnd = random(seed);
  const grid = Float32Array.from({ length: p * p }, () => rnd());
  const at = (i, j) => grid[((j % p) + p) % p * p + (((i % p) + p) % p)];
  return (x, y) => {
    const i = Math.floor(x);
    const j = Math.floor(y);
    const fx = x - i;
    const fy = y - j;
    const sx = fx * fx * (3 - 2 * fx);
    const sy = fy * fy * (3 - 2 * fy);
    return mix(mix(at(i, j), at(i + 1, j), sx), mix(at(i, j + 1), at(i + 1, j + 1), sx), sy);
  };
}

class Picture {
  constructor(width, height, channels = 3) {
    this.width = width;
    this.height = height;
    this.channels = channels;
    this.data = new Uint8Array(width * height * channels);
  }
  fill(fn) {
    for (let y = 0; y < this.height; y += 1) {
      for (let x = 0; x < this.width; x += 1) {
        const c = fn(x, y);
        const i = (y * this.width + x) * this.channels;
        for (let k = 0; k < this.channels; k += 1) this.data[i + k] = clamp(Math.round(c[k] ?? 255), 0, 255);
      }
    }
    return this;
  }
  get(x, y) {
    const i = (y * this.width + x) * this.channels;
    return [this.data[i], this.data[i + 1], this.data[i + 2]];
  }
  blend(x, y, rgb, a) {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height || a <= 0) return;
    const i = (y * this.width + x) * this.channels;
    for (let k = 0; k < 3; k += 1) this.data[i + k] = clamp(Math.round(mix(this.data[i + k], rgb[k], a)), 0, 255);
  }
  /** A soft disc. */
  glow(cx, cy, r, rgb, strength) {
    for (let y = Math.floor(cy - r); y <= cy + r; y += 1) {
      for (let x = Math.floor(cx - r); x <= cx + r; x += 1) {
        const d = Math.hypot(x - cx, y - cy) / r;
        if (d < 1) this.blend(x, y, rgb, strength * (1 - d) * (1 - d));
      }
    }
  }
  png() {
    return encode({ width: this.width, height: this.height, data: this.data, channels: this.channels, depth: 8 }, { zlib: { level: 9 } });
  }
}

/** Rows of seated people seen from afar: dots of shirt colours on a dark stand, quantised for size. */
function crowd(pic, top, bottom, rows, seed, palette, dim) {
  const rnd = random(seed);
  for (let row = 0; row < rows; row += 1) {
    const y0 = mix(top, bottom, row / rows);
    const y1 = mix(top, bottom, (row + 1) / rows);
    const h = y1 - y0;
    const step = Math.max(3, Math.round(h * 0.9));
    for (let x = 0; x < pic.width; x += step) {
      if (rnd() < 0.12) continue;
      const colour = palette[Math.floor(rnd() * palette.length)];
      const shade = mixRgb(colour, [0, 0, 0], dim);
      const head = mixRgb([214, 170, 140], [0, 0, 0], dim + 0.1);
      for (let yy = Math.round(y0 + h * 0.35); yy < Math.round(y1); yy += 1) {
        for (let xx = x + 1; xx < x + step - 1; xx += 1) pic.blend(xx, yy, shade, 0.9);
      }
      for (let yy = Math.round(y0 + h * 0.05); yy < Math.round(y0 + h * 0.35); yy += 1) {
        for (let xx = x + Math.floor(step / 3); xx < x + step - Math.floor(step / 3); xx += 1) pic.blend(xx, yy, head, 0.85);
      }
    }
  }
}

const SHIRTS = [
  [180, 40, 36], [40, 70, 150], [230, 220, 210], [30, 30, 34], [210, 150, 40], [60, 120, 70], [120, 60, 130], [200, 90, 50],
];

export function arenaBackdrop() {
  const W = 1280;
  const H = 720;
  const horizon = 372;
  const wood = valueNoise(11, 64);
  const grain = valueNoise(12, 256);
  const pic = new Picture(W, H).fill((x, y) => {
    if (y < horizon) {
      // the stands rising into a dark roof
      const t = y / horizon;
      const base = mixRgb([14, 9, 8], [58, 34, 24], smooth(0.1, 1, t));
      return base;
    }
    // parquet floor in perspective
    const depth = (y - horizon) / (H - horizon);
    const z = 1 / (depth + 0.045);
    const u = (x - W / 2) * z * 0.004;
    const plank = Math.floor(u * 6);
    const along = z * 0.5 + ((plank * 7919) % 13) * 0.37;
    const n = wood(u * 6, along * 2);
    const g = grain(u * 60, along * 6);
    let c = mixRgb([150, 88, 44], [198, 128, 66], n * 0.7 + g * 0.3);
    if (Math.abs(u * 6 - plank) < 0.03 * (1 + depth)) c = mixRgb(c, [90, 50, 25], 0.5);
    c = mixRgb(c, [70, 36, 20], 0.5 * (1 - depth));
    // the lane under the hoop, its free-throw line and the baseline
    const worldX = (x - W / 2) / (W / 2) * z * 1.1;
    const worldZ = z;
    if (Math.abs(worldX) < 2.45 && worldZ > 3.2 && worldZ < 12) c = mixRgb(c, [150, 34, 26], 0.75);
    const lineW = 0.06 * z;
    if (Math.abs(Math.abs(worldX) - 2.45) < lineW && worldZ > 3.2 && worldZ < 12) c = [236, 230, 218];
    if (Math.abs(worldZ - 3.2) < 0.09 * z * z * 0.05 + 0.04 && Math.abs(worldX) < 2.45) c = [236, 230, 218];
    if (Math.abs(worldZ - 12) < 0.05 * z * z * 0.05 + 0.06) c = [236, 230, 218];
    // reflections of the roof lights
    c = mixRgb(c, [255, 224, 180], 0.18 * Math.exp(-Math.pow((x - W / 2) / 260, 2)) * (1 - depth));
    // a few shades only: the picture stays small
    return c.map((v) => Math.round(v / 4) * 4);
  });
  crowd(pic, 120, horizon - 64, 14, 21, SHIRTS, 0.45);
  // the courtside board and its glow
  for (let y = horizon - 64; y < horizon; y += 1) {
    for (let x = 0; x < W; x += 1) {
      const band = Math.floor(x / 160) % 2 === 0;
      pic.blend(x, y, band ? [24, 22, 30] : [150, 52, 24], 0.95);
    }
  }
  for (let x = 0; x < W; x += 1) pic.blend(x, horizon - 64, [255, 170, 90], 0.6);
  // roof lights
  for (let i = 0; i < 9; i += 1) pic.glow(80 + i * 140, 38, 46, [255, 236, 200], 0.85);
  for (let i = 0; i < 9; i += 1) pic.glow(80 + i * 140, 38, 10, [255, 255, 245], 1);
  return pic.png();
}

export function stadiumBackdrop() {
  const W = 1280;
  const H = 720;
  const grassTop = 470;
  const pic = new Picture(W, H).fill((x, y) => {
    if (y < 150) return mixRgb([4, 10, 22], [16, 34, 56], y / 150);
    if (y < grassTop) {
      const t = (y - 150) / (grassTop - 150);
      return mixRgb([26, 34, 46], [12, 16, 22], t);
    }
    const t = (y - grassTop) / (H - grassTop);
    const stripe = Math.floor((x - W / 2) / (120 + 200 * t)) % 2 === 0;
    const c = mixRgb([30, 86, 44], [52, 124, 60], t);
    return stripe ? c : mixRgb(c, [0, 0, 0], 0.12);
  });
  crowd(pic, 170, grassTop - 50, 18, 31, SHIRTS, 0.5);
  // the roof edge and the advertising ring
  for (let y = 150; y < 170; y += 1) for (let x = 0; x < W; x += 1) pic.blend(x, y, [40, 46, 56], 1);
  for (let y = grassTop - 50; y < grassTop; y += 1) {
    for (let x = 0; x < W; x += 1) pic.blend(x, y, Math.floor(x / 200) % 2 ? [12, 60, 120] : [14, 18, 26], 0.95);
  }
  for (let x = 0; x < W; x += 1) pic.blend(x, grassTop, [230, 240, 230], 0.8);
  // floodlight masts
  for (const cx of [120, 1160]) {
    for (let y = 40; y < 300; y += 1) for (let x = cx - 3; x <= cx + 3; x += 1) pic.blend(x, y, [50, 56, 66], 1);
    pic.glow(cx, 40, 90, [220, 236, 255], 0.7);
    for (let k = -2; k <= 2; k += 1) pic.glow(cx + k * 14, 40, 8, [255, 255, 255], 1);
  }
  return pic.png();
}

export function grassAlbedo() {
  const S = 256;
  const coarse = valueNoise(41, 8);
  const fine = valueNoise(42, 64);
  const blades = valueNoise(43, 128);
  return new Picture(S, S)
    .fill((x, y) => {
      const u = x / S;
      const v = y / S;
      const n = 0.45 * coarse(u * 8, v * 8) + 0.35 * fine(u * 64, v * 64) + 0.2 * blades(u * 128, v * 128);
      return mixRgb([46, 104, 40], [104, 168, 70], n);
    })
    .png();
}

/** White hexagonal mesh on transparency; tiles on both axes. */
export function hexNet() {
  const S = 256;
  const cols = 4; // hexagons across one tile
  const rows = 4; // hexagon rows down one tile (even, so the tile wraps)
  const spanX = cols * Math.sqrt(3);
  const spanY = rows * 1.5;
  const centres = [];
  for (let j = -2; j <= rows + 1; j += 1) {
    for (let i = -2; i <= cols + 1; i += 1) centres.push([Math.sqrt(3) * (i + (j % 2 === 0 ? 0 : 0.5)), 1.5 * j]);
  }
  const half = 0.085;
  const pic = new Picture(S, S, 4);
  const samples = 3;
  for (let y = 0; y < S; y += 1) {
    for (let x = 0; x < S; x += 1) {
      let cover = 0;
      for (let sy = 0; sy < samples; sy += 1) {
        for (let sx = 0; sx < samples; sx += 1) {
          const px = ((x + (sx + 0.5) / samples) / S) * spanX;
          const py = ((y + (sy + 0.5) / samples) / S) * spanY;
          let d1 = Infinity;
          let d2 = Infinity;
          let c1 = null;
          let c2 = null;
          for (const c of centres) {
            const d = (px - c[0]) ** 2 + (py - c[1]) ** 2;
            if (d < d1) {
              d2 = d1;
              c2 = c1;
              d1 = d;
              c1 = c;
            } else if (d < d2) {
              d2 = d;
              c2 = c;
            }
          }
          const gap = Math.hypot(c2[0] - c1[0], c2[1] - c1[1]);
          const edge = (d2 - d1) / (2 * gap);
          if (edge < half) cover += 1;
        }
      }
      const a = cover / (samples * samples);
      const i = (y * S + x) * 4;
      pic.data[i] = 242;
      pic.data[i + 1] = 246;
      pic.data[i + 2] = 243;
      pic.data[i + 3] = Math.round(a * 255);
    }
  }
  return pic.png();
}

export const allPictures = () => [
  ["basketball-arena-hoopless-a-v2.png", arenaBackdrop()],
  ["soccer-stadium-goalless-a-v2.png", stadiumBackdrop()],
  ["soccer-grass-albedo-a-v1.png", grassAlbedo()],
  ["soccer-net-hex-cc0.png", hexNet()],
];

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const check = process.argv.includes("--check");
  const stale = [];
  mkdirSync(out, { recursive: true });
  for (const [file, bytes] of allPictures()) {
    const path = join(out, file);
    if (check) {
      if (!existsSync(path) || !Buffer.from(readFileSync(path)).equals(Buffer.from(bytes))) stale.push(file);
    } else {
      writeFileSync(path, bytes);
    }
  }
  if (stale.length > 0) {
    console.error(`sports pictures out of date (run node games/sports/art/generate.mjs): ${stale.join(", ")}`);
    process.exit(1);
  }
}

// Draws the two backdrops of the ball preview page (1280 × 720, deterministic):
//   basketball-court-v1.png  an indoor court: wooden floor with its lines, stands and lights;
//   soccer-stadium-v1.png    a floodlit stadium at night: stands, crowd, striped pitch.
// Neither shows a hoop or a goal. Run: node page/games/sports/preview/art/backdropArt.mjs [outDir]
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { encode } from "fast-png";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = process.argv[2] ?? join(here, "..", "assets");
export const W = 1280;
export const H = 720;

function hash(x, y, seed) {
  let h = (x * 374761393 + y * 668265263 + seed * 982451653) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

class Picture {
  constructor() {
    this.px = new Float32Array(W * H * 3);
  }
  set(x, y, [r, g, b], a = 1) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    const i = (y * W + x) * 3;
    this.px[i] += (r - this.px[i]) * a;
    this.px[i + 1] += (g - this.px[i + 1]) * a;
    this.px[i + 2] += (b - this.px[i + 2]) * a;
  }
  add(x, y, [r, g, b], a) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    const i = (y * W + x) * 3;
    this.px[i] += r * a;
    this.px[i + 1] += g * a;
    this.px[i + 2] += b * a;
  }
  /** Vertical gradient over rows y0..y1 through colour stops [[t, rgb]]. */
  vertical(y0, y1, stops) {
    for (let y = Math.max(0, y0); y < Math.min(H, y1); y += 1) {
      const c = sample(stops, (y - y0) / Math.max(1, y1 - y0));
      for (let x = 0; x < W; x += 1) this.set(x, y, c);
    }
  }
  rect(x0, y0, x1, y1, colour, a = 1) {
    for (let y = Math.round(y0); y < Math.round(y1); y += 1) for (let x = Math.round(x0); x < Math.round(x1); x += 1) this.set(x, y, colour, a);
  }
  /** Soft additive glow around (cx, cy). */
  glow(cx, cy, rx, ry, colour, strength) {
    for (let y = Math.max(0, Math.floor(cy - ry)); y < Math.min(H, Math.ceil(cy + ry)); y += 1) {
      for (let x = Math.max(0, Math.floor(cx - rx)); x < Math.min(W, Math.ceil(cx + rx)); x += 1) {
        const d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2;
        if (d < 1) this.add(x, y, colour, strength * (1 - d) ** 2);
      }
    }
  }
  /** A line of width w (anti-aliased by distance). */
  line(x0, y0, x1, y1, w, colour, a = 1) {
    const minX = Math.floor(Math.min(x0, x1) - w);
    const maxX = Math.ceil(Math.max(x0, x1) + w);
    const minY = Math.floor(Math.min(y0, y1) - w);
    const maxY = Math.ceil(Math.max(y0, y1) + w);
    const dx = x1 - x0;
    const dy = y1 - y0;
    const len2 = dx * dx + dy * dy || 1;
    for (let y = minY; y <= maxY; y += 1) {
      for (let x = minX; x <= maxX; x += 1) {
        const t = Math.max(0, Math.min(1, ((x - x0) * dx + (y - y0) * dy) / len2));
        const d = Math.hypot(x - (x0 + t * dx), y - (y0 + t * dy));
        const cover = Math.max(0, Math.min(1, w / 2 + 0.5 - d));
        if (cover > 0) this.set(x, y, colour, a * cover);
      }
    }
  }
  png() {
    const data = new Uint8Array(W * H * 3);
    for (let i = 0; i < data.length; i += 1) data[i] = Math.max(0, Math.min(255, Math.round(this.px[i])));
    return encode({ width: W, height: H, data, channels: 3, depth: 8 });
  }
}

function sample(stops, t) {
  const u = Math.max(0, Math.min(1, t));
  for (let k = 1; k < stops.length; k += 1) {
    const [t1, c1] = stops[k];
    const [t0, c0] = stops[k - 1];
    if (u <= t1) {
      const f = (u - t0) / Math.max(1e-9, t1 - t0);
      return c0.map((v, j) => v + (c1[j] - v) * f);
    }
  }
  return stops[stops.length - 1][1];
}

/** Floor point: x across (−1..1 at the horizon's width), depth d (0 far, 1 near) to pixels. */
function floorPoint(horizon, x, d) {
  const y = horizon + (H - horizon) * d ** 1.6;
  const spread = 0.35 + 0.9 * d;
  return [W / 2 + x * spread * (W / 2), y];
}

/** Rows of seats (and faint heads) between y0 and y1. */
function stands(p, y0, y1, seat, seed, crowd) {
  const rows = Math.round((y1 - y0) / 14);
  for (let r = 0; r < rows; r += 1) {
    const y = y0 + r * 14;
    const shade = 0.75 + 0.25 * (r / rows);
    p.rect(0, y, W, y + 9, seat.map((v) => v * shade));
    p.rect(0, y + 9, W, y + 14, seat.map((v) => v * 0.35));
    if (!crowd) continue;
    for (let x = 6; x < W; x += 18) {
      if (hash(x, r, seed) < 0.45) continue;
      const c = crowd[Math.floor(hash(x, r, seed + 1) * crowd.length)];
      p.rect(x, y + 1, x + 8, y + 9, c, 0.85);
    }
  }
}

export function basketballCourt() {
  const p = new Picture();
  const horizon = 392;
  p.vertical(0, horizon, [
    [0, [24, 12, 9]],
    [0.55, [52, 26, 16]],
    [1, [78, 40, 22]],
  ]);
  // roof trusses and lights
  for (let k = 0; k < 9; k += 1) {
    const x = 80 + k * 140;
    p.line(x, 0, x + 40, 110, 6, [40, 22, 16]);
    p.glow(x + 40, 96, 70, 26, [255, 214, 150], 0.35);
    p.rect(x + 22, 92, x + 58, 100, [255, 240, 210]);
  }
  // the stands, a banner band and a scoreboard strip (no hoop)
  stands(p, 150, 330, [110, 40, 26], 3, [
    [200, 190, 180],
    [230, 150, 60],
    [90, 110, 160],
    [60, 50, 45],
  ]);
  p.rect(0, 330, W, 360, [22, 14, 12]);
  for (let k = 0; k < 8; k += 1) p.rect(k * 160 + 12, 336, k * 160 + 148, 354, k % 2 ? [200, 96, 30] : [40, 64, 96]);
  p.rect(0, 360, W, horizon, [36, 20, 14]);
  // wooden floor: planks along the depth with a varnish gradient
  p.vertical(horizon, H, [
    [0, [150, 86, 44]],
    [0.5, [196, 118, 60]],
    [1, [214, 136, 72]],
  ]);
  for (let k = -24; k <= 24; k += 1) {
    const [x0, y0] = floorPoint(horizon, k / 12, 0);
    const [x1, y1] = floorPoint(horizon, k / 12, 1.08);
    p.line(x0, y0, x1, y1, 1.2, [120, 66, 34], 0.35 + 0.2 * hash(k, 0, 7));
  }
  p.glow(W / 2, horizon + 60, 520, 120, [255, 190, 120], 0.14);
  // court lines: baseline, the key and the free-throw circle, in perspective
  const lineColour = [246, 236, 214];
  const seg = (pts, w) => {
    for (let k = 1; k < pts.length; k += 1) p.line(...pts[k - 1], ...pts[k], w, lineColour, 0.9);
  };
  seg([floorPoint(horizon, -1.7, 0.06), floorPoint(horizon, 1.7, 0.06)], 3);
  seg([floorPoint(horizon, -0.32, 0.06), floorPoint(horizon, -0.32, 0.42), floorPoint(horizon, 0.32, 0.42), floorPoint(horizon, 0.32, 0.06)], 3);
  const arc = [];
  for (let k = 0; k <= 32; k += 1) {
    const a = Math.PI * (k / 32);
    arc.push(floorPoint(horizon, 0.32 * Math.cos(a), 0.42 + 0.16 * Math.sin(a)));
  }
  seg(arc, 3);
  const three = [];
  for (let k = 0; k <= 48; k += 1) {
    const a = Math.PI * (k / 48);
    three.push(floorPoint(horizon, 1.05 * Math.cos(a), 0.06 + 0.62 * Math.sin(a)));
  }
  seg(three, 3);
  return p.png();
}

export function soccerStadium() {
  const p = new Picture();
  const horizon = 430;
  p.vertical(0, 200, [
    [0, [4, 9, 20]],
    [1, [14, 30, 52]],
  ]);
  // floodlight masts and their glow
  for (const x of [150, 1130]) {
    p.line(x, 40, x, 230, 5, [30, 36, 44]);
    p.rect(x - 46, 24, x + 46, 58, [60, 66, 74]);
    for (let k = 0; k < 4; k += 1) p.rect(x - 40 + k * 22, 30, x - 24 + k * 22, 52, [250, 252, 255]);
    p.glow(x, 41, 260, 150, [210, 230, 255], 0.4);
  }
  // roof edge and tiers of stands with the crowd
  p.rect(0, 188, W, 200, [34, 40, 48]);
  stands(p, 200, 300, [30, 60, 104], 11, [
    [230, 230, 230],
    [210, 60, 60],
    [240, 200, 60],
    [60, 80, 120],
  ]);
  p.rect(0, 300, W, 312, [18, 22, 28]);
  stands(p, 312, 392, [26, 52, 92], 13, [
    [230, 230, 230],
    [60, 160, 220],
    [220, 120, 40],
    [50, 60, 80],
  ]);
  // advertising boards
  p.rect(0, 392, W, 430, [12, 16, 22]);
  for (let k = 0; k < 10; k += 1) p.rect(k * 128 + 8, 398, k * 128 + 120, 424, k % 3 === 0 ? [20, 120, 130] : k % 3 === 1 ? [230, 230, 236] : [30, 60, 150]);
  // the pitch: mowing stripes across the depth
  for (let y = horizon; y < H; y += 1) {
    const d = (y - horizon) / (H - horizon);
    const z = d ** 0.6 * 9;
    const stripe = Math.floor(z) % 2 === 0;
    const base = stripe ? [44, 128, 62] : [36, 110, 52];
    const light = 0.75 + 0.35 * d;
    for (let x = 0; x < W; x += 1) p.set(x, y, base.map((v) => v * light));
  }
  p.glow(W / 2, horizon + 40, 700, 140, [200, 255, 210], 0.1);
  // touch line and the halfway circle, no goal
  p.line(0, horizon + 16, W, horizon + 16, 3, [236, 244, 236], 0.85);
  const circle = [];
  for (let k = 0; k <= 64; k += 1) {
    const a = (Math.PI * 2 * k) / 64;
    circle.push([W / 2 + 250 * Math.cos(a), horizon + 150 + 60 * Math.sin(a)]);
  }
  for (let k = 1; k < circle.length; k += 1) p.line(...circle[k - 1], ...circle[k], 3, [236, 244, 236], 0.8);
  p.line(W / 2, horizon + 16, W / 2, H, 3, [236, 244, 236], 0.8);
  return p.png();
}

function main() {
  mkdirSync(outDir, { recursive: true });
  for (const [name, draw] of [
    ["basketball-court-v1.png", basketballCourt],
    ["soccer-stadium-v1.png", soccerStadium],
  ]) {
    const png = draw();
    writeFileSync(join(outDir, name), png);
    console.log(`${name} ${png.length} bytes`);
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();

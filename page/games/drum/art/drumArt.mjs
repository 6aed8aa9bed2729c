// Draws the drum's texture maps (1024 × 1024): a pale leather head and a turned wood shell,
// each as a colour map, a normal map and a roughness map, from a seeded value noise.
import { encode } from "fast-png";
import { noise } from "../../../art/noise.mjs";

export const SIZE = 1024;


function fbm(u, v, cells, octaves, seed) {
  let sum = 0;
  let amp = 0.5;
  let total = 0;
  for (let o = 0; o < octaves; o += 1) {
    sum += noise(u, v, cells << o, seed + o) * amp;
    total += amp;
    amp *= 0.5;
  }
  return sum / total;
}

function heightField(kind) {
  const field = new Float32Array(SIZE * SIZE);
  for (let y = 0; y < SIZE; y += 1) {
    for (let x = 0; x < SIZE; x += 1) {
      const u = x / SIZE;
      const v = y / SIZE;
      let h;
      if (kind === "leather") {
        // fine pebbled grain with soft creases
        const grain = fbm(u, v, 64, 3, 11);
        const crease = Math.abs(fbm(u, v, 8, 3, 23) - 0.5) * 2;
        h = grain * 0.7 + Math.min(1, crease * 4) * 0.3;
      } else {
        // long grain along v, rings bent by low noise
        const bend = fbm(u, v, 4, 3, 37) * 6;
        const ring = 0.5 + 0.5 * Math.sin((u * 40 + bend) * Math.PI);
        const fibre = fbm(u, v * 0.06, 128, 2, 41);
        h = ring * 0.6 + fibre * 0.4;
      }
      field[y * SIZE + x] = h;
    }
  }
  return field;
}

function png(channels, data) {
  return Buffer.from(encode({ width: SIZE, height: SIZE, data, channels, depth: 8 }));
}

function maps(kind) {
  const h = heightField(kind);
  const colour = new Uint8Array(SIZE * SIZE * 3);
  const normal = new Uint8Array(SIZE * SIZE * 3);
  const rough = new Uint8Array(SIZE * SIZE);
  const strength = kind === "leather" ? 3 : 5;
  const at = (x, y) => h[((y + SIZE) % SIZE) * SIZE + ((x + SIZE) % SIZE)];
  for (let y = 0; y < SIZE; y += 1) {
    for (let x = 0; x < SIZE; x += 1) {
      const i = y * SIZE + x;
      const v = h[i];
      let r;
      let g;
      let b;
      if (kind === "leather") {
        r = 226 + v * 24;
        g = 214 + v * 22;
        b = 190 + v * 20;
      } else {
        r = 120 + v * 70;
        g = 70 + v * 45;
        b = 36 + v * 24;
      }
      colour[i * 3] = Math.round(Math.min(255, r));
      colour[i * 3 + 1] = Math.round(Math.min(255, g));
      colour[i * 3 + 2] = Math.round(Math.min(255, b));
      const dx = (at(x + 1, y) - at(x - 1, y)) * strength;
      const dy = (at(x, y + 1) - at(x, y - 1)) * strength;
      const len = Math.hypot(dx, dy, 1);
      normal[i * 3] = Math.round((-dx / len) * 127.5 + 127.5);
      normal[i * 3 + 1] = Math.round((dy / len) * 127.5 + 127.5);
      normal[i * 3 + 2] = Math.round((1 / len) * 127.5 + 127.5);
      rough[i] = Math.round((kind === "leather" ? 0.62 + v * 0.25 : 0.45 + (1 - v) * 0.3) * 255);
    }
  }
  return {
    [`drum-${kind}-color.png`]: png(3, colour),
    [`drum-${kind}-normal.png`]: png(3, normal),
    [`drum-${kind}-roughness.png`]: png(1, rough),
  };
}

/** Every map by file name. */
export function drumMaps() {
  return { ...maps("leather"), ...maps("wood") };
}

// The fruit formation of a beat: how many fruits, where they fly and which are sliced. A sine
// hash stands in for random numbers, so the same beat always shows the same fruits.
import { FRUITS, type Fruit } from "./fruits";

export interface FruitFrame {
  index: number;
  member: number;
  kind: Fruit;
  x: number;
  y: number;
  rotation: number;
  scale: number;
  layer: number;
  sliced: boolean;
}

export function fruitCount(combo: number): number {
  return Math.min(20, 2 + Math.floor(Math.max(0, combo) / 5));
}

export function layerCount(count: number): number {
  return Math.min(4, Math.ceil(count / 5));
}

/** The stacking order of a layer: the front layer on top (9, 8), every layer from the third back at 7. */
export function layerZIndex(layer: number): number {
  return 9 - Math.min(2, Math.max(0, layer));
}

function frac(value: number): number {
  return value - Math.floor(value);
}

function mod(value: number, by: number): number {
  return ((value % by) + by) % by;
}

/** The fruits at `phase` of the run (beat = the engine's beat), or none during the countdown. */
export function fruitFormation(
  beat: number,
  phase: number,
  combo: number,
  sliced: ReadonlySet<number>,
  counting = false,
): FruitFrame[] {
  if (counting) return [];
  const n = fruitCount(combo);
  const s = phase > 0.5 ? phase - 1 : phase;
  const h = (2 * Math.abs(s)) ** 2;
  const b = Math.max(0, beat - 1 + (phase > 0.5 ? 1 : 0));
  const layers = layerCount(n);
  const columns = Math.ceil(n / layers);
  const grow = 1 + Math.min(30, combo) * 0.003;
  const frames: FruitFrame[] = [];
  for (let k = 0; k < n; k += 1) {
    const r = k % layers;
    const c = Math.floor(k / layers);
    const u = frac(Math.sin((b * 17 + k * 5) * 999.17) * 10000);
    const base = columns <= 1 ? 50 : 12 + (c / (columns - 1)) * 76;
    frames.push({
      index: b,
      member: k,
      kind: FRUITS[mod(b * 7 + k * 3, 20)]!,
      x: base + (r - (layers - 1) / 2) * 4.8 + (u - 0.5) * 5 + s * (10 - 1.4 * r),
      y: 27 + 4.3 * r + h * (58 - 4.5 * r),
      rotation: mod(b * 37 + k * 31 + s * 260, 360),
      scale: (1.12 - 0.1 * r) * grow,
      layer: r,
      sliced: sliced.has(b),
    });
  }
  return frames;
}

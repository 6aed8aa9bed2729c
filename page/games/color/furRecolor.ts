// The fur-monster recolouring, as plain work on RGBA pixels: keep the body (the largest
// 8-connected group of visible pixels), read the body's shading from its saturated pixels,
// and paint it in another colour while keeping grey parts (eyes, outline) as they are.

export interface Pixels {
  width: number;
  height: number;
  /** RGBA, 4 bytes per pixel, row by row. */
  data: Uint8ClampedArray;
}

export const MIN_ALPHA = 4;

/** Clears the alpha of every pixel outside the largest 8-connected group with alpha ≥ 4. */
export function keepLargestBlob(pixels: Pixels): Pixels {
  const { width, height, data } = pixels;
  const count = width * height;
  const label = new Int32Array(count).fill(-1);
  const stack = new Int32Array(count);
  let best = -1;
  let bestSize = 0;
  let next = 0;
  for (let start = 0; start < count; start += 1) {
    if (label[start] !== -1 || data[start * 4 + 3]! < MIN_ALPHA) continue;
    const id = next++;
    let size = 0;
    let top = 0;
    stack[top++] = start;
    label[start] = id;
    while (top > 0) {
      const at = stack[--top]!;
      size += 1;
      const x = at % width;
      const y = (at - x) / width;
      for (let dy = -1; dy <= 1; dy += 1) {
        const ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (let dx = -1; dx <= 1; dx += 1) {
          const nx = x + dx;
          if ((dx === 0 && dy === 0) || nx < 0 || nx >= width) continue;
          const n = ny * width + nx;
          if (label[n] !== -1 || data[n * 4 + 3]! < MIN_ALPHA) continue;
          label[n] = id;
          stack[top++] = n;
        }
      }
    }
    if (size > bestSize) {
      bestSize = size;
      best = id;
    }
  }
  const out = new Uint8ClampedArray(data);
  for (let i = 0; i < count; i += 1) if (label[i] !== best) out[i * 4 + 3] = 0;
  return { width, height, data: out };
}

export interface ShadeMap {
  /** How strongly each pixel takes the new colour, 0 to 1. */
  mask: Float32Array;
  /** The brightness factor of each pixel (0.4 to 1.18). */
  shade: Float32Array;
}

/** Per-pixel colour mask and shade, from the brightness distribution of the saturated pixels. */
export function analyseShades(pixels: Pixels): ShadeMap {
  const { data } = pixels;
  const count = pixels.width * pixels.height;
  const mask = new Float32Array(count);
  const value = new Uint8Array(count);
  const bins = new Float64Array(256);
  let total = 0;
  for (let i = 0; i < count; i += 1) {
    const r = data[i * 4]!;
    const g = data[i * 4 + 1]!;
    const b = data[i * 4 + 2]!;
    const c = Math.max(r, g, b);
    const s = c === 0 ? 0 : (c - Math.min(r, g, b)) / c;
    const m = Math.min(1, Math.max(0, (s - 0.1) / 0.16));
    mask[i] = m;
    value[i] = c;
    if (m > 0.9) {
      const weight = data[i * 4 + 3]! / 255;
      bins[c]! += weight;
      total += weight;
    }
  }
  // share(v) = (sum of bins below v + bin v / 2) / total
  const share = new Float64Array(256);
  let below = 0;
  for (let v = 0; v < 256; v += 1) {
    share[v] = total > 0 ? (below + bins[v]! / 2) / total : v / 255;
    below += bins[v]!;
  }
  const shade = new Float32Array(count);
  for (let i = 0; i < count; i += 1) shade[i] = 0.4 + 0.78 * share[value[i]!]!;
  return { mask, shade };
}

/** The RGB of a "#rrggbb" colour, or an error text. */
export function parseHex(hex: string): { ok: true; rgb: [number, number, number] } | { ok: false; error: string } {
  const match = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(hex);
  if (!match) return { ok: false, error: `not a colour: ${hex}` };
  return { ok: true, rgb: [parseInt(match[1]!, 16), parseInt(match[2]!, 16), parseInt(match[3]!, 16)] };
}

/** The picture painted in `hex`, shaded as the original; alpha unchanged. */
export function recolour(pixels: Pixels, shades: ShadeMap, hex: string): { ok: true; pixels: Pixels } | { ok: false; error: string } {
  const parsed = parseHex(hex);
  if (!parsed.ok) return parsed;
  const { data } = pixels;
  const out = new Uint8ClampedArray(data.length);
  const count = pixels.width * pixels.height;
  for (let i = 0; i < count; i += 1) {
    const r = data[i * 4]!;
    const g = data[i * 4 + 1]!;
    const b = data[i * 4 + 2]!;
    const luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const m = shades.mask[i]!;
    const shade = shades.shade[i]!;
    for (let ch = 0; ch < 3; ch += 1) {
      const c = parsed.rgb[ch]!;
      const shaded = shade <= 1 ? c * shade : c + (255 - c) * (shade - 1);
      out[i * 4 + ch] = luma * (1 - m) + shaded * m;
    }
    out[i * 4 + 3] = data[i * 4 + 3]!;
  }
  return { ok: true, pixels: { width: pixels.width, height: pixels.height, data: out } };
}

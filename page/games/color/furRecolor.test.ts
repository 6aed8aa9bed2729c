import { describe, expect, it } from "vitest";
import { analyseShades, keepLargestBlob, parseHex, recolour, type Pixels } from "./furRecolor";

/** A picture from rows of cells: "." transparent, "R" saturated red, "r" darker red, "g" grey. */
function picture(rows: string[]): Pixels {
  const colours: Record<string, [number, number, number, number]> = {
    ".": [0, 0, 0, 0],
    R: [240, 40, 40, 255],
    r: [120, 20, 20, 255],
    g: [100, 100, 100, 255],
    f: [240, 40, 40, 3],
  };
  const height = rows.length;
  const width = rows[0]!.length;
  const data = new Uint8ClampedArray(width * height * 4);
  rows.forEach((row, y) => [...row].forEach((cell, x) => data.set(colours[cell]!, (y * width + x) * 4)));
  return { width, height, data };
}
const alphaRows = (p: Pixels) =>
  Array.from({ length: p.height }, (_, y) =>
    Array.from({ length: p.width }, (_, x) => (p.data[(y * p.width + x) * 4 + 3]! > 0 ? "#" : ".")).join(""),
  );

describe("keepLargestBlob", () => {
  it("keeps the largest 8-connected group; diagonal neighbours join it; faint pixels do not count", () => {
    const kept = keepLargestBlob(picture(["RR...R", "R.R..R", "...f..", "....RR"]));
    // RR + R at (0,1) + R at (2,1) diagonal: 4 pixels; the right group R,R + RR via diagonal? (5,0),(5,1),(4,3),(5,3): (5,1)-(4,3) not adjacent.
    expect(alphaRows(kept)).toEqual(["##....", "#.#...", "......", "......"]);
  });

  it("leaves an empty picture empty", () => {
    expect(alphaRows(keepLargestBlob(picture(["..", ".."])))).toEqual(["..", ".."]);
  });
});

describe("shades and recolouring", () => {
  it("shades saturated pixels by their brightness rank and keeps grey pixels grey", () => {
    const p = picture(["rrrRg"]);
    const { mask, shade } = analyseShades(p);
    expect([...mask]).toEqual([1, 1, 1, 1, 0]);
    // Bins: 120 holds 3, 240 holds 1 of 4. share(120) = 1.5/4, share(240) = (3 + 0.5)/4.
    const dark = 0.4 + 0.78 * (1.5 / 4);
    const bright = 0.4 + 0.78 * (3.5 / 4);
    expect(shade[0]).toBeCloseTo(dark, 5);
    expect(shade[3]).toBeCloseTo(bright, 5);
    const result = recolour(p, { mask, shade }, "#429eeb");
    if (!result.ok) throw new Error(result.error);
    const px = (i: number) => [...result.pixels.data.slice(i * 4, i * 4 + 4)];
    const blue = [0x42, 0x9e, 0xeb];
    // below 1: the colour darkened; above 1: the colour lightened towards white
    expect(px(0)).toEqual([...blue.map((c) => Math.round(c * dark)), 255]);
    expect(px(3)).toEqual([...blue.map((c) => Math.round(c + (255 - c) * (bright - 1))), 255]);
    expect(px(4)).toEqual([100, 100, 100, 255]);
  });

  it("uses v / 255 when no pixel is saturated, and refuses a bad colour", () => {
    const p = picture(["gg"]);
    const shades = analyseShades(p);
    expect(shades.shade[0]).toBeCloseTo(0.4 + 0.78 * (100 / 255), 5);
    expect(recolour(p, shades, "blue").ok).toBe(false);
    expect(parseHex("#12345")).toMatchObject({ ok: false });
    expect(parseHex("#A0b1C2")).toEqual({ ok: true, rgb: [160, 177, 194] });
  });
});

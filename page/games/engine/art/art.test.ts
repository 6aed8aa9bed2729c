// The committed pictures are exactly what the drawing scripts make, and have the sizes the
// games rely on.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { decode } from "fast-png";
// @ts-expect-error plain script module without types
import { enginePictures } from "./pictures.mjs";
// @ts-expect-error plain script module without types
import { ANIMAL_RATIOS } from "../../shooting/art/rangeArt.mjs";
import { SCENES } from "../../shooting/range";

const games = fileURLToPath(new URL("../..", import.meta.url));
const pictures = enginePictures() as Record<string, Record<string, string | Buffer>>;

describe("engine game pictures", () => {
  it("are the drawing scripts' output (run node page/games/engine/art/generate.mjs after a change)", () => {
    for (const [folder, files] of Object.entries(pictures)) {
      for (const [name, content] of Object.entries(files)) {
        const committed = readFileSync(`${games}/${folder}/${name}`);
        expect(Buffer.compare(committed, Buffer.from(content)), `${folder}/${name}`).toBe(0);
      }
    }
  }, 60_000);

  it("draw the fruit sheets as 5 × 4 cells of 150 px and the drum maps at 1024 px", () => {
    for (const sheet of ["fruit-whole.svg", "fruit-sliced.svg"]) {
      expect(String(pictures["fruit/assets"]![sheet])).toContain('width="750" height="600"');
      expect(String(pictures["fruit/assets"]![sheet]).match(/^<g transform="translate\(/gm)).toHaveLength(20);
    }
    const maps = Object.keys(pictures["drum/assets"]!);
    expect(maps).toHaveLength(6);
    for (const name of maps) {
      const image = decode(pictures["drum/assets"]![name] as Buffer);
      expect([image.width, image.height]).toEqual([1024, 1024]);
    }
  });

  it("cut the animals at the targets' width-to-height ratios and open the paintball hall where its targets show", () => {
    for (const scene of Object.values(SCENES)) {
      scene.targets.forEach((name, i) => {
        const svg = String(pictures["shooting/assets"]![`${name}.svg`]);
        const [, w, h] = svg.match(/width="(\d+)" height="(\d+)"/)!;
        expect(Number(w) / Number(h)).toBeCloseTo(scene.aspects[i]!, 2);
        expect(ANIMAL_RATIOS[name]).toBe(scene.aspects[i]);
      });
    }
    const hall = String(pictures["shooting/assets"]!["paintball-range-no-laser.svg"]);
    expect(hall).toContain('width="3420"');
    expect(hall).toContain('<rect x="626" y="260" width="2158"');
  });
});

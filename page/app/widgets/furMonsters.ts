// Preparing the recoloured fur-monster pictures once per page: decode the sheet, take its
// left pose into a 384 x 384 canvas, and paint one picture per palette colour.
import { FUR_MONSTER_SHEET } from "../../art";
import { COLORS } from "../../games/color/config";
import { analyseShades, keepLargestBlob, recolour } from "./furRecolor";

export const MONSTER_SIZE = 384;

export type MonsterPictures = ReadonlyMap<string, ImageData>;

export interface MonsterSource {
  /** Decodes the sheet picture. */
  load: () => Promise<CanvasImageSource & { width: number; height: number }>;
  /** A 2-D drawing context of a fresh size x size canvas. */
  context: (size: number) => CanvasRenderingContext2D | null;
}

function browserSource(): MonsterSource {
  return {
    load: async () => {
      const image = new Image();
      image.src = FUR_MONSTER_SHEET;
      await image.decode();
      return image;
    },
    context: (size) => {
      const canvas = document.createElement("canvas");
      canvas.width = size;
      canvas.height = size;
      return canvas.getContext("2d", { willReadFrequently: true });
    },
  };
}

let prepared: Promise<MonsterPictures> | null = null;
let ready: MonsterPictures | null = null;

/** The prepared picture of a colour, when the preparation has finished. */
export function preparedMonster(colorId: string): ImageData | undefined {
  return ready?.get(colorId);
}

/**
 * Prepares every colour's picture once; concurrent first uses share one preparation, and a
 * failure forgets it so that the next use tries again.
 */
export function prepareFurMonsters(source: MonsterSource = browserSource()): Promise<MonsterPictures> {
  prepared ??= build(source).then(
    (pictures) => {
      ready = pictures;
      return pictures;
    },
    (error: unknown) => {
      prepared = null;
      ready = null;
      throw error;
    },
  );
  return prepared;
}

async function build(source: MonsterSource): Promise<MonsterPictures> {
  const sheet = await source.load();
  const context = source.context(MONSTER_SIZE);
  if (!context) throw new Error("no 2-D canvas");
  const half = Math.floor(sheet.width / 2);
  context.clearRect(0, 0, MONSTER_SIZE, MONSTER_SIZE);
  context.drawImage(sheet, 1, 0, half - 2, sheet.height, 0, 0, MONSTER_SIZE, MONSTER_SIZE);
  const image = context.getImageData(0, 0, MONSTER_SIZE, MONSTER_SIZE);
  const body = keepLargestBlob({ width: MONSTER_SIZE, height: MONSTER_SIZE, data: image.data });
  const shades = analyseShades(body);
  const pictures = new Map<string, ImageData>();
  for (const colour of COLORS) {
    const result = recolour(body, shades, colour.hex);
    if (!result.ok) throw new Error(result.error);
    const out = context.createImageData(MONSTER_SIZE, MONSTER_SIZE);
    out.data.set(result.pixels.data);
    pictures.set(colour.id, out);
  }
  return pictures;
}

/** Forgets the prepared pictures (tests). */
export function resetFurMonsters(): void {
  prepared = null;
  ready = null;
}

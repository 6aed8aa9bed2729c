// Preparing the recoloured fur-monster pictures once per page: decode the sheet, take its
// left pose into a 384 x 384 canvas, paint one picture per palette colour, and turn each into
// a decoded picture URL. Screens show the pictures as plain images: a canvas per picture
// would be a layer of its own that the web view composites on every frame, together with
// every element drawn over it.
import { FUR_MONSTER_SHEET } from "../../art";
import { COLORS } from "./config";
import { analyseShades, keepLargestBlob, recolour } from "./furRecolor";

export const MONSTER_SIZE = 384;

export type MonsterPictures = ReadonlyMap<string, ImageData>;

export interface MonsterPicture {
  pixels: ImageData;
  /** An image URL of the picture, decoded before it is handed out. */
  url: string;
}

export interface MonsterSource {
  /** Decodes the sheet picture. */
  load: () => Promise<CanvasImageSource & { width: number; height: number }>;
  /** A 2-D drawing context of a fresh size x size canvas. */
  context: (size: number) => CanvasRenderingContext2D | null;
  /** An image URL of a painted picture, resolved once the picture is decoded for showing. */
  url: (pixels: ImageData) => Promise<string>;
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
    url: async (pixels) => {
      const canvas = document.createElement("canvas");
      canvas.width = pixels.width;
      canvas.height = pixels.height;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("no 2-D canvas");
      context.putImageData(pixels, 0, 0);
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
      if (!blob) throw new Error("picture not encoded");
      const url = URL.createObjectURL(blob);
      // Decoded now and kept, so that the first show of a colour does not decode it.
      const image = new Image();
      image.src = url;
      await image.decode();
      decoded.push(image);
      return url;
    },
  };
}

const decoded: HTMLImageElement[] = [];

let prepared: Promise<MonsterPictures> | null = null;
let ready: MonsterPictures | null = null;
let urls: ReadonlyMap<string, string> | null = null;

/** The prepared picture of a colour, when the preparation has finished. */
export function preparedMonster(colorId: string): ImageData | undefined {
  return ready?.get(colorId);
}

/** The decoded picture URL of a colour, when the preparation has finished. */
export function preparedMonsterUrl(colorId: string): string | undefined {
  return urls?.get(colorId);
}

/**
 * Prepares every colour's picture once; concurrent first uses share one preparation, and a
 * failure forgets it so that the next use tries again.
 */
export function prepareFurMonsters(source: MonsterSource = browserSource()): Promise<MonsterPictures> {
  prepared ??= build(source).then(
    (pictures) => {
      ready = new Map([...pictures].map(([id, picture]) => [id, picture.pixels]));
      urls = new Map([...pictures].map(([id, picture]) => [id, picture.url]));
      return ready;
    },
    (error: unknown) => {
      prepared = null;
      ready = null;
      urls = null;
      throw error;
    },
  );
  return prepared;
}

async function build(source: MonsterSource): Promise<Map<string, MonsterPicture>> {
  const sheet = await source.load();
  const context = source.context(MONSTER_SIZE);
  if (!context) throw new Error("no 2-D canvas");
  const half = Math.floor(sheet.width / 2);
  context.clearRect(0, 0, MONSTER_SIZE, MONSTER_SIZE);
  context.drawImage(sheet, 1, 0, half - 2, sheet.height, 0, 0, MONSTER_SIZE, MONSTER_SIZE);
  const image = context.getImageData(0, 0, MONSTER_SIZE, MONSTER_SIZE);
  const body = keepLargestBlob({ width: MONSTER_SIZE, height: MONSTER_SIZE, data: image.data });
  const shades = analyseShades(body);
  const painted: [string, ImageData][] = [];
  for (const colour of COLORS) {
    const result = recolour(body, shades, colour.hex);
    if (!result.ok) throw new Error(result.error);
    const out = context.createImageData(MONSTER_SIZE, MONSTER_SIZE);
    out.data.set(result.pixels.data);
    painted.push([colour.id, out]);
  }
  const pictures = new Map<string, MonsterPicture>();
  for (const [id, pixels] of painted) pictures.set(id, { pixels, url: await source.url(pixels) });
  return pictures;
}

/** Forgets the prepared pictures (tests). */
export function resetFurMonsters(): void {
  prepared = null;
  ready = null;
  urls = null;
}

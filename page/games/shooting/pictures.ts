// The range pictures as bundled addresses, and their textures: loaded once per page and
// shared by every view (a cache by picture address).
import * as THREE from "three";
import cannonRange from "./assets/cannon-range-clean-user-v1.svg";
import paintballRange from "./assets/paintball-range-no-laser.svg";
import bear from "./assets/forest-bear-v1.svg";
import boar from "./assets/forest-boar-v1.svg";
import doe from "./assets/forest-doe-v1.svg";
import elk from "./assets/forest-elk-v1.svg";
import forestFox from "./assets/forest-fox-v1.svg";
import wolf from "./assets/forest-wolf-v1.svg";
import duck from "./assets/indoor-duck-v1.svg";
import indoorFox from "./assets/indoor-fox-v1.svg";
import rabbit from "./assets/indoor-rabbit-v1.svg";
import raccoon from "./assets/indoor-raccoon-v1.svg";
import squirrel from "./assets/indoor-squirrel-v1.svg";
import type { RangeScene } from "./range";

export const RANGE_PICTURES: Readonly<Record<RangeScene, { background: string; targets: readonly string[] }>> = {
  cannon: { background: cannonRange, targets: [boar, doe, elk, forestFox, wolf, bear] },
  paintball: { background: paintballRange, targets: [rabbit, duck, squirrel, raccoon, indoorFox] },
};

const cache = new Map<string, THREE.Texture>();

/** The shared texture of a picture; a picture that fails to load stays blank. */
export function pictureTexture(url: string, onLoad?: () => void): THREE.Texture {
  const cached = cache.get(url);
  if (cached) return cached;
  const texture = new THREE.TextureLoader().load(url, onLoad, undefined, () => undefined);
  texture.colorSpace = THREE.SRGBColorSpace;
  cache.set(url, texture);
  return texture;
}

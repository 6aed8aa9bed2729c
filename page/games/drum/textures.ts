// The drum's leather and wood maps: loaded once per page and shared by every drum view. A
// view does not dispose of them: decoding and uploading six 1k maps at every opening made
// the first frame late and left the web process larger after each one.
import * as THREE from "three";
import leatherColor from "./assets/drum-leather-color.png";
import leatherNormal from "./assets/drum-leather-normal.png";
import leatherRoughness from "./assets/drum-leather-roughness.png";
import woodColor from "./assets/drum-wood-color.png";
import woodNormal from "./assets/drum-wood-normal.png";
import woodRoughness from "./assets/drum-wood-roughness.png";
import type { DrumTextures } from "./drumScene";

let shared: DrumTextures | null = null;

export function drumTextures(): DrumTextures {
  if (shared) return shared;
  const loader = new THREE.TextureLoader();
  // A map that fails to load stays blank; the drum is drawn all the same.
  const load = (url: string, colour: boolean) => {
    const texture = loader.load(url, undefined, undefined, () => undefined);
    texture.wrapS = THREE.RepeatWrapping;
    texture.wrapT = THREE.RepeatWrapping;
    if (colour) texture.colorSpace = THREE.SRGBColorSpace;
    return texture;
  };
  shared = {
    leather: { map: load(leatherColor, true), normalMap: load(leatherNormal, false), roughnessMap: load(leatherRoughness, false) },
    wood: { map: load(woodColor, true), normalMap: load(woodNormal, false), roughnessMap: load(woodRoughness, false) },
  };
  return shared;
}

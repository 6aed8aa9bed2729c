// The drum's leather and wood maps, loaded for one view and disposed of with it.
import * as THREE from "three";
import leatherColor from "./assets/drum-leather-color.png";
import leatherNormal from "./assets/drum-leather-normal.png";
import leatherRoughness from "./assets/drum-leather-roughness.png";
import woodColor from "./assets/drum-wood-color.png";
import woodNormal from "./assets/drum-wood-normal.png";
import woodRoughness from "./assets/drum-wood-roughness.png";
import type { DrumTextures } from "./drumScene";

export function loadDrumTextures(onLoad: () => void): { textures: DrumTextures; dispose: () => void } {
  const loader = new THREE.TextureLoader();
  const all: THREE.Texture[] = [];
  // A map that fails to load stays blank; the drum is drawn all the same.
  const load = (url: string, colour: boolean) => {
    const texture = loader.load(url, onLoad, undefined, () => undefined);
    texture.wrapS = THREE.RepeatWrapping;
    texture.wrapT = THREE.RepeatWrapping;
    if (colour) texture.colorSpace = THREE.SRGBColorSpace;
    all.push(texture);
    return texture;
  };
  const textures: DrumTextures = {
    leather: { map: load(leatherColor, true), normalMap: load(leatherNormal, false), roughnessMap: load(leatherRoughness, false) },
    wood: { map: load(woodColor, true), normalMap: load(woodNormal, false), roughnessMap: load(woodRoughness, false) },
  };
  return { textures, dispose: () => all.forEach((t) => t.dispose()) };
}

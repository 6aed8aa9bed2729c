// Pictures of the stage, loaded once per URL for the page's life. A texture released at a
// stage's teardown is uploaded again by the next stage that uses it.
import { RepeatWrapping, SRGBColorSpace, TextureLoader, type Texture } from "three";

const cache = new Map<string, Texture>();

export function stageTexture(url: string): Texture | null {
  if (typeof document === "undefined") return null;
  let texture = cache.get(url);
  if (!texture) {
    texture = new TextureLoader().load(url, undefined, undefined, () => {
      // a missing picture leaves the surface plain
    });
    texture.colorSpace = SRGBColorSpace;
    texture.wrapS = RepeatWrapping;
    texture.wrapT = RepeatWrapping;
    cache.set(url, texture);
  }
  return texture;
}

/** Loads an image element (once loaded), or null when it fails or no document exists. */
export function loadImage(url: string): Promise<HTMLImageElement | null> {
  if (typeof Image === "undefined") return Promise.resolve(null);
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = url;
  });
}

// Creating a WebGL renderer as a value: null when WebGL cannot be had.
import * as THREE from "three";

export function createRenderer(canvas: HTMLCanvasElement, options: THREE.WebGLRendererParameters): THREE.WebGLRenderer | null {
  try {
    return new THREE.WebGLRenderer({ canvas, ...options });
  } catch {
    return null;
  }
}

/** Lets the browser take the context back at once rather than at garbage collection. */
export function releaseRenderer(renderer: THREE.WebGLRenderer): void {
  renderer.dispose();
  renderer.forceContextLoss();
}

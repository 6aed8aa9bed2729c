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

const SOFTWARE_RENDERERS = /swiftshader|llvmpipe|softpipe|software/i;

/**
 * Whether the context is drawn by the CPU. Such a renderer draws the 3-D games at half the
 * pixels and without shadows, so that the beat, the taps and the pictures keep pace.
 */
export function isSoftwareRenderer(renderer: THREE.WebGLRenderer): boolean {
  try {
    const gl = renderer.getContext();
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    return SOFTWARE_RENDERERS.test(name);
  } catch {
    return false;
  }
}

export const SOFTWARE_PIXEL_RATIO = 0.5;

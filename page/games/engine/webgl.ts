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

// One renderer for the page, lent to the 3-D stage that is open. A context made for every
// opening and dropped at its closing costs the web view tens of MB each time that it gives
// back late or never, and every opening compiles its shaders anew; the lent renderer keeps
// one context and its compiled programs for the page's life.
let shared: THREE.WebGLRenderer | null = null;
let lent = false;

function resetRenderer(renderer: THREE.WebGLRenderer): void {
  renderer.autoClear = true;
  renderer.toneMapping = THREE.NoToneMapping;
  renderer.toneMappingExposure = 1;
  renderer.shadowMap.enabled = false;
  renderer.shadowMap.type = THREE.PCFShadowMap;
  renderer.setScissorTest(false);
  renderer.setClearColor(0x000000, 0);
}

/**
 * A renderer whose canvas (class `className`) is placed in `host`: the page's shared one
 * when it is free and alive, else one of the stage's own. Null when WebGL cannot be had.
 */
export function borrowRenderer(host: HTMLElement, className: string): THREE.WebGLRenderer | null {
  if (shared && shared.getContext().isContextLost()) {
    releaseRenderer(shared);
    shared = null;
  }
  let renderer: THREE.WebGLRenderer | null;
  if (!lent) {
    if (!shared) shared = createRenderer(document.createElement("canvas"), { antialias: true, alpha: true });
    renderer = shared;
    if (renderer) lent = true;
  } else {
    renderer = createRenderer(document.createElement("canvas"), { antialias: true, alpha: true });
  }
  if (!renderer) return null;
  resetRenderer(renderer);
  renderer.domElement.className = className;
  host.appendChild(renderer.domElement);
  return renderer;
}

/**
 * Gives a borrowed renderer back: the shared one is kept for the next stage, another released.
 * The shared one keeps a drawing buffer of one pixel meanwhile: a full-window one (colour,
 * shown copy, depth and stencil) would stay allocated, unseen, until a 3-D game opens again.
 */
export function returnRenderer(renderer: THREE.WebGLRenderer): void {
  renderer.domElement.remove();
  if (renderer === shared) {
    renderer.renderLists.dispose();
    renderer.setDrawingBufferSize(1, 1, 1);
    lent = false;
  } else {
    releaseRenderer(renderer);
  }
}

const drawnSize = new THREE.Vector2();

/**
 * Sizes the renderer's drawing buffer to `width` × `height` CSS pixels at `pixelRatio`, only
 * when any of them changed: setting a WebGL canvas's width or height, even to the same value,
 * throws its drawing buffer away and allocates a new one.
 */
export function fitRenderer(renderer: THREE.WebGLRenderer, width: number, height: number, pixelRatio: number): void {
  renderer.getSize(drawnSize);
  const canvas = renderer.domElement;
  const same =
    renderer.getPixelRatio() === pixelRatio &&
    drawnSize.x === width &&
    drawnSize.y === height &&
    canvas.width === Math.floor(width * pixelRatio) &&
    canvas.height === Math.floor(height * pixelRatio);
  if (!same) renderer.setDrawingBufferSize(width, height, pixelRatio);
}

/**
 * Gives back what the scene's lights hold in the renderer (their shadow maps). A lent renderer
 * outlives the scene, so a shadow map left behind stays allocated for the page's life.
 */
export function releaseLights(scene: THREE.Object3D): void {
  scene.traverse((object) => {
    if ((object as THREE.Light).isLight) (object as THREE.Light).dispose();
  });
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

// Renderers that proved too slow (see renderBudget.ts): the page lends the same one to
// every stage, so a later stage starts at fewer pixels at once instead of finding out again.
const slowRenderers = new WeakSet<THREE.WebGLRenderer>();

export function markSlowRenderer(renderer: THREE.WebGLRenderer): void {
  slowRenderers.add(renderer);
}

/** Whether the renderer is drawn by the CPU or proved too slow for the display. */
export function isSlowRenderer(renderer: THREE.WebGLRenderer): boolean {
  return slowRenderers.has(renderer) || isSoftwareRenderer(renderer);
}

/** The pixel ratio of a stage: its own limit, or fewer pixels for a software or slow renderer. */
export function stagePixelRatio(renderer: THREE.WebGLRenderer, limit: number): number {
  if (isSlowRenderer(renderer)) return SOFTWARE_PIXEL_RATIO;
  return Math.min(window.devicePixelRatio || 1, limit);
}

/** A stage picture that stands still is drawn again after this long all the same (pictures loaded late). */
export const STILL_REDRAW_MS = 500;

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
 * A renderer whose canvas (class `className`, filling its host) is placed in `host`: the page's shared one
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
  // every stage's canvas fills its host; the drawing buffer is sized apart (fitRenderer)
  renderer.domElement.style.cssText = "display:block;width:100%;height:100%";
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

/** The part of a renderer that `fitRenderer` sizes. */
export type SizedRenderer = Pick<THREE.WebGLRenderer, "domElement" | "getSize" | "getPixelRatio" | "setDrawingBufferSize">;

/**
 * Sizes the renderer's drawing buffer to `width` × `height` CSS pixels at `pixelRatio`, only
 * when any of them changed: setting a WebGL canvas's width or height, even to the same value,
 * throws its drawing buffer away and allocates a new one.
 */
export function fitRenderer(renderer: SizedRenderer, width: number, height: number, pixelRatio: number): void {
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

/** The part of a renderer that tells what draws it. */
export type JudgedRenderer = Pick<THREE.WebGLRenderer, "getContext">;

/**
 * Whether the context is drawn by the CPU. Such a renderer draws the 3-D games at half the
 * pixels, without shadows and with plain filtering, so that the beat, the taps and the
 * pictures keep pace.
 */
export function isSoftwareRenderer(renderer: JudgedRenderer): boolean {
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

// What the page learnt of its renderer (see renderBudget.ts): the page lends the same one to
// every stage, so a later stage starts at the settings that it keeps pace at instead of
// finding out again. Slow: it proved too slow at a stage's full settings, or at its light
// ones. Steady: it kept pace with a stage at its full settings.
const slowRenderers = new WeakSet<object>();
const steadyRenderers = new WeakSet<object>();

export function markSlowRenderer(renderer: JudgedRenderer): void {
  slowRenderers.add(renderer);
}

export function markSteadyRenderer(renderer: JudgedRenderer): void {
  steadyRenderers.add(renderer);
}

/** Whether the renderer is drawn by the CPU or proved too slow for the display. */
export function isSlowRenderer(renderer: JudgedRenderer): boolean {
  return slowRenderers.has(renderer) || isSoftwareRenderer(renderer);
}

/**
 * What the page knows of a renderer: "slow" (drawn by the CPU, or proved too slow), "steady"
 * (kept pace with a stage at its full settings), else "unknown".
 */
export type RendererStanding = "slow" | "steady" | "unknown";

export function rendererStanding(renderer: JudgedRenderer): RendererStanding {
  if (isSlowRenderer(renderer)) return "slow";
  return steadyRenderers.has(renderer) ? "steady" : "unknown";
}

/** The pixel ratio of a stage: fewer pixels at its light settings, else its own limit. */
function stagePixelRatio(light: boolean, limit: number): number {
  if (light) return SOFTWARE_PIXEL_RATIO;
  return Math.min((typeof window === "undefined" ? 1 : window.devicePixelRatio) || 1, limit);
}

/**
 * The anisotropic filtering a slow renderer keeps: none beyond the mipmaps. A software
 * renderer takes up to 16 samples per pixel for a picture seen at a slant (a pitch, a net),
 * which alone can make a frame several times as long.
 */
export const SLOW_ANISOTROPY = 1;

function texturesOf(root: THREE.Object3D): Set<THREE.Texture> {
  const found = new Set<THREE.Texture>();
  root.traverse((object) => {
    const material = (object as THREE.Mesh).material as THREE.Material | THREE.Material[] | undefined;
    if (!material) return;
    for (const m of Array.isArray(material) ? material : [material]) {
      for (const value of Object.values(m)) if (value instanceof THREE.Texture) found.add(value);
    }
  });
  const background = (root as THREE.Scene).background;
  if (background instanceof THREE.Texture) found.add(background);
  return found;
}

/**
 * Caps the anisotropic filtering of every picture under `root` at `limit`; each keeps the
 * filtering it was made with, which a larger limit gives back. A picture already uploaded
 * whose filtering changes is uploaded again (the filtering is set at the upload).
 */
export function limitFiltering(root: THREE.Object3D, limit: number): void {
  for (const texture of texturesOf(root)) {
    const own = (texture.userData.ownAnisotropy as number | undefined) ?? texture.anisotropy;
    texture.userData.ownAnisotropy = own;
    const next = Math.min(own, limit);
    if (next === texture.anisotropy) continue;
    texture.anisotropy = next;
    if (texture.version > 0 && texture.image) texture.needsUpdate = true;
  }
}

/** The anisotropic filtering a stage may use at its light or its full settings. */
export function stageAnisotropy(light: boolean): number {
  return light ? SLOW_ANISOTROPY : Infinity;
}

/** What a stage draws at its full settings: its most pixels per CSS pixel, and whether it has shadows. */
export interface StageLimits {
  pixelRatio: number;
  shadows: boolean;
}

/**
 * Puts a stage's scenes at its light settings, for a renderer that is slow or not judged yet
 * (no shadows, their maps given back; plain filtering; SOFTWARE_PIXEL_RATIO), or at its full
 * ones (its own limits; every picture with the filtering it was made with). Returns the pixel
 * ratio that the stage draws at. The programs of its materials change with the shadows: they
 * are compiled at the next draw.
 */
export function setStageSettings(renderer: { shadowMap: { enabled: boolean } }, scenes: readonly THREE.Object3D[], light: boolean, limits: StageLimits): number {
  renderer.shadowMap.enabled = limits.shadows && !light;
  for (const scene of scenes) {
    if (light) releaseLights(scene);
    limitFiltering(scene, stageAnisotropy(light));
  }
  return stagePixelRatio(light, limits.pixelRatio);
}

/** A stage picture that stands still is drawn again after this long all the same (pictures loaded late). */
export const STILL_REDRAW_MS = 500;

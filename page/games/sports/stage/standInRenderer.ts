// A renderer that draws nothing, behind the stage's interface, and a lender of it: for the
// stage's tests in Node (no WebGL there) and the benchmark of the stage's script work.
import { Vector2 } from "three";
import type { RendererLender, StageRenderer } from "./createSportsStage";

export interface StandInCanvas extends EventTarget {
  parentNode: unknown;
  width: number;
  height: number;
}

/** A canvas that takes listeners and knows whether it is placed. */
export function standInCanvas(): StandInCanvas {
  return Object.assign(new EventTarget(), { parentNode: null as unknown, width: 1, height: 1 });
}

const context = { getExtension: () => null, getParameter: () => "stand-in", isContextLost: () => false };

export function standInRenderer(canvas: StandInCanvas = standInCanvas()): StageRenderer {
  const size = new Vector2(1, 1);
  let ratio = 1;
  return {
    domElement: canvas as unknown as HTMLCanvasElement,
    getContext: () => context as unknown as WebGL2RenderingContext,
    getSize: (target) => target.copy(size),
    getPixelRatio: () => ratio,
    setDrawingBufferSize(width, height, pixelRatio) {
      size.set(width, height);
      ratio = pixelRatio;
      canvas.width = Math.floor(width * pixelRatio);
      canvas.height = Math.floor(height * pixelRatio);
    },
    render: () => undefined,
    compile: () => undefined,
    shadowMap: { enabled: false, type: 1 },
    toneMapping: 0,
    toneMappingExposure: 1,
    outputColorSpace: "srgb",
  };
}

/** Lends `renderer` (its canvas placed in the host) and keeps what was given back. */
export function standInLender(renderer: StageRenderer | null): RendererLender & { givenBack: StageRenderer[] } {
  const givenBack: StageRenderer[] = [];
  return {
    givenBack,
    borrow(host) {
      if (renderer) (renderer.domElement as unknown as StandInCanvas).parentNode = host;
      return renderer;
    },
    giveBack(r) {
      (r.domElement as unknown as StandInCanvas).parentNode = null;
      givenBack.push(r);
    },
  };
}

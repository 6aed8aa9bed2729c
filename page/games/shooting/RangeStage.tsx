// The range's 3-D view. Each range's scene is built once per page and lent to the open view,
// made ready for its beat interval when the view opens and again when the interval changes;
// every display frame advances scene time (unless paused), steps the targets, shots and
// impacts, and draws when anything moved (while paused the picture stands, and is drawn again
// only now and then). Paintball targets are drawn on a second pass inside the hall's opening
// only. The view is built under the countdown and draws on every display frame until it is
// warm (its renderer judged, see renderBudget.ts), then says so through `onWarm`.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import * as THREE from "three";
import type { LiveEngine } from "../engine/BeatTrack";
import { StageWarmUp } from "../engine/renderBudget";
import { borrowRenderer, fitRenderer, returnRenderer, setStageSettings, STILL_REDRAW_MS, type StageLimits } from "../engine/webgl";
import { PAINTBALL_OPENING, type RangeScene } from "./range";
import { buildRangeWorld, type RangeWorld, type ShotRequest } from "./rangeScene";
import { pictureTexture, RANGE_PICTURES } from "./pictures";
import { RANGE_FALLBACK } from "./texts";

const FRAME_STEP_CAP_MS = 50;
// Nothing in the range receives a shadow (a target's shadow is the ellipse under it), so no
// shadow map is drawn, at either settings: it would cost a pass over the targets every frame
// and two 2048² maps, and change no pixel.
const LIMITS: StageLimits = { pixelRatio: 2, shadows: false };

export interface RangeControl {
  fire: (shot: ShotRequest) => void;
}

export interface RangeStageProps {
  scene: RangeScene;
  intervalMs: number;
  /** The engine, read on every frame (position, paused). */
  engine: LiveEngine;
  control: MutableRefObject<RangeControl | null>;
  onKnockDown: (perfect: boolean) => void;
  onCrosshair: (top: number) => void;
  onFirstFrame?: () => void;
  /** Told once the stage is warm, or at once when it has no WebGL. */
  onWarm?: () => void;
}

// Building a range at every opening compiled its shaders and allocated its buffers anew each
// time, which made the opening slow and left the web process larger after each one. A second
// view of the same range open at the same time gets a world of its own.
const keptWorlds = new Map<RangeScene, RangeWorld>();
const lentWorlds = new Set<RangeWorld>();

function borrowRangeWorld(kind: RangeScene, intervalMs: number): RangeWorld {
  const kept = keptWorlds.get(kind);
  if (kept && !lentWorlds.has(kept)) {
    kept.reset(intervalMs);
    lentWorlds.add(kept);
    return kept;
  }
  const pictures = RANGE_PICTURES[kind];
  const world = buildRangeWorld(kind, intervalMs, {
    background: pictureTexture(pictures.background),
    targets: pictures.targets.map((url) => pictureTexture(url)),
  });
  if (!kept) {
    keptWorlds.set(kind, world);
    lentWorlds.add(world);
  }
  return world;
}

function returnRangeWorld(kind: RangeScene, world: RangeWorld): void {
  if (keptWorlds.get(kind) === world) lentWorlds.delete(world);
  else world.dispose();
}

export function RangeStage(props: RangeStageProps) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const [flat, setFlat] = useState(false);
  const { scene: kind, intervalMs } = props;

  useEffect(() => {
    const element = host.current;
    if (!element) return undefined;
    const renderer = borrowRenderer(element, "vx-range-canvas");
    if (!renderer) {
      setFlat(true);
      latest.current.control.current = { fire: () => undefined };
      latest.current.onWarm?.();
      return undefined;
    }
    const warmUp = new StageWarmUp(renderer);
    renderer.autoClear = false;
    const world = borrowRangeWorld(kind, intervalMs);
    const layers = world.targetLayer ? [world.scene, world.targetLayer] : [world.scene];
    let pixelRatio = setStageSettings(renderer, layers, warmUp.light, LIMITS);
    let width = 1;
    let height = 1;
    let dirty = true;
    const resize = () => {
      dirty = true;
      width = element.clientWidth;
      height = element.clientHeight;
      fitRenderer(renderer, width, height, pixelRatio);
      world.resize(width, height);
      latest.current.onCrosshair(world.crosshairTop());
    };
    resize();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(resize) : null;
    observer?.observe(element);

    let time = 0;
    let last = performance.now();
    let first = true;
    latest.current.control.current = {
      fire: (shot) => {
        dirty = true;
        world.fire(shot, time);
      },
    };
    let drawnTime = NaN;
    let drawnPosition = NaN;
    let drawnAt = -Infinity;
    let drewLast = false;
    let frameId = 0;
    const draw = () => {
      renderer.clear();
      renderer.render(world.scene, world.camera);
      if (world.targetLayer) {
        const left = Math.round(width * PAINTBALL_OPENING[0]);
        const right = Math.round(width * PAINTBALL_OPENING[1]);
        renderer.setScissorTest(true);
        renderer.setScissor(left, 0, right - left, height);
        renderer.clearDepth();
        renderer.render(world.targetLayer, world.camera);
        renderer.setScissorTest(false);
      }
    };
    const step = (now: number) => {
      const input = latest.current;
      const view = input.engine.live();
      const dt = Math.min(FRAME_STEP_CAP_MS, Math.max(0, now - last));
      last = now;
      if (!view.paused) time += dt;
      const { knocked } = world.step(time, view.position);
      for (const k of knocked) input.onKnockDown(k.perfect);
      if (warmUp.warm && !dirty && time === drawnTime && view.position === drawnPosition && now - drawnAt < STILL_REDRAW_MS) {
        drewLast = false;
        frameId = requestAnimationFrame(step);
        return;
      }
      dirty = false;
      drawnTime = time;
      drawnPosition = view.position;
      const frameGap = drewLast ? now - drawnAt : undefined;
      drawnAt = now;
      drewLast = true;
      const drawStart = performance.now();
      draw();
      const said = warmUp.warm ? null : warmUp.drawn(performance.now() - drawStart, frameGap);
      if (said === "light" || said === "full") {
        pixelRatio = setStageSettings(renderer, layers, said === "light", LIMITS);
        resize();
      } else if (said === "warm") input.onWarm?.();
      if (first) {
        first = false;
        input.onFirstFrame?.();
      }
      frameId = requestAnimationFrame(step);
    };
    frameId = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(frameId);
      observer?.disconnect();
      latest.current.control.current = null;
      returnRangeWorld(kind, world);
      returnRenderer(renderer);
    };
  }, [kind, intervalMs]);

  if (flat) {
    // Without WebGL the range shows its picture and says why nothing moves; firing on the
    // beat goes on as before.
    return (
      <div className="vx-range-flat">
        <img className="vx-range-flat__picture" src={RANGE_PICTURES[kind].background} alt="" />
        <p className="vx-range-flat__note" role="note">
          {RANGE_FALLBACK}
        </p>
      </div>
    );
  }
  return <div ref={host} className="vx-stage-host" aria-hidden="true" />;
}


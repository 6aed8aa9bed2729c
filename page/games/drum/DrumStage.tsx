// The drum's 3-D view: a WebGL canvas drawn on every display frame in which anything of it
// changed (while paused the picture stands, and is drawn again only now and then), or, when
// WebGL cannot be created, a flat disc that shrinks with the phase and the character 拍. It is
// built under the countdown and draws on every display frame until it is warm (its renderer
// judged, see renderBudget.ts), then says so through `onWarm`.
import { useEffect, useRef, useState } from "react";
import * as THREE from "three";
import type { LiveEngine } from "../engine/BeatTrack";
import { StageWarmUp } from "../engine/renderBudget";
import { borrowRenderer, fitRenderer, returnRenderer, setStageSettings, STILL_REDRAW_MS, type StageLimits } from "../engine/webgl";
import { buildDrumScene, type DrumDetail, type DrumFrame, type DrumScene } from "./drumScene";
import { drumTextures } from "./textures";
import { DRUM_FALLBACK_MARK } from "./texts";

export const FRAME_STEP_CAP_MS = 50;
const LIMITS: StageLimits = { pixelRatio: 1.65, shadows: true };

export interface DrumStageInput {
  /** The engine, read on every frame (phase, beat, combo, paused). */
  engine: LiveEngine;
  strike: number;
  missed: boolean;
  /** Told once the stage is warm, or at once when it has no WebGL. */
  onWarm?: () => void;
}

// The drum scene is built once per page and lent to the open drum view, like the renderer:
// building it at every opening compiled its shaders and allocated its buffers and shadow map
// anew each time, which made the opening slow and left the web process larger after each
// one. Every frame sets all that moves from the view's own input, so nothing of an earlier
// view shows. A second drum view open at the same time gets a scene of its own. At the stage's
// light settings it draws the lighter cut of the scene (kept as well, once built).
const keptScenes = new Map<DrumDetail, DrumScene>();
const lentScenes = new Set<DrumDetail>();

function borrowDrumScene(detail: DrumDetail): DrumScene {
  if (lentScenes.has(detail)) return buildDrumScene(drumTextures(), detail);
  let kept = keptScenes.get(detail);
  if (!kept) {
    kept = buildDrumScene(drumTextures(), detail);
    keptScenes.set(detail, kept);
  }
  lentScenes.add(detail);
  return kept;
}

function returnDrumScene(drum: DrumScene, detail: DrumDetail): void {
  if (keptScenes.get(detail) === drum) lentScenes.delete(detail);
  else drum.dispose();
}

export function DrumStage(input: DrumStageInput) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(input);
  latest.current = input;
  const [flat, setFlat] = useState(false);

  useEffect(() => {
    const element = host.current;
    if (!element) return undefined;
    const renderer = borrowRenderer(element, "vx-drum-canvas");
    if (!renderer) {
      setFlat(true);
      latest.current.onWarm?.();
      return undefined;
    }
    // At its light settings (a software renderer, one that proved too slow, or one not judged
    // yet: the web view may not name a software one) the stage draws the lighter scene
    // without shadows and at fewer pixels.
    const warmUp = new StageWarmUp(renderer);
    renderer.shadowMap.type = THREE.PCFShadowMap;
    renderer.toneMapping = THREE.ACESFilmicToneMapping;
    renderer.toneMappingExposure = 1.06;
    let detail: DrumDetail = warmUp.light ? "light" : "full";
    let pixelRatio = 1;
    let drum = borrowDrumScene(detail);
    let dirty = true;
    const resize = () => {
      dirty = true;
      const { clientWidth, clientHeight } = element;
      fitRenderer(renderer, clientWidth, clientHeight, pixelRatio);
      drum.resize(clientWidth, clientHeight);
    };
    const settle = (light: boolean) => {
      const next: DrumDetail = light ? "light" : "full";
      if (next !== detail) {
        returnDrumScene(drum, detail);
        detail = next;
        drum = borrowDrumScene(detail);
      }
      pixelRatio = setStageSettings(renderer, [drum.scene], light, LIMITS);
      resize();
    };
    settle(warmUp.light);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(resize) : null;
    observer?.observe(element);

    let time = 0;
    let last = performance.now();
    let strike = 0;
    let strikeAt = -Infinity;
    let frameId = 0;
    // One frame record, filled anew every frame.
    const frame: DrumFrame = { time: 0, phase: 0, beat: 0, combo: 0, strike: 0, strikeAt: -Infinity, missed: false, allParts: true };
    let drawnAt = -Infinity;
    let drewLast = false;
    const step = (now: number) => {
      const input = latest.current;
      const view = input.engine.live();
      const dt = Math.min(FRAME_STEP_CAP_MS, Math.max(0, now - last));
      last = now;
      if (!view.paused) time += dt;
      if (input.strike !== strike) {
        strike = input.strike;
        strikeAt = time;
      }
      const still =
        warmUp.warm &&
        !dirty &&
        frame.time === time &&
        frame.phase === view.phase &&
        frame.beat === view.beat &&
        frame.combo === view.combo &&
        frame.strike === strike &&
        frame.missed === input.missed &&
        now - drawnAt < STILL_REDRAW_MS;
      if (still) {
        drewLast = false;
        frameId = requestAnimationFrame(step);
        return;
      }
      dirty = false;
      const frameGap = drewLast ? now - drawnAt : undefined;
      drawnAt = now;
      drewLast = true;
      frame.time = time;
      frame.phase = view.phase;
      frame.beat = view.beat;
      frame.combo = view.combo;
      frame.strike = strike;
      frame.strikeAt = strikeAt;
      frame.missed = input.missed;
      frame.allParts = !warmUp.warm;
      drum.update(frame);
      const drawStart = performance.now();
      renderer.render(drum.scene, drum.camera);
      const said = warmUp.warm ? null : warmUp.drawn(performance.now() - drawStart, frameGap);
      if (said === "light" || said === "full") settle(said === "light");
      else if (said === "warm") input.onWarm?.();
      frameId = requestAnimationFrame(step);
    };
    frameId = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(frameId);
      observer?.disconnect();
      returnDrumScene(drum, detail);
      returnRenderer(renderer);
    };
  }, []);

  if (flat) return <FlatDrum engine={input.engine} />;
  return <div ref={host} className="vx-stage-host" aria-hidden="true" />;
}

const discScale = (phase: number) => `scale(${1 - 0.7 * phase})`;

/** The drum without WebGL: a disc that shrinks with the phase, following every engine view. */
function FlatDrum({ engine }: { engine: LiveEngine }) {
  const disc = useRef<HTMLSpanElement>(null);
  const { watch } = engine;
  useEffect(
    () =>
      watch((view) => {
        if (disc.current) disc.current.style.transform = discScale(view.phase);
      }),
    [watch],
  );
  return (
    <div className="vx-drum-flat" aria-hidden="true">
      <span ref={disc} className="vx-drum-flat__disc" style={{ transform: discScale(engine.live().phase) }} />
      <span className="vx-drum-flat__mark">{DRUM_FALLBACK_MARK}</span>
    </div>
  );
}

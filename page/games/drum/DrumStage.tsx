// The drum's 3-D view: a WebGL canvas drawn every display frame, or, when WebGL cannot be
// created, a flat disc that shrinks with the phase and the character 拍.
import { useEffect, useRef, useState } from "react";
import * as THREE from "three";
import { borrowRenderer, isSoftwareRenderer, returnRenderer, SOFTWARE_PIXEL_RATIO } from "../engine/webgl";
import { buildDrumScene, type DrumFrame } from "./drumScene";
import { loadDrumTextures } from "./textures";
import { DRUM_FALLBACK_MARK } from "./texts";

export const FRAME_STEP_CAP_MS = 50;

export interface DrumStageInput {
  phase: number;
  beat: number;
  combo: number;
  paused: boolean;
  strike: number;
  missed: boolean;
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
      return undefined;
    }
    const software = isSoftwareRenderer(renderer);
    renderer.setPixelRatio(software ? SOFTWARE_PIXEL_RATIO : Math.min(window.devicePixelRatio || 1, 1.65));
    renderer.shadowMap.enabled = !software;
    renderer.shadowMap.type = THREE.PCFShadowMap;
    renderer.toneMapping = THREE.ACESFilmicToneMapping;
    renderer.toneMappingExposure = 1.06;
    const maps = loadDrumTextures(() => undefined);
    const drum = buildDrumScene(maps.textures);
    const resize = () => {
      const { clientWidth, clientHeight } = element;
      renderer.setSize(clientWidth, clientHeight, false);
      drum.resize(clientWidth, clientHeight);
    };
    resize();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(resize) : null;
    observer?.observe(element);

    let time = 0;
    let last = performance.now();
    let strike = 0;
    let strikeAt = -Infinity;
    let frameId = 0;
    const step = (now: number) => {
      const input = latest.current;
      const dt = Math.min(FRAME_STEP_CAP_MS, Math.max(0, now - last));
      last = now;
      if (!input.paused) time += dt;
      if (input.strike !== strike) {
        strike = input.strike;
        strikeAt = time;
      }
      const frame: DrumFrame = { time, phase: input.phase, beat: input.beat, combo: input.combo, strike, strikeAt, missed: input.missed };
      drum.update(frame);
      renderer.render(drum.scene, drum.camera);
      frameId = requestAnimationFrame(step);
    };
    frameId = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(frameId);
      observer?.disconnect();
      drum.dispose();
      maps.dispose();
      returnRenderer(renderer);
    };
  }, []);

  if (flat) {
    return (
      <div className="vx-drum-flat" aria-hidden="true">
        <span className="vx-drum-flat__disc" style={{ transform: `scale(${1 - 0.7 * input.phase})` }} />
        <span className="vx-drum-flat__mark">{DRUM_FALLBACK_MARK}</span>
      </div>
    );
  }
  return <div ref={host} className="vx-stage-host" aria-hidden="true" />;
}

// The live 3-D view of the basketball and soccer games: a WebGL canvas behind the game's
// controls, the physics world of the shot balls and the frame loop. It never throws into the
// screen: without WebGL (or after a lost context) it stays dark and reports it through
// `onStatus`, while the run goes on.
import { useEffect, useRef, type CSSProperties } from "react";
import { createSportsStage, type SportsStageHandle, type StageOptions } from "./createSportsStage";
import type { ShotEvent, SportsStageProps, StageStatus } from "./types";

export type { ShotEvent, Sport, SportsBallSource, SportsStageProps, StageStatus } from "./types";

const STAGE_STYLE: CSSProperties = { position: "absolute", inset: 0, overflow: "hidden" };
const SOCCER_STYLE: CSSProperties = { ...STAGE_STYLE, background: "#111" };

const nextFrame = (fn: (now: number) => void): number =>
  typeof requestAnimationFrame === "function"
    ? requestAnimationFrame(fn)
    : (setTimeout(() => fn(performance.now()), 16) as unknown as number);
const cancelFrame = (id: number) =>
  typeof cancelAnimationFrame === "function" ? cancelAnimationFrame(id) : clearTimeout(id);

export interface SportsStageInternals {
  /** Stands in for parts of the stage in tests (the renderer above all). */
  stageOptions?: Omit<StageOptions, "onStatus" | "balls">;
}

export function SportsStage(props: SportsStageProps & SportsStageInternals) {
  const { scene: sport, events, combo, paused, balls, stageOptions } = props;
  const containerRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<SportsStageHandle | null>(null);
  const pausedRef = useRef(paused);
  const comboRef = useRef(combo);
  const eventsRef = useRef<readonly ShotEvent[]>(events);
  // ids of the shots already shown; kept across re-created stages so none is shown twice
  const shownRef = useRef(new Set<string>());
  const seededRef = useRef(false);
  const callbacksRef = useRef({ onBasketballScore: props.onBasketballScore, onSoccerCenterScore: props.onSoccerCenterScore });
  const statusRef = useRef(props.onStatus);
  const warmRef = useRef(props.onWarm);
  pausedRef.current = paused;
  comboRef.current = combo;
  eventsRef.current = events;
  callbacksRef.current = { onBasketballScore: props.onBasketballScore, onSoccerCenterScore: props.onSoccerCenterScore };
  statusRef.current = props.onStatus;
  warmRef.current = props.onWarm;

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const onStatus = (status: StageStatus) => {
      try {
        statusRef.current?.(status);
      } catch {
        // the screen's listener is not the stage's concern
      }
    };
    // shots the screen already held when the stage first mounted have had their moment
    if (!seededRef.current) {
      seededRef.current = true;
      for (const event of eventsRef.current) shownRef.current.add(event.id);
    }
    let result: ReturnType<typeof createSportsStage>;
    try {
      result = createSportsStage(container, sport, { ...stageOptions, ...(balls ? { balls } : {}), onStatus });
    } catch (e) {
      onStatus({ state: "unavailable", reason: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (!result.ok) return;
    const stage = result.stage;
    stageRef.current = stage;
    let alive = true;
    let frameRequest = 0;
    const loop = (now: number) => {
      if (!alive) return;
      stage.frame(now, pausedRef.current);
      // the screen draws its own decoration lighter along with the stage
      const light = String(stage.light);
      if (container.dataset.light !== light) container.dataset.light = light;
      if (stage.status.state !== "unavailable") frameRequest = nextFrame(loop);
    };
    frameRequest = nextFrame(loop);
    const onResize = () => stage.resize();
    window.addEventListener("resize", onResize);
    stage.setSoccerCombo(comboRef.current);
    // the container says when the stage is warm, for whoever watches the page's readiness
    delete container.dataset.warm;
    delete container.dataset.light;
    void stage.warm(() => alive).then(() => {
      if (!alive) return;
      container.dataset.warm = "done";
      try {
        warmRef.current?.();
      } catch {
        // the screen's listener is not the stage's concern
      }
    });
    return () => {
      alive = false;
      cancelFrame(frameRequest);
      window.removeEventListener("resize", onResize);
      stage.dispose();
      stageRef.current = null;
    };
  }, [sport, balls, stageOptions]);

  useEffect(() => {
    stageRef.current?.spawn(events, shownRef.current, callbacksRef.current);
  }, [events, sport]);

  useEffect(() => {
    stageRef.current?.setSoccerCombo(combo);
  }, [combo]);

  return (
    <div
      ref={containerRef}
      className={`rhythm-3d-stage ${sport}`}
      aria-hidden="true"
      style={sport === "soccer" ? SOCCER_STYLE : STAGE_STYLE}
    />
  );
}

export default SportsStage;

// Frame work of the sports stage without a GPU: the stage is built with a renderer that draws
// nothing, so each frame's time is the script work (physics, balls, nets, combo screen).
import { createSportsStage } from "../games/sports/stage/createSportsStage";
import { standInLender, standInRenderer } from "../games/sports/stage/standInRenderer";
import type { ShotEvent, Sport } from "../games/sports/stage/types";

const nullCanvas = (width: number, height: number) => ({
  width,
  height,
  getContext: () =>
    new Proxy({} as Record<string, unknown>, {
      get: (t, k) => (k in t ? t[k as string] : k === "createLinearGradient" ? () => ({ addColorStop() {} }) : () => undefined),
      set: (t, k, v) => ((t[k as string] = v), true),
    }) as unknown as CanvasRenderingContext2D,
});

export interface SportsRun {
  sport: Sport;
  frames: number[];
  mostBalls: number;
  shots: number;
}

/** `seconds` of 60 fps frames with a shot every `intervalMs`, errors sweeping makes and misses. */
export function runSports(sport: Sport, seconds: number, intervalMs: number): SportsRun {
  const box = { clientWidth: 1280, clientHeight: 720 };
  const result = createSportsStage(box, sport, {
    renderers: standInLender(standInRenderer()),
    canvas: nullCanvas,
    surfaces: {},
    org: { name: "Bench" },
    clock: () => 0,
  });
  if (!result.ok) throw new Error(result.error);
  const stage = result.stage;
  const shown = new Set<string>();
  const events: ShotEvent[] = [];
  const frames: number[] = [];
  let mostBalls = 0;
  let nextShot = 0;
  let shots = 0;
  const errors = [0, -30, 45, -90, 120, -160, 20, 210, -60, 140, -260, 10];
  for (let t = 0; t < seconds * 1000; t += 1000 / 60) {
    if (t >= nextShot) {
      const error = errors[shots % errors.length] as number;
      events.push({ id: `s${shots}`, kind: Math.abs(error) <= 24 ? "perfect" : Math.abs(error) <= 150 ? "late" : "far", error, absError: Math.abs(error), perfectWindow: 80, correctWindow: 150, intervalMs });
      if (events.length > 16) events.shift();
      shots += 1;
      nextShot += intervalMs;
    }
    const start = performance.now();
    stage.spawn(events, shown, {});
    stage.setSoccerCombo(shots);
    stage.frame(t, false);
    frames.push(performance.now() - start);
    mostBalls = Math.max(mostBalls, stage.balls.length);
  }
  stage.dispose();
  return { sport, frames, mostBalls, shots };
}

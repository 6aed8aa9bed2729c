// The fruit, drum and shooting games for the training view, each loaded on first use (the
// 3-D games bring three.js with them).
import { lazy, Suspense } from "react";
import type { BeatRunProps } from "./EngineGameShell";

const FruitTraining = lazy(() => import("../fruit/FruitTraining").then((m) => ({ default: m.FruitTraining })));
const DrumTraining = lazy(() => import("../drum/DrumTraining").then((m) => ({ default: m.DrumTraining })));
const ShootingTraining = lazy(() => import("../shooting/ShootingTraining").then((m) => ({ default: m.ShootingTraining })));

export const ENGINE_GAME_TASKS: readonly string[] = ["rhythmFruit", "rhythmDrum", "rhythmCannon", "rhythmPaintball"];

export function EngineGame({ task, run, effectsVolume }: { task: string; run: BeatRunProps; effectsVolume: number }) {
  return (
    <Suspense fallback={<div className="vx-engine-game" />}>
      {task === "rhythmFruit" && <FruitTraining {...run} />}
      {task === "rhythmDrum" && <DrumTraining {...run} effectsVolume={effectsVolume} />}
      {task === "rhythmCannon" && <ShootingTraining {...run} scene="cannon" effectsVolume={effectsVolume} />}
      {task === "rhythmPaintball" && <ShootingTraining {...run} scene="paintball" effectsVolume={effectsVolume} />}
    </Suspense>
  );
}

// The beat track of the fruit and shooting games: a line, the target mark and the beat ball,
// one button that is a tap of its own (its taps do not also reach the play area). The ball
// follows every view the engine publishes, without a render of the screen.
import { useEffect, useRef } from "react";
import type { RhythmEngine } from "../../rhythm/useRhythmEngine";
import type { ScreenTapHandlers } from "./useScreenTap";

export type LiveEngine = Pick<RhythmEngine, "live" | "watch">;

const ballLeft = (ballX: number) => `${ballX}%`;

export function BeatTrack({ label, engine, handlers }: { label: string; engine: LiveEngine; handlers: ScreenTapHandlers }) {
  const ball = useRef<HTMLSpanElement>(null);
  const { watch } = engine;
  useEffect(
    () =>
      watch((view) => {
        if (ball.current) ball.current.style.left = ballLeft(view.ballX);
      }),
    [watch],
  );
  return (
    <button type="button" className="vx-beat-track" aria-label={label} {...handlers}>
      <span className="vx-beat-track__line" aria-hidden="true" />
      <span className="vx-beat-track__target" aria-hidden="true" />
      <span ref={ball} className="vx-beat-track__ball" style={{ left: ballLeft(engine.live().ballX) }} aria-hidden="true" />
    </button>
  );
}

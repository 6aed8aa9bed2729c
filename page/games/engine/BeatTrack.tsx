// The beat track of the fruit and shooting games: a line, the target mark and the beat ball,
// one button that is a tap of its own (its taps do not also reach the play area). The ball
// follows every view the engine publishes, without a render of the screen.
import { useEffect, useRef } from "react";
import type { RhythmEngine } from "../../rhythm/useRhythmEngine";
import type { ScreenTapHandlers } from "./useScreenTap";

export type LiveEngine = Pick<RhythmEngine, "live" | "watch">;

const ballLeft = (ballX: number) => `${ballX}%`;

/**
 * A ref for the element that shows the beat ball: `place` puts it at every ball position the
 * engine publishes, without a render of the screen. `place` must keep its identity.
 */
export function useBeatBall<E extends HTMLElement>(watch: LiveEngine["watch"], place: (element: E, ballX: number) => void) {
  const ball = useRef<E>(null);
  useEffect(
    () =>
      watch((view) => {
        if (ball.current) place(ball.current, view.ballX);
      }),
    [watch, place],
  );
  return ball;
}

const placeBall = (element: HTMLElement, ballX: number) => {
  element.style.left = ballLeft(ballX);
};

export function BeatTrack({ label, engine, handlers }: { label: string; engine: LiveEngine; handlers: ScreenTapHandlers }) {
  const ball = useBeatBall<HTMLSpanElement>(engine.watch, placeBall);
  return (
    <button type="button" className="vx-beat-track" aria-label={label} {...handlers}>
      <span className="vx-beat-track__line" aria-hidden="true" />
      <span className="vx-beat-track__target" aria-hidden="true" />
      <span ref={ball} className="vx-beat-track__ball" style={{ left: ballLeft(engine.live().ballX) }} aria-hidden="true" />
    </button>
  );
}

// The beat track of the fruit and shooting games: a line, the target mark and the beat ball,
// one button that is a tap of its own (its taps do not also reach the play area).
import type { ScreenTapHandlers } from "./useScreenTap";

export function BeatTrack({ label, ballX, handlers }: { label: string; ballX: number; handlers: ScreenTapHandlers }) {
  return (
    <button type="button" className="vx-beat-track" aria-label={label} {...handlers}>
      <span className="vx-beat-track__line" aria-hidden="true" />
      <span className="vx-beat-track__target" aria-hidden="true" />
      <span className="vx-beat-track__ball" style={{ left: `${ballX}%` }} aria-hidden="true" />
    </button>
  );
}

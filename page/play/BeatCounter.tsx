// Beats left and done of a timed run, or the current beat of an unlimited one.
import { beatCount } from "./beatCounter";
import {
  COUNTER_BEATS,
  COUNTER_DONE,
  COUNTER_NAME,
  COUNTER_REMAINING,
  COUNTER_UNLIMITED,
  COUNTER_UNLIMITED_NAME,
} from "./texts";
import "./widgets.css";

export function BeatCounter({ done, total }: { done: number; total?: number | null }) {
  const count = beatCount(done, total);
  if (count.unlimited) {
    return (
      <div className="vx-beat-counter" role="status" aria-label={COUNTER_UNLIMITED_NAME(count.done)}>
        <span className="vx-beat-counter__value">{COUNTER_UNLIMITED(count.done)}</span>
      </div>
    );
  }
  return (
    <div className="vx-beat-counter" role="status" aria-label={COUNTER_NAME(count.left, count.done)}>
      <span className="vx-beat-counter__label">{COUNTER_REMAINING}</span>
      <span className="vx-beat-counter__value">{count.left}</span>
      <span className="vx-beat-counter__label">{COUNTER_BEATS}</span>
      <span className="vx-beat-counter__bar" aria-hidden="true">
        <span className="vx-beat-counter__fill" style={{ width: `${count.percent}%` }} />
      </span>
      <span className="vx-beat-counter__done">{COUNTER_DONE(count.done, count.total)}</span>
    </div>
  );
}

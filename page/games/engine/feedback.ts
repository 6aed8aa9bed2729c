// Feedback shared by the engine games: which judged taps count as hits on the stage, signed
// error texts, and the one feedback slot where a newer message cancels a delayed one.
import type { FeedbackTone } from "../../play/HitFeedback";
import { correctWindowMs, type Hit } from "../../rhythm/judging";

export const EXTRA_FEEDBACK_MS = 700;

/**
 * Whether a judged tap is shown on the stage as a slice or a hit: only when the record keeps
 * it as correct (within the level's correct window). A tap outside that window still counts
 * as a tap (slash, shot, strike) but never as a hit.
 */
export function shownAsHit(hit: Pick<Hit, "kind" | "error">, level: number): boolean {
  return hit.kind !== "miss" && Math.abs(hit.error) <= correctWindowMs(level);
}

/**
 * The feedback tone of a judged tap: a tap the record keeps as correct (and so keeps the
 * combo) reads as good, whichever way it was off; only a tap outside that window takes the
 * colour of its early, late or far grade.
 */
export function hitTone(hit: Pick<Hit, "kind" | "error">, level: number): FeedbackTone {
  if (hit.kind === "perfect") return "perfect";
  return shownAsHit(hit, level) ? "good" : hit.kind;
}

export { signedMs } from "../../play/hitFeedback";

export interface Timers {
  set: (run: () => void, ms: number) => unknown;
  clear: (id: unknown) => void;
}

export const browserTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

/**
 * A message shown after a delay (a shot's result after its flight). Any message shown
 * in the meantime cancels it, so a late result never overwrites a newer feedback.
 */
export class DelayedMessage<T> {
  private pending: unknown = null;

  constructor(
    private readonly show: (message: T) => void,
    private readonly timers: Timers = browserTimers,
  ) {}

  now(message: T): void {
    this.cancel();
    this.show(message);
  }

  later(message: T, delayMs: number): void {
    this.cancel();
    this.pending = this.timers.set(() => {
      this.pending = null;
      this.show(message);
    }, delayMs);
  }

  cancel(): void {
    if (this.pending !== null) this.timers.clear(this.pending);
    this.pending = null;
  }
}

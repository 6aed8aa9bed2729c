// Watches how long the stage's draw calls take and says, once, when they are too slow for
// the display: a renderer that the web view does not name (it may hide a software one) is
// then drawn at fewer pixels, as a software renderer is from the start.

/**
 * Draws skipped at first (shader compiles, first uploads: the first one or two). Every draw
 * until the decision is one at full pixels and with shadows, which a software renderer that
 * the web view does not name takes several times as long over.
 */
export const WARM_UP_FRAMES = 3;
/** Draws looked at after the warm-up. */
export const SAMPLE_FRAMES = 20;
/** The median draw time (ms) above which the stage draws at fewer pixels. */
export const SLOW_DRAW_MS = 8;
/**
 * Draws after which a renderer far too slow (median above twice the limit) is said to be slow
 * at once: each of its frames is one the player waits for.
 */
export const EARLY_SAMPLE_FRAMES = 3;

const median = (list: readonly number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]!;

export class RenderBudget {
  private seen = 0;
  private readonly samples: number[] = [];
  private decided = false;

  /** Records one draw's time; true exactly once, when the draws have proved too slow. */
  record(drawMs: number): boolean {
    if (this.decided) return false;
    this.seen += 1;
    if (this.seen <= WARM_UP_FRAMES) return false;
    this.samples.push(drawMs);
    if (this.samples.length === EARLY_SAMPLE_FRAMES && median(this.samples) > 2 * SLOW_DRAW_MS) {
      this.decided = true;
      return true;
    }
    if (this.samples.length < SAMPLE_FRAMES) return false;
    this.decided = true;
    return median(this.samples) > SLOW_DRAW_MS;
  }
}

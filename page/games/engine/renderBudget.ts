// Watches how long the stage's draw calls take, and how far apart its frames come, and says,
// once, when the renderer cannot keep up with the display: a renderer that the web view does
// not name (it may hide a software one) is then drawn at fewer pixels, as a software renderer
// is from the start. The draw calls alone do not tell it: a software renderer fills the
// pixels (and smooths the edges) after the page's script, while the frame is put on screen,
// and at full pixels that halves the frame rate with quick draw calls.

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
 * The median time (ms) between two drawn frames above which the stage draws at fewer pixels:
 * one and a half frames of a 60 Hz display, so a display that shows every other frame.
 */
export const SLOW_FRAME_GAP_MS = 25;
/** Longer times between drawn frames are not the renderer's (a pause, a hidden window). */
export const FRAME_GAP_LIMIT_MS = 100;
/**
 * Draws after which a renderer already over the limit (their median) is said to be slow at
 * once: every draw until the decision is one the player waits for (a software renderer's
 * draws of the full scene with shadows take twice the limit and more, and there are
 * SAMPLE_FRAMES of them otherwise). The full sample still catches a renderer whose first draws
 * after the warm-up were quick.
 */
export const EARLY_SAMPLE_FRAMES = 3;

const median = (list: readonly number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]!;

export class RenderBudget {
  private seen = 0;
  private readonly samples: number[] = [];
  private readonly gaps: number[] = [];
  private decided = false;

  /**
   * Records one draw's time and the time since the frame drawn before it (none for the first);
   * true exactly once, when the renderer has proved too slow.
   */
  record(drawMs: number, frameGapMs?: number): boolean {
    if (this.decided) return false;
    this.seen += 1;
    if (this.seen <= WARM_UP_FRAMES) return false;
    this.samples.push(drawMs);
    if (frameGapMs !== undefined && frameGapMs <= FRAME_GAP_LIMIT_MS) this.gaps.push(frameGapMs);
    if (this.samples.length === EARLY_SAMPLE_FRAMES && median(this.samples) > SLOW_DRAW_MS) {
      this.decided = true;
      return true;
    }
    if (this.samples.length < SAMPLE_FRAMES) return false;
    this.decided = true;
    return median(this.samples) > SLOW_DRAW_MS || (this.gaps.length > SAMPLE_FRAMES / 2 && median(this.gaps) > SLOW_FRAME_GAP_MS);
  }
}

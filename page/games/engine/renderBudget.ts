// Watches how long the stage's draw calls take, and how far apart its frames come, and says,
// once, when the renderer cannot keep up with the display: a renderer that the web view does
// not name (it may hide a software one) is then drawn at fewer pixels, as a software renderer
// is from the start. The draw calls alone do not tell it: a software renderer fills the
// pixels (and smooths the edges) after the page's script, while the frame is put on screen,
// and at full pixels that halves the frame rate with quick draw calls.
import { markSlowRenderer, markSteadyRenderer, rendererStanding, type JudgedRenderer } from "./webgl";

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

/**
 * The median time (ms) between drawn frames, over the first EARLY_SAMPLE_FRAMES, above which a
 * renderer is said to be slow at once: three frames of a 60 Hz display. The times count only
 * when the stage drew on every display frame in between, as it does while it warms up; the
 * longest frames of a renderer that is far too slow (seconds, on a busy machine) count too.
 */
export const EARLY_SLOW_FRAME_GAP_MS = 2 * SLOW_FRAME_GAP_MS;

/**
 * A time (ms) between two drawn frames, the stage drawing on every display frame, that tells
 * at once that the renderer is far too slow: fifteen frames of a 60 Hz display. Counted from
 * the third frame on, whose time since the second is the first that no longer holds the
 * programs compiled at the first draw. A software renderer on a busy machine takes seconds per
 * frame of the full scene with shadows, and every such frame before the decision is one that
 * the player waits for.
 */
export const FAR_TOO_SLOW_FRAME_GAP_MS = 250;

const median = (list: readonly number[]) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]!;

/** A whole sample's verdict: the draws' median over the limit, or frames (enough of them timed) too far apart. */
const tooSlow = (draws: readonly number[], gaps: readonly number[], sampleFrames: number) =>
  median(draws) > SLOW_DRAW_MS || (gaps.length > sampleFrames / 2 && median(gaps) > SLOW_FRAME_GAP_MS);

export class RenderBudget {
  /** `sampleFrames`: the draws after the warm-up after which a renderer not found slow is said to keep pace. */
  constructor(private readonly sampleFrames = SAMPLE_FRAMES) {}

  private seen = 0;
  private readonly samples: number[] = [];
  private readonly gaps: number[] = [];
  private readonly steadyGaps: number[] = [];
  private done = false;

  /** Whether the renderer has been judged, slow or not; nothing is recorded after. */
  get decided(): boolean {
    return this.done;
  }

  /**
   * Records one draw's time and the time since the frame drawn before it (none for the first),
   * `steady` when the stage drew on every display frame since; true exactly once, when the
   * renderer has proved too slow.
   */
  record(drawMs: number, frameGapMs?: number, steady = false): boolean {
    if (this.done) return false;
    this.seen += 1;
    if (steady && this.seen >= 3 && frameGapMs !== undefined && frameGapMs > FAR_TOO_SLOW_FRAME_GAP_MS) {
      this.done = true;
      return true;
    }
    if (this.seen <= WARM_UP_FRAMES) return false;
    this.samples.push(drawMs);
    if (frameGapMs !== undefined && frameGapMs <= FRAME_GAP_LIMIT_MS) this.gaps.push(frameGapMs);
    if (frameGapMs !== undefined && steady) this.steadyGaps.push(frameGapMs);
    if (this.samples.length === EARLY_SAMPLE_FRAMES) {
      const slowGaps = this.steadyGaps.length === EARLY_SAMPLE_FRAMES && median(this.steadyGaps) > EARLY_SLOW_FRAME_GAP_MS;
      if (median(this.samples) > SLOW_DRAW_MS || slowGaps) {
        this.done = true;
        return true;
      }
    }
    if (this.samples.length < this.sampleFrames) return false;
    this.done = true;
    return tooSlow(this.samples, this.gaps, this.sampleFrames);
  }
}

/** Draws at the lighter settings after which a stage that turned slow is warm (their programs compiled, buffers sized). */
export const SETTLE_FRAMES = 2;

/**
 * A 3-D stage's warm-up, before anything is played or judged on it: its first draws (programs
 * compiled, pictures uploaded) are let go by, then its draws are timed until the budget can
 * tell whether the renderer keeps pace. The stage draws on every display frame until it is
 * warm, at the settings that `light` says.
 *
 * A renderer the page does not know yet is tried at the stage's light settings first (fewer
 * pixels, no shadows, plain filtering; for the drum also fewer segments), which compile
 * fewer and quicker programs: one too slow even for those is known after a few draws, and
 * the stage is warm at once, without ever compiling its full programs (a software renderer
 * takes seconds over those). One that keeps pace at the light settings is tried at the full
 * ones next ("full"), and goes back to the light ones ("light") when it is too slow for them.
 * A renderer known to keep pace at full settings starts at them, and is judged there again
 * (another stage may draw more); one known to be slow starts light and is not judged again.
 */
export class StageWarmUp {
  private budget: RenderBudget;
  private settling = 0;
  private state: "trying light" | "trying full" | "settling" | "warm";
  private drawsLight: boolean;

  constructor(private readonly renderer: JudgedRenderer) {
    const standing = rendererStanding(renderer);
    if (standing === "slow") {
      this.state = "settling";
      this.settling = WARM_UP_FRAMES;
    } else this.state = standing === "steady" ? "trying full" : "trying light";
    this.drawsLight = this.state !== "trying full";
    // at the light settings a few draws are enough to tell: the full ones are judged in full next
    this.budget = new RenderBudget(this.state === "trying light" ? EARLY_SAMPLE_FRAMES : SAMPLE_FRAMES);
  }

  get warm(): boolean {
    return this.state === "warm";
  }

  /** Whether the stage draws at its light settings. */
  get light(): boolean {
    return this.drawsLight;
  }

  /**
   * One drawn frame: its draw time and the time since the display frame before it, which the
   * stage also drew (none for the first). "full" or "light" when the stage must now draw at
   * those settings, "warm" once, when it is warm, else null.
   */
  drawn(drawMs: number, frameGapMs?: number): "light" | "full" | "warm" | null {
    if (this.state === "warm") return null;
    if (this.state === "settling") {
      this.settling -= 1;
      if (this.settling > 0) return null;
      this.state = "warm";
      return "warm";
    }
    const slow = this.budget.record(drawMs, frameGapMs, frameGapMs !== undefined);
    if (!slow && !this.budget.decided) return null;
    if (this.state === "trying light") {
      if (slow) {
        // already drawn at the light settings: nothing more to compile
        markSlowRenderer(this.renderer);
        this.state = "warm";
        return "warm";
      }
      this.state = "trying full";
      this.drawsLight = false;
      this.budget = new RenderBudget();
      return "full";
    }
    if (slow) {
      markSlowRenderer(this.renderer);
      this.state = "settling";
      this.settling = SETTLE_FRAMES;
      this.drawsLight = true;
      return "light";
    }
    markSteadyRenderer(this.renderer);
    this.state = "warm";
    return "warm";
  }

  private readonly playDraws: number[] = [];
  private readonly playGaps: number[] = [];

  /**
   * One drawn frame of play, once warm at the full settings: "light", once, when play's frames
   * prove the renderer too slow for them after all (the warm-up's frames can come quicker than
   * play's, with less moving and less on the screen); it is then known to be slow. Play is
   * judged by whole windows of SAMPLE_FRAMES draws, each by its medians alone, so that a brief
   * spike (a collection, another program's burst) inside a window of quick draws says nothing.
   */
  played(drawMs: number, frameGapMs?: number): "light" | null {
    if (this.state !== "warm" || this.drawsLight) return null;
    this.playDraws.push(drawMs);
    if (frameGapMs !== undefined && frameGapMs <= FRAME_GAP_LIMIT_MS) this.playGaps.push(frameGapMs);
    if (this.playDraws.length < SAMPLE_FRAMES) return null;
    const slow = tooSlow(this.playDraws, this.playGaps, SAMPLE_FRAMES);
    this.playDraws.length = 0;
    this.playGaps.length = 0;
    if (!slow) return null;
    markSlowRenderer(this.renderer);
    this.drawsLight = true;
    return "light";
  }
}

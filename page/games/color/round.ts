// One colour round on the audio clock: start with its count-in, the frame loop that judges
// cues and schedules the beat sounds, taps, feedback and streak, pause, stall handling and
// finish. The screen (`ColorGame`) renders what this publishes and passes input to it.
import { leadInBeatTimes, leadInVolumeFactor, observeAudioClock } from "../../rhythm/clock";
import { compensateTapTime } from "../../rhythm/compensation";
import { volumeGain } from "../../rhythm/soundSettings";
import { scheduleBeatClick } from "../../rhythm/sounds";
import { RoundClock, isStall } from "./clock";
import { colorFeedbackText, colorTask, colorTimingGrade } from "./config";
import { ColorSession, type ColorKind } from "./session";
import { AUDIO_FAILED, GRADE_TEXTS, REACTION_TIMEOUT, STALL_ALERT } from "./texts";
import type { ColorConfig, ColorCue, ColorTrial } from "./types";
import { audioSeconds, pageMs } from "../../wexel/clocks";
import { closeWhenAnswering } from "../../rhythm/audioStall";

export type ColorPhase = "ready" | "running" | "paused" | "finishing";
export type TimingGrade = "perfect" | "early" | "late";

export interface FeedbackItem {
  id: number;
  cue: number;
  cell: number;
  kind: string;
  good: boolean;
  grade: TimingGrade | null;
  text: string;
  /** Shown while the clock is below this (ms). */
  until: number;
}

export interface ColorRoundView {
  phase: ColorPhase;
  /** The clock (ms). */
  x: number;
  feedback: FeedbackItem | null;
  cells: readonly (FeedbackItem | null)[];
  confirm: boolean;
  streak: number;
  alert: string;
}

export interface ColorRoundSettings {
  config: ColorConfig;
  bpm: number;
  durationSeconds: number;
  soundMode: string;
  musicVolume: number;
  effectsVolume: number;
  finish: (trials: ColorTrial[], startedAt: string, elapsedMs: number, seed: number) => void;
}

export interface ColorRoundDeps {
  createContext: () => AudioContext;
  now: () => number;
  requestFrame: (step: () => void) => number;
  cancelFrame: (id: number) => void;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  randomSeed: () => number;
  randomId: () => string;
  isoNow: () => string;
}

export function browserRoundDeps(): ColorRoundDeps {
  return {
    createContext: () => new AudioContext({ latencyHint: "interactive" }),
    now: () => performance.now(),
    requestFrame: (step) => requestAnimationFrame(step),
    cancelFrame: (id) => cancelAnimationFrame(id),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    randomSeed: () => crypto.getRandomValues(new Uint32Array(1))[0]!,
    randomId: () => crypto.randomUUID(),
    isoNow: () => new Date().toISOString(),
  };
}

/** Seconds from the start to clock 0, before the count-in. */
const START_DELAY_S = 0.4;
const COUNT_IN_BEATS = 3;
/** Beat sounds are scheduled this far ahead (s), at most this many cues ahead. */
const SOUND_AHEAD_S = 0.15;
const SOUND_AHEAD_CUES = 2;
const SOUND_MARKS_KEPT = 4;
const PENDING_KEPT = 12;
const FEEDBACK_MS = 1150;
const FINISH_DELAY_MS = 650;

export class ColorRound {
  readonly session: ColorSession;
  readonly seed: number;
  private readonly settings: ColorRoundSettings;
  private readonly deps: ColorRoundDeps;
  private readonly listeners = new Set<() => void>();
  private view: ColorRoundView;
  private context: AudioContext | null = null;
  private clock: RoundClock | null = null;
  private lastFrame: number | null = null;
  /** The performance time (ms) at which `lastFrame` was read. */
  private lastFrameAt = 0;
  private readonly scheduled = new Set<number>();
  private readonly playing = new Set<AudioScheduledSourceNode>();
  private committedStreak = 0;
  private readonly pending = new Map<number, string>();
  private startedAt = "";
  private busy = false;
  private finished = false;
  private disposed = false;
  private frame: number | null = null;
  private timer: unknown = null;
  private feedbackIds = 0;
  private readonly task: ReturnType<typeof colorTask>;

  constructor(settings: ColorRoundSettings, settleMs: number, deps: ColorRoundDeps) {
    this.settings = settings;
    this.deps = deps;
    this.seed = settings.config.replaySeed ?? deps.randomSeed() >>> 0;
    this.session = new ColorSession(settings.config, settings.bpm, settings.durationSeconds, this.seed, settleMs, true, {
      randomId: deps.randomId,
      isoNow: deps.isoNow,
    });
    this.task = colorTask(settings.config);
    this.view = { phase: "ready", x: 0, feedback: null, cells: new Array(12).fill(null), confirm: false, streak: 0, alert: "" };
  }

  // ---- view --------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getView = (): ColorRoundView => this.view;

  private publish(change: Partial<ColorRoundView>): void {
    this.view = { ...this.view, ...change };
    for (const listener of this.listeners) listener();
  }

  /** The cue shown at clock time x: that of floor(x / interval) within the round, else cue 0. */
  currentCue(x: number): ColorCue {
    const s = this.session;
    const count = Number.isFinite(s.durationMs) ? Math.floor(s.durationMs / s.intervalMs + 1e-9) : Infinity;
    const index = Math.max(0, Math.min(count - 1, Math.floor(x / s.intervalMs)));
    return (Number.isFinite(index) ? s.cue(index) : undefined) ?? s.cue(0)!;
  }

  /** Called when the view shows clock time x: the cue on screen counts as presented now. */
  presented(x: number): void {
    if (this.view.phase !== "running" || !this.clock || x < 0) return;
    const cue = this.currentCue(x);
    if (cue.onsetMs <= x && x < cue.endMs) this.session.markPresented(cue.index, this.clock.read(this.deps.now()));
  }

  // ---- start, pause, finish ----------------------------------------------------------

  async start(): Promise<void> {
    if (this.busy || this.finished || this.disposed) return;
    this.busy = true;
    const resuming = this.clock !== null;
    try {
      if (resuming) {
        // A pause only suspends the context: count-in clicks not heard yet are still scheduled.
        await this.context!.resume();
        // The audio that played while the context was being suspended, and the wait for this
        // resume, are no frame stall: the next frame is measured from here.
        if (this.lastFrame !== null) {
          this.lastFrameAt = this.deps.now();
          this.lastFrame = Math.max(0, this.clock!.read(this.lastFrameAt));
        }
      } else {
        // A context left from a start that failed is closed; the retry makes a fresh one.
        this.closeContext();
        const context = this.deps.createContext();
        this.context = context;
        await context.resume();
        if (this.disposed) return;
        const interval = this.session.intervalMs / 1000;
        const beats = this.task === "reaction" ? 0 : COUNT_IN_BEATS;
        const origin = context.currentTime + START_DELAY_S + beats * interval;
        this.clock = new RoundClock(context, origin);
        const firstHit = origin + this.session.cue(0)!.hitMs / 1000;
        for (const time of leadInBeatTimes(firstHit, interval, beats)) this.play(time, this.settings.musicVolume * leadInVolumeFactor);
        this.startedAt = this.deps.isoNow();
      }
      if (this.disposed) return;
      // A first start shows the count-in at once: the view's clock at 0 would show cue 0 (and
      // its tap buttons) until the first frame.
      const at = resuming ? {} : { x: this.clock!.read(this.deps.now()) };
      this.publish({ alert: "", confirm: false, phase: "running", ...at });
      this.requestFrame();
    } catch {
      if (!resuming) {
        this.closeContext();
        this.clock = null;
      }
      this.publish({ alert: AUDIO_FAILED });
    } finally {
      this.busy = false;
    }
  }

  pause(): void {
    if (this.view.phase !== "running" || this.busy || this.finished) return;
    this.publish({ phase: "paused" });
    this.cancelFrame();
    const context = this.context;
    if (!context) return;
    this.busy = true;
    context
      .suspend()
      .catch(() => {})
      .finally(() => {
        this.busy = false;
      });
  }

  /** "‹ 退出": leaves from the ready phase; otherwise pauses and asks. */
  exit(cancel: () => void): void {
    if (this.view.phase === "ready") {
      cancel();
      return;
    }
    if (this.view.phase === "finishing") return;
    this.pause();
    this.publish({ confirm: true });
  }

  /** Shows an alert line (input problems). */
  alert(text: string): void {
    this.publish({ alert: text });
  }

  closeConfirm(): void {
    this.publish({ confirm: false });
  }

  finish(): void {
    if (this.finished || this.disposed || this.view.phase === "ready") return;
    let x = this.lastFrame ?? 0;
    if (this.view.phase === "running" && this.clock) {
      const now = this.deps.now();
      x = this.clock.read(now);
      if (this.stallCheck(x, now)) return;
    }
    this.judge(this.session.advance(x), x);
    this.finished = true;
    this.cancelFrame();
    this.publish({ phase: "finishing", confirm: false });
    this.context?.suspend().catch(() => {});
    const { session } = this;
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      const elapsed = Math.min(session.durationMs, Math.max(0, session.elapsedMs));
      this.settings.finish([...session.trials], this.startedAt, elapsed, this.seed);
    }, FINISH_DELAY_MS);
  }

  /** The screen is (again) showing this round: a development re-mount revives it. */
  attach(): void {
    this.disposed = false;
  }

  /** Leaving the screen: stops the loop and the timer and closes the audio. */
  dispose(): void {
    this.disposed = true;
    this.cancelFrame();
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
    this.closeContext();
  }

  // ---- frames ------------------------------------------------------------------------

  private requestFrame(): void {
    if (this.frame === null) this.frame = this.deps.requestFrame(this.step);
  }

  private cancelFrame(): void {
    if (this.frame !== null) this.deps.cancelFrame(this.frame);
    this.frame = null;
  }

  private step = (): void => {
    this.frame = null;
    if (this.view.phase !== "running" || this.finished || this.disposed || !this.clock || !this.context) return;
    if (this.context.state !== "running") {
      this.publish({ phase: "paused" });
      return;
    }
    const now = this.deps.now();
    observeAudioClock(this.context, pageMs(now));
    const x = this.clock.read(now);
    if (this.stallCheck(x, now)) return;
    this.lastFrame = Math.max(0, x);
    this.lastFrameAt = now;
    this.judge(this.session.advance(x), x);
    this.publish({ x });
    this.scheduleBeats(x);
    if (x >= this.session.durationMs + this.session.settleMs) this.finish();
    else this.requestFrame();
  };

  private scheduleBeats(x: number): void {
    const context = this.context!;
    const { session } = this;
    const first = Math.max(0, Math.floor(x / session.intervalMs));
    const now = context.currentTime;
    for (let i = first; i <= first + SOUND_AHEAD_CUES; i += 1) {
      const cue = session.cue(i);
      if (!cue || cue.timingTask === "reaction" || this.scheduled.has(i)) continue;
      const hit = this.clock!.origin + cue.hitMs / 1000;
      if (hit >= now && hit <= now + SOUND_AHEAD_S) {
        this.play(hit, this.settings.musicVolume);
        this.scheduled.add(i);
      }
    }
    for (const index of this.scheduled) if (index < first - SOUND_MARKS_KEPT) this.scheduled.delete(index);
  }

  private play(time: number, volume: number): void {
    const context = this.context!;
    const nodes = scheduleBeatClick(context, this.settings.soundMode, audioSeconds(time), context.destination, volume);
    for (const node of nodes) this.track(node);
  }

  private track(node: AudioScheduledSourceNode): void {
    this.playing.add(node);
    node.onended = () => this.playing.delete(node);
  }

  /**
   * A stall cuts the lost time out of the clock, silences everything and pauses. The page must
   * have missed frames too: an audio clock that moves in coarse steps (some web views advance it
   * 75 ms at a time) can jump further between two frames that came on time.
   */
  private stallCheck(x: number, now: number): boolean {
    const previous = this.lastFrame;
    if (previous === null || !this.clock || !this.context) return false;
    if (!isStall(previous, x, this.session.intervalMs) || !isStall(this.lastFrameAt, now, this.session.intervalMs)) return false;
    this.clock.cut(previous, x);
    for (const node of this.playing) {
      try {
        node.stop();
      } catch {
        // Already stopped.
      }
    }
    this.playing.clear();
    this.scheduled.clear();
    this.publish({ alert: STALL_ALERT });
    this.pause();
    return true;
  }

  private closeContext(): void {
    const context = this.context;
    this.context = null;
    this.playing.clear();
    if (context) closeWhenAnswering(context);
  }

  // ---- taps and feedback -------------------------------------------------------------

  /** A tap of `hand` at performance time `time` (ms; default now, as a screen tap). */
  tap(hand: string, time?: number, source = "screen"): void {
    if (this.view.phase !== "running" || this.finished || !this.clock || this.context?.state !== "running") return;
    const now = this.deps.now();
    const x = this.clock.read(now);
    if (this.stallCheck(x, now)) return;
    const at = typeof time === "number" && Number.isFinite(time) ? time : compensateTapTime(now, "screen");
    const tapAt = x - Math.max(0, now - at);
    this.judge(this.session.advance(tapAt), x);
    const result = this.session.tap(tapAt, hand, source);
    if (result) {
      const rhythm = result.cue.timingTask === "rhythm";
      this.feedback(result.cue.index, result.cue.cell, result.kind, result.correct, rhythm ? result.timingErrorMs : undefined, x);
    }
  }

  private judge(trials: ColorTrial[], x: number): void {
    if (trials.length === 0) return;
    for (const trial of trials) {
      this.committedStreak = trial.correct ? this.committedStreak + 1 : 0;
      const kind = trial.feedbackKind || (trial.correct ? (trial.shouldRespond ? "hit" : "held") : "miss");
      const rhythm = trial.timingTask !== "reaction";
      this.feedback(trial.beatIndex, trial.cell, kind, trial.correct, rhythm ? trial.timingErrorMs : undefined, x);
    }
    const newest = trials[trials.length - 1]!.beatIndex;
    for (const index of this.pending.keys()) if (index < newest - PENDING_KEPT) this.pending.delete(index);
    this.publish({ streak: this.displayedStreak() });
  }

  private feedback(cue: number, cell: number, kind: string, good: boolean, error: number | undefined, x: number): void {
    if (this.pending.get(cue) === kind) return;
    this.pending.set(cue, kind);
    const { config } = this.settings;
    let grade: TimingGrade | null = null;
    if (kind === "hit" && error !== undefined) {
      grade = colorTimingGrade(Math.round(error), Math.min(config.toleranceMs, 0.3 * this.session.intervalMs));
    } else if ((kind === "early" || kind === "late") && error !== undefined) {
      grade = kind;
    }
    const text = grade ? GRADE_TEXTS[grade] : kind === "late" ? REACTION_TIMEOUT : colorFeedbackText(kind as ColorKind);
    const item: FeedbackItem = { id: ++this.feedbackIds, cue, cell, kind, good, grade, text, until: x + FEEDBACK_MS };
    const cells = [...this.view.cells];
    cells[cell] = item;
    this.publish({ feedback: item, cells, streak: this.displayedStreak() });
    if (config.feedbackSound) this.responseSound(good, kind === "held" ? this.settings.effectsVolume * 0.55 : this.settings.effectsVolume);
  }

  private displayedStreak(): number {
    let streak = this.committedStreak;
    for (let i = this.session.resolved; this.pending.has(i); i += 1) {
      const kind = this.pending.get(i);
      streak = kind === "hit" || kind === "held" ? streak + 1 : 0;
    }
    return streak;
  }

  private responseSound(good: boolean, volume: number): void {
    const context = this.context;
    const factor = volumeGain(volume);
    if (!context || context.state !== "running" || !(factor > 0)) return;
    const t = context.currentTime;
    const oscillator = context.createOscillator();
    oscillator.type = good ? "sine" : "triangle";
    oscillator.frequency.setValueAtTime(good ? 740 : 190, t);
    oscillator.frequency.exponentialRampToValueAtTime(good ? 1100 : 95, t + 0.1);
    const gain = context.createGain();
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.exponentialRampToValueAtTime(0.09 * factor + 0.0001, t + 0.008);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.16);
    oscillator.connect(gain);
    gain.connect(context.destination);
    oscillator.start(t);
    oscillator.stop(t + 0.17);
    this.track(oscillator);
  }
}

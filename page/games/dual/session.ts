// A running two-hand game: its audio context, the frame loop that schedules strokes ahead
// on the audio clock, sweeps misses and publishes the position, and the strikes of both
// hands. The rules are `DualRound`; this connects them to the audio clock and the screen.
import { audioTimeAt, leadInBeatTimes, leadInVolumeFactor, observeAudioClock, performanceTimeAt } from "../../rhythm/clock";
import type { DualTrial } from "../../shell/records";
import { playStroke, resumeBounded, SoundingNodes, type AudioDeps } from "./audio";
import { guidedStageBeats, guidedStageHands, HANDS, type DualRhythmConfig, type GuidedStage, type Hand } from "./patterns";
import { DualRound, feedbackOf, GROWTH_BEATS, type HandFeedback, type NoteGrade, type WristTap } from "./round";
import { audioSeconds, pageMs } from "../../wexel/clocks";
import { closeWhenAnswering } from "../../rhythm/audioStall";

export const LEAD_IN_BEATS = 4;
/** The tap sound of the player's own strike sounds this long after now (s). */
const TAP_SOUND_DELAY_S = 0.005;
const TAP_SOUND_FACTOR = 0.65;

export interface GameDeps extends AudioDeps {
  now: () => number;
  requestFrame: (step: () => void) => number;
  cancelFrame: (id: number) => void;
  randomId: () => string;
  isoNow: () => string;
}

export const browserGameDeps = (audio: AudioDeps): GameDeps => ({
  ...audio,
  now: () => performance.now(),
  requestFrame: (step) => requestAnimationFrame(step),
  cancelFrame: (id) => cancelAnimationFrame(id),
  randomId: () => crypto.randomUUID(),
  isoNow: () => new Date().toISOString(),
});

export interface DualGameSettings {
  startLevel: number;
  bpm: number;
  durationSeconds: number;
  effectsVolume: number;
  config: DualRhythmConfig;
  guideStage?: GuidedStage;
  guideRound?: number;
}

/** What changes at a strike, a miss, the start or the end; the position moves on its own. */
export interface GameView {
  started: boolean;
  audioFailed: boolean;
  finished: boolean;
  combo: number;
  feedback: Record<Hand, HandFeedback | null>;
  /** Bumped whenever a grade changes. */
  judged: number;
}

export type GameEnd = { kind: "finish"; events: DualTrial[]; startedAt: string } | { kind: "cancel" };

/** The total beats a game starts with. */
export function initialTotalBeats(settings: DualGameSettings): number {
  if (settings.guideStage) return guidedStageBeats(settings.config, settings.guideStage);
  if (settings.durationSeconds <= 0) return GROWTH_BEATS;
  return Math.max(1, (settings.durationSeconds * settings.bpm) / 60);
}

export class DualGameSession {
  round: DualRound | null = null;
  view: GameView = { started: false, audioFailed: false, finished: false, combo: 0, feedback: { left: null, right: null }, judged: 0 };
  /** Beats since beat 0 (negative in the lead-in), moved on every frame. */
  position = -LEAD_IN_BEATS;
  readonly unlimited: boolean;
  readonly activeHands: readonly Hand[];
  private context: AudioContext | null = null;
  private readonly nodes = new SoundingNodes();
  private frame: number | null = null;
  private stopped = false;
  private startedAt = "";
  private readonly listeners = new Set<() => void>();

  constructor(
    readonly settings: DualGameSettings,
    private readonly deps: GameDeps,
    private readonly onEnd: (end: GameEnd) => void,
  ) {
    this.unlimited = !settings.guideStage && settings.durationSeconds <= 0;
    this.activeHands = settings.guideStage ? guidedStageHands(settings.guideStage) : HANDS;
  }

  /** Listeners hear every frame; `view` is a new object only when one of its fields changed. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getView = (): GameView => this.view;

  private publish(change: Partial<GameView>): void {
    this.view = { ...this.view, ...change };
    this.notify();
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }

  async start(): Promise<void> {
    const { deps, settings } = this;
    let context: AudioContext;
    try {
      context = deps.createContext();
    } catch {
      this.publish({ audioFailed: true });
      return;
    }
    this.context = context;
    const running = await resumeBounded(context, deps);
    if (this.stopped) return;
    if (!running) {
      this.publish({ audioFailed: true });
      return;
    }
    const beatSeconds = 60 / settings.bpm;
    const beat0 = context.currentTime + LEAD_IN_BEATS * beatSeconds;
    this.startedAt = deps.isoNow();
    const stage = settings.guideStage;
    this.round = new DualRound(
      {
        config: settings.config,
        bpm: settings.bpm,
        startLevel: settings.startLevel,
        totalBeats: initialTotalBeats(settings),
        unlimited: this.unlimited,
        activeHands: this.activeHands,
        guidance: stage && stage !== "demo" ? { stage, round: settings.guideRound ?? 1 } : undefined,
        beat0,
      },
      {
        randomId: deps.randomId,
        isoNow: deps.isoNow,
        pageMsAt: (time) => performanceTimeAt(context, audioSeconds(time), pageMs(deps.now())),
      },
    );
    for (const time of leadInBeatTimes(beat0, beatSeconds, 3)) {
      playStroke(context, this.nodes, "kick", time, leadInVolumeFactor * settings.effectsVolume, true);
    }
    this.publish({ started: true });
    this.frame = deps.requestFrame(this.step);
  }

  /** One display frame. */
  step = (): void => {
    this.frame = null;
    const { round, context } = this;
    if (this.stopped || !round || !context || round.finished) return;
    const now = pageMs(this.deps.now());
    observeAudioClock(context, now);
    const audioNow = audioTimeAt(context, now, now);
    const position = round.positionAt(audioNow);
    round.grow(position);
    for (const stroke of round.dueStrokes(context.currentTime)) {
      const voice = stroke.target.hand === "left" ? this.settings.config.leftVoice : this.settings.config.rightVoice;
      playStroke(context, this.nodes, voice, stroke.time, this.settings.effectsVolume, stroke.accent);
    }
    const missed = round.sweepMisses(audioNow);
    this.position = position;
    if (missed.length > 0) {
      const feedback = { ...this.view.feedback };
      for (const event of missed) feedback[event.hand as Hand] = feedbackOf({ kind: "miss" });
      this.publish({ feedback, combo: round.combo, judged: this.view.judged + 1 });
    } else {
      this.notify();
    }
    if (round.isComplete(position)) {
      this.end({ kind: "finish", events: [...round.events], startedAt: this.startedAt });
      return;
    }
    this.frame = this.deps.requestFrame(this.step);
  };

  /** A strike of `hand` at page time `tapAtMs`. */
  tap(hand: Hand, tapAtMs: number, wrist?: WristTap): void {
    const { round, context } = this;
    if (this.stopped || !round || !context || round.finished || !round.isActive(hand)) return;
    if (this.settings.config.tapSoundEnabled) {
      const voice = hand === "left" ? this.settings.config.leftVoice : this.settings.config.rightVoice;
      playStroke(context, this.nodes, voice, context.currentTime + TAP_SOUND_DELAY_S, TAP_SOUND_FACTOR * this.settings.effectsVolume, false);
    }
    const outcome = round.tap(hand, audioTimeAt(context, pageMs(tapAtMs), pageMs(this.deps.now())), tapAtMs, wrist);
    if (outcome.kind === "ignored") return;
    const feedback = { ...this.view.feedback };
    feedback[hand] =
      outcome.kind === "extra"
        ? feedbackOf({ kind: "extra" })
        : feedbackOf({ kind: "hit", grade: outcome.grade, errorMs: outcome.event.timingErrorMs });
    this.publish({ feedback, combo: round.combo, judged: this.view.judged + 1 });
  }

  /** The exit button: finish with the events so far, or cancel. */
  exit(): void {
    const { round } = this;
    if (this.settings.guideStage) {
      this.end({ kind: "finish", events: round ? [...round.events] : [], startedAt: this.startedAt || this.deps.isoNow() });
    } else if (this.unlimited && round && round.events.length > 0) {
      this.end({ kind: "finish", events: [...round.events], startedAt: this.startedAt });
    } else {
      // A timed game left early, or an unlimited one before any note passed: nothing to save.
      this.end({ kind: "cancel" });
    }
  }

  private end(end: GameEnd): void {
    if (this.view.finished) return;
    if (this.round) this.round.finished = true;
    if (this.frame !== null) this.deps.cancelFrame(this.frame);
    this.frame = null;
    this.publish({ finished: true });
    this.onEnd(end);
  }

  gradeOf(id: string): NoteGrade | undefined {
    return this.round?.grades.get(id);
  }

  /** Leaving the screen: every stroke stops and the context closes. */
  stop(): void {
    this.stopped = true;
    if (this.frame !== null) this.deps.cancelFrame(this.frame);
    this.frame = null;
    this.nodes.stopAll();
    const context = this.context;
    this.context = null;
    if (context) closeWhenAnswering(context);
  }
}


// The beat engine: one training run on a steady beat. It plays a count-in and the beat on
// an audio context (all sounds scheduled ahead on the audio clock), keeps the clock that
// says which beat is being heard, judges taps against the nearest beat, turns beats that
// pass without a tap into missed trials and ends a timed run after its last beat.
//
// This is the plain core; `useRhythmEngine` wraps it for React. Everything the engine
// reads from the world (audio context, clock, animation frames, ids) is injectable.
import {
  audioTimeAt,
  ballPosition,
  beatFraction,
  beforeLeadInHalf,
  heardBeatAt,
  leadInBeatTimes,
  leadInNumber,
  leadInVolumeFactor,
  observeAudioClock,
  outputCompensation,
  performanceTimeAt,
} from "./clock";
import { audioSeconds, pageMs, type AudioSeconds, type PageMs } from "../wexel/clocks";
import { compensateTapTime, eventTimeToPerformanceMs } from "./compensation";
import { correctWindowMs, countsForCombo, isHit, judgeTiming, perfectWindowMs, type Hit } from "./judging";
import { loadMusicLayersEnabled } from "./soundSettings";
import { scheduleBeatClick, scheduleMusicLayer, type ScheduledSource } from "./sounds";
import { browserResumeTimers, resumeBounded } from "./audioResume";
import {
  abandon,
  AudioClockWatch,
  isAbandoned,
  outputLost,
  outputWasLost,
  release,
  restartForSound,
  soundOutputAnswers,
} from "./audioStall";
import {
  AUTO_PAUSE_TEXT,
  NO_OUTPUT_TEXT,
  OUTPUT_LOST_TEXT,
  OUTPUT_NEEDS_RESTART_TEXT,
  OUTPUT_NOT_BACK_TEXT,
  OUTPUT_RECONNECTING_TEXT,
  PAUSE_DEFAULT_TEXT,
  PAUSE_SUSPEND_FAILED_TEXT,
  RESUME_FAILED_TEXT,
} from "./texts";
import type { BeatTrial } from "../shell/records";

export { AUTO_PAUSE_TEXT };

/** Details an input attaches to a tap; the trial keeps the input fields it names. */
export interface TapDetails {
  inputSource?: string;
  inputLatencyMs?: number;
  inputDeviceName?: string;
  inputConnectionInterrupted?: boolean;
}

// One judged beat: a tap matched to it, or a beat that passed without one. The
// training record stores these as they are.
export type { BeatTrial } from "../shell/records";

export interface MissedBeat {
  index: number;
  expectedAt: number;
  combo: number;
}

export interface EngineSettings {
  bpm: number;
  durationSeconds: number;
  startLevel: number;
  soundMode: string;
  musicVolume: number;
  finish: (trials: BeatTrial[], startedAt: string) => void;
  perfectOnlyCombo?: boolean;
  onHit?: (hit: Hit) => void;
  onMissedBeat?: (beat: MissedBeat) => void;
  onExtraTap?: (tap: { tapAt: number }) => void;
  silentBeat?: (index: number) => boolean;
}

/** What the engine publishes to the view. */
export interface EngineView {
  paused: boolean;
  pauseReason: string;
  leadIn: number;
  beat: number;
  remaining: number;
  elapsed: number;
  ballX: number;
  phase: number;
  position: number;
  trials: BeatTrial[];
  combo: number;
  hitCount: number;
  totalBeats: number;
  intervalMs: number;
  perfectWindow: number;
  unlimited: boolean;
}

export interface EngineDeps {
  createContext: () => AudioContext;
  now: () => number;
  requestFrame: (step: () => void) => number;
  cancelFrame: (id: number) => void;
  randomId: () => string;
  isoNow: () => string;
  musicLayersEnabled: () => boolean;
  /** Asks for the page to be loaded again in a new process, whose sound starts afresh; false when it cannot be. */
  restartForSound: () => Promise<boolean>;
}

/** Seconds from the start of a run to its count-in's first click, less the count-in. */
export const START_DELAY_SECONDS = 0.8;
/** Count-in beats before beat 0. */
export const LEAD_IN_BEATS = 3;
/** A timed run ends this long after its last beat (s). */
export const END_DELAY_SECONDS = 1.7;
/** An unlimited run keeps this many beats scheduled ahead. */
export const UNLIMITED_AHEAD_BEATS = 10;
/** Music layers are scheduled this far ahead (beats). */
export const LAYER_AHEAD_BEATS = 0.35;

/** The music-layer level of a combo. */
export function layerLevel(combo: number): number {
  if (combo >= 30) return 3;
  if (combo >= 16) return 2;
  if (combo >= 8) return 1;
  return 0;
}

/** Whether a run can be played at `bpm` (a finite number above 0). */
export function isPlayableTempo(bpm: number): boolean {
  return typeof bpm === "number" && Number.isFinite(bpm) && bpm > 0;
}

/** Number of beats of a timed run, or Infinity for an unlimited one. */
export function totalBeatsOf(durationSeconds: number, bpm: number): number {
  if (!(durationSeconds > 0)) return Infinity;
  return Math.max(1, Math.round((durationSeconds * bpm) / 60));
}

let pausedTotalMs = 0;

/** Total paused time (ms) of the current run; reset whenever an engine is created. */
export function totalPausedMs(): number {
  return pausedTotalMs;
}

function defaultDeps(): EngineDeps {
  return {
    createContext: () => new AudioContext({ latencyHint: "interactive" }),
    now: () => performance.now(),
    requestFrame: (step) => requestAnimationFrame(step),
    cancelFrame: (id) => cancelAnimationFrame(id),
    randomId: () => crypto.randomUUID(),
    isoNow: () => new Date().toISOString(),
    musicLayersEnabled: loadMusicLayersEnabled,
    restartForSound: () => restartForSound(),
  };
}

interface Run {
  context: AudioContext;
  live: boolean;
  /** Audio time of beat 0 (s). */
  beatZero: AudioSeconds;
  /** Beat interval (s). */
  interval: number;
  intervalMs: number;
  total: number;
  soundMode: string;
  musicVolume: number;
  layers: boolean;
  beatTimes: Map<number, AudioSeconds>;
  /** Scheduled beat indices in ascending order (scheduling only ever moves forward). */
  order: number[];
  nextUnscheduled: number;
  judged: Set<number>;
  /** Position in `order` before which every beat is judged or was checked for a miss. */
  missCursor: number;
  lastLayerBeat: number;
  sources: { node: ScheduledSource; until: number }[];
  /** Size of `sources` above which the sounds already played are dropped from it. */
  pruneAbove: number;
  frame: number | null;
  /** What each trial was judged from: its beat's audio time and, for a tap, the tap's page time. */
  judgedFrom: Map<string, { beatTime: AudioSeconds; tapAt?: number }>;
}

/** An event-like tap argument: a pointer or click event passed straight from a handler. */
function eventTimeStamp(value: unknown): number | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const stamp = (value as { timeStamp?: unknown }).timeStamp;
  return typeof stamp === "number" && Number.isFinite(stamp) && stamp > 0 ? stamp : undefined;
}

const SOURCE_PRUNE_THRESHOLD = 256;
const SOURCE_HOLD_SECONDS = 1.5;

export class BeatEngine {
  private settings: EngineSettings;
  private readonly deps: EngineDeps;
  private readonly listeners = new Set<() => void>();
  private view: EngineView;
  private prepared: AudioContext | null = null;
  private run: Run | null = null;
  private starting: symbol | null = null;
  private finished = false;
  private pauseStartedAt: number | null = null;
  /** Pauses asked for so far; a resume that sees this change while it waits gives way. */
  private pauseRequests = 0;
  private resumesInFlight = 0;
  private startedAt: string;
  private readonly clockWatch = new AudioClockWatch();
  /** The last start found no sound output: a resume tries the start again. */
  private waitingForOutput = false;

  constructor(settings: EngineSettings, deps: Partial<EngineDeps> = {}) {
    this.settings = settings;
    this.deps = { ...defaultDeps(), ...deps };
    pausedTotalMs = 0;
    this.startedAt = this.deps.isoNow();
    this.view = this.idleView(settings);
  }

  // ---- view -------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getView = (): EngineView => this.view;

  private publish(change: Partial<EngineView>): void {
    this.view = { ...this.view, ...change };
    for (const listener of this.listeners) listener();
  }

  private idleView(settings: EngineSettings): EngineView {
    const total = totalBeatsOf(settings.durationSeconds, settings.bpm);
    return {
      paused: false,
      pauseReason: "",
      leadIn: 0,
      beat: 0,
      remaining: settings.durationSeconds,
      elapsed: 0,
      ballX: ballPosition(0),
      phase: 0,
      position: 0,
      trials: [],
      combo: 0,
      hitCount: 0,
      totalBeats: total,
      intervalMs: 60000 / settings.bpm,
      perfectWindow: perfectWindowMs(settings.startLevel),
      unlimited: total === Infinity,
    };
  }

  /** Takes the caller's latest settings; callbacks and the level are read when used. */
  update(settings: EngineSettings): void {
    this.settings = settings;
  }

  // ---- lifecycle ----------------------------------------------------------------------

  /** During the caller's countdown: create the run's audio context in advance. */
  prepare(): void {
    // After a lost sound output a new context waits until the output answers (see start).
    if (this.prepared || this.run || outputLost()) return;
    try {
      this.prepared = this.deps.createContext();
    } catch {
      this.prepared = null;
    }
  }

  /** Starts a run with the current settings, tearing down any earlier one first. */
  async start(): Promise<void> {
    this.stopRun();
    // A tempo that is not a finite positive number has no beat times: no run starts.
    if (!isPlayableTempo(this.settings.bpm)) return;
    let context = this.prepared;
    this.prepared = null;
    const token = Symbol("start");
    this.starting = token;
    const superseded = () => this.starting !== token;
    if (!context) {
      // After a lost sound output, no context is made before the shell finds it answering.
      const answers = !outputLost() || (await soundOutputAnswers());
      if (superseded()) return;
      if (!answers) {
        this.starting = null;
        this.waitingForOutput = true;
        if (!this.view.paused) this.pauseStartedAt = this.deps.now();
        this.publish({ paused: true, pauseReason: NO_OUTPUT_TEXT });
        return;
      }
      try {
        context = this.deps.createContext();
      } catch {
        this.starting = null;
        return;
      }
    }
    this.waitingForOutput = false;
    const settings = this.settings;
    const total = totalBeatsOf(settings.durationSeconds, settings.bpm);
    this.finished = false;
    this.publish({
      ...this.idleView(settings),
      paused: this.view.paused,
      pauseReason: this.view.pauseReason,
    });

    const closeUnused = () => void context.close().catch(() => {});
    try {
      // After a lost output the web view may never answer a resume: its wait is bounded.
      if (!outputWasLost()) await context.resume();
      else if (!(await resumeBounded(context, browserResumeTimers()))) throw new Error("no sound output");
    } catch {
      const stale = superseded();
      if (!stale) this.starting = null;
      if (!outputWasLost()) return closeUnused();
      // The web view's sound died with a lost output: leave the context alone, and have the
      // page loaded again in a new process, whose sound starts afresh. Nothing of this run was
      // played yet; finished runs are kept.
      if (!stale) {
        this.waitingForOutput = true;
        if (!this.view.paused) this.pauseStartedAt = this.deps.now();
        this.publish({ paused: true, pauseReason: OUTPUT_RECONNECTING_TEXT });
        if (!(await this.deps.restartForSound()) && this.starting === null && !this.run) {
          this.publish({ pauseReason: OUTPUT_NEEDS_RESTART_TEXT });
        }
      }
      return;
    }
    if (!superseded() && this.view.paused) await context.suspend().catch(() => {});
    if (superseded() || this.finished) {
      if (!superseded()) this.starting = null;
      closeUnused();
      return;
    }
    this.starting = null;
    this.startedAt = this.deps.isoNow();

    const intervalMs = 60000 / settings.bpm;
    const interval = intervalMs / 1000;
    const run: Run = {
      context,
      live: true,
      beatZero: audioSeconds(context.currentTime + START_DELAY_SECONDS + LEAD_IN_BEATS * interval),
      interval,
      intervalMs,
      total,
      soundMode: settings.soundMode,
      musicVolume: settings.musicVolume,
      layers: this.deps.musicLayersEnabled(),
      beatTimes: new Map(),
      order: [],
      nextUnscheduled: 0,
      judged: new Set(),
      missCursor: 0,
      lastLayerBeat: -1,
      sources: [],
      pruneAbove: SOURCE_PRUNE_THRESHOLD,
      frame: null,
      judgedFrom: new Map(),
    };
    this.run = run;
    for (const time of leadInBeatTimes(run.beatZero, interval, LEAD_IN_BEATS)) {
      this.keep(run, scheduleBeatClick(context, run.soundMode, time, context.destination, run.musicVolume * leadInVolumeFactor), time);
    }
    const now = pageMs(this.deps.now());
    this.scheduleAhead(run, (audioTimeAt(context, now, now) - run.beatZero) / interval);
    run.frame = this.deps.requestFrame(() => this.step(run));
  }

  /** Tears the current run down: no more frames, every scheduled sound stopped, context closed. */
  stopRun(): void {
    this.starting = null;
    const run = this.run;
    if (!run) return;
    this.run = null;
    run.live = false;
    if (run.frame !== null) this.deps.cancelFrame(run.frame);
    run.frame = null;
    for (const { node } of run.sources) {
      try {
        node.stop();
      } catch {
        // Already stopped or never started.
      }
    }
    run.sources = [];
    // A context whose output stopped answering is closed once it answers again.
    if (isAbandoned(run.context)) release(run.context);
    else void run.context.close().catch(() => {});
  }

  /** The view goes away: tear the run down and close a context made during the countdown. */
  dispose(): void {
    this.stopRun();
    const prepared = this.prepared;
    this.prepared = null;
    if (prepared) void prepared.close().catch(() => {});
  }

  pause = (reason?: string): void => {
    if (this.finished) return;
    // While paused, only a pause that arrives during a resume still matters: it cancels
    // that resume (the pause itself never ended, so its start stays).
    if (this.view.paused && this.resumesInFlight === 0) return;
    this.pauseRequests += 1;
    if (!this.view.paused) this.pauseStartedAt = this.deps.now();
    this.publish({ paused: true, pauseReason: typeof reason === "string" ? reason : PAUSE_DEFAULT_TEXT });
    const context = this.run?.context;
    if (context && !isAbandoned(context)) this.suspendForPause(context);
  };

  /** The run's audio clock stood still: pause without a word to the sound output. */
  private outputLost(run: Run): void {
    if (!this.view.paused) this.pauseStartedAt = this.deps.now();
    this.pauseRequests += 1;
    this.publish({ paused: true, pauseReason: OUTPUT_LOST_TEXT });
    abandon(run.context, () => {
      // The output answers again (a server that was stopped went on): an ordinary pause now.
      if (this.run !== run || this.finished) void run.context.close().catch(() => {});
      else if (this.view.paused) this.suspendForPause(run.context);
    });
  }

  private suspendForPause(context: AudioContext): void {
    context.suspend().catch(() => {
      if (this.view.paused && this.run?.context === context) this.publish({ pauseReason: PAUSE_SUSPEND_FAILED_TEXT });
    });
  }

  resume = async (): Promise<void> => {
    if (this.waitingForOutput && !this.run && !this.finished) return this.start();
    const run = this.run;
    if (!run || this.finished) return;
    if (isAbandoned(run.context)) {
      this.publish({ pauseReason: OUTPUT_NOT_BACK_TEXT });
      return;
    }
    const pausesBefore = this.pauseRequests;
    this.resumesInFlight += 1;
    let resumed = true;
    try {
      await run.context.resume();
    } catch {
      resumed = false;
    } finally {
      this.resumesInFlight -= 1;
    }
    if (this.pauseRequests !== pausesBefore) {
      // A pause came while the audio was resuming: it stands, and the audio stays stopped.
      if (resumed && this.run === run && run.context.state === "running") this.suspendForPause(run.context);
      return;
    }
    if (!resumed) {
      if (this.view.paused) this.publish({ pauseReason: RESUME_FAILED_TEXT });
      return;
    }
    if (!this.view.paused) return;
    this.closePause();
    this.publish({ paused: false, pauseReason: "" });
  };

  /** Adds an open pause to the total paused time. */
  private closePause(): void {
    if (this.pauseStartedAt === null) return;
    pausedTotalMs += Math.max(0, this.deps.now() - this.pauseStartedAt);
    this.pauseStartedAt = null;
  }

  finishNow = (): void => {
    if (this.finished) return;
    this.finished = true;
    // A run ended from the pause dialog: the open pause was no training time.
    if (this.view.paused) this.closePause();
    const run = this.run;
    if (run) {
      if (run.frame !== null) this.deps.cancelFrame(run.frame);
      run.frame = null;
      if (!isAbandoned(run.context)) void run.context.suspend().catch(() => {});
    }
    this.settings.finish(this.recorded(run), this.startedAt);
  };

  /**
   * The trials as the record keeps them: each beat whose own sound the shell heard is placed
   * where it was heard, and a tap on it is judged against that (an onset heard after the tap
   * counts too, the record being written after the run); the other beats stay where the
   * clock mapping placed them.
   */
  private recorded(run: Run | null): BeatTrial[] {
    if (!run) return this.view.trials;
    const halfMs = run.intervalMs / 2;
    const level = this.settings.startLevel;
    return this.view.trials.map((trial) => {
      const from = run.judgedFrom.get(trial.id);
      const heard = from === undefined ? undefined : heardBeatAt(run.context, from.beatTime);
      if (from === undefined || heard === undefined) return trial;
      if (from.tapAt === undefined) return { ...trial, expectedAtMs: Math.round(heard), tapAtMs: Math.round(heard + halfMs) };
      const error = Math.round(from.tapAt - heard);
      return {
        ...trial,
        expectedAtMs: Math.round(heard),
        timingErrorMs: error,
        reactionTimeMs: Math.abs(error),
        correct: Math.abs(error) <= correctWindowMs(level),
      };
    });
  }

  // ---- scheduling -----------------------------------------------------------------------

  private keep(run: Run, nodes: ScheduledSource[], time: number): void {
    if (nodes.length === 0) return;
    if (run.sources.length > run.pruneAbove) {
      const past = run.context.currentTime;
      run.sources = run.sources.filter((source) => source.until > past);
      // A timed run schedules all its beats at once, none of them played yet: sifting the
      // whole list again for every further sound would cost time quadratic in the run's length.
      run.pruneAbove = Math.max(SOURCE_PRUNE_THRESHOLD, 2 * run.sources.length);
    }
    for (const node of nodes) run.sources.push({ node, until: time + SOURCE_HOLD_SECONDS });
  }

  private scheduleBeat(run: Run, index: number): void {
    const time = audioSeconds(run.beatZero + index * run.interval);
    run.beatTimes.set(index, time);
    run.order.push(index);
    if (this.settings.silentBeat?.(index) === true) return;
    const at = outputCompensation(time);
    this.keep(run, scheduleBeatClick(run.context, run.soundMode, at, run.context.destination, run.musicVolume), at);
  }

  private scheduleAhead(run: Run, position: number): void {
    const last = run.total === Infinity ? Math.floor(position) + UNLIMITED_AHEAD_BEATS : run.total - 1;
    const first = Math.max(0, Math.floor(position) - 2, run.nextUnscheduled);
    for (let index = first; index <= last; index += 1) this.scheduleBeat(run, index);
    if (last + 1 > run.nextUnscheduled) run.nextUnscheduled = last + 1;
  }

  private scheduleLayers(run: Run, position: number): void {
    if (!run.layers) return;
    const base = Math.floor(position);
    const upTo = Math.min(Math.floor(position + LAYER_AHEAD_BEATS), run.total - 1);
    for (let index = Math.max(run.lastLayerBeat + 1, base + 1); index <= upTo; index += 1) {
      run.lastLayerBeat = index;
      const level = layerLevel(this.view.combo);
      if (level <= 0 || this.settings.silentBeat?.(index) === true) continue;
      const at = outputCompensation(audioSeconds(run.beatZero + index * run.interval));
      this.keep(run, scheduleMusicLayer(run.context, level, index, at, run.interval, run.musicVolume), at);
    }
  }

  // ---- frame loop ---------------------------------------------------------------------

  private step(run: Run): void {
    run.frame = null;
    if (!run.live || this.finished) return;
    if (this.view.paused || run.context.state !== "running") {
      this.clockWatch.restart();
      run.frame = this.deps.requestFrame(() => this.step(run));
      return;
    }
    if (this.clockWatch.stalled(run.context, this.deps.now())) {
      this.outputLost(run);
      run.frame = this.deps.requestFrame(() => this.step(run));
      return;
    }
    this.frame(run);
    if (run.live && !this.finished) run.frame = this.deps.requestFrame(() => this.step(run));
  }

  private frame(run: Run): void {
    const now = pageMs(this.deps.now());
    observeAudioClock(run.context, now);
    const heard = audioTimeAt(run.context, now, now);
    const position = (heard - run.beatZero) / run.interval;
    this.scheduleAhead(run, position);
    this.scheduleLayers(run, position);

    const timed = run.total !== Infinity;
    const change: Partial<EngineView> = {
      ballX: ballPosition(position),
      phase: beatFraction(position),
      position,
      leadIn: leadInNumber(position, LEAD_IN_BEATS),
      beat: Math.min(run.total, Math.max(0, Math.floor(position) + 1)),
      elapsed: Math.max(0, Math.floor(heard - run.beatZero)),
    };
    if (timed) {
      const end = run.beatZero + run.total * run.interval;
      change.remaining = Math.min(this.settings.durationSeconds, Math.max(0, Math.ceil(end - heard)));
    }

    const missed = this.collectMissed(run, heard, now);
    if (missed.length > 0) {
      change.combo = 0;
      change.trials = [...this.view.trials, ...missed.map((m) => m.trial)];
    }
    this.publish(change);
    for (const m of missed) this.settings.onMissedBeat?.({ index: m.index, expectedAt: m.expectedAt, combo: 0 });

    if (timed && heard >= run.beatZero + (run.total - 1) * run.interval + END_DELAY_SECONDS) {
      this.finished = true;
      this.settings.finish(this.recorded(run), this.startedAt);
    }
  }

  private collectMissed(run: Run, heard: AudioSeconds, now: PageMs) {
    const missed: { index: number; expectedAt: number; trial: BeatTrial }[] = [];
    const half = run.interval / 2;
    while (run.missCursor < run.order.length) {
      const index = run.order[run.missCursor]!;
      const time = run.beatTimes.get(index)!;
      if (!(heard > time + half)) break;
      run.missCursor += 1;
      if (run.judged.has(index)) continue;
      run.judged.add(index);
      const expectedAt = performanceTimeAt(run.context, time, now);
      const halfMs = Math.round(run.intervalMs / 2);
      const id = this.deps.randomId();
      run.judgedFrom.set(id, { beatTime: time });
      missed.push({
        index,
        expectedAt,
        trial: {
          id,
          expectedAtMs: Math.round(expectedAt),
          tapAtMs: Math.round(expectedAt + run.intervalMs / 2),
          timingErrorMs: halfMs,
          correct: false,
          reactionTimeMs: halfMs,
          answeredAt: this.deps.isoNow(),
          inputSource: "none",
        },
      });
    }
    return missed;
  }

  // ---- taps ---------------------------------------------------------------------------

  /** The unjudged scheduled beat nearest to audio time `heard`, within half an interval. */
  private nearestBeat(run: Run, heard: number): number | undefined {
    const limitMs = run.intervalMs / 2;
    const distanceMs = (index: number) => Math.abs(heard - run.beatTimes.get(index)!) * 1000;
    let low = 0;
    let high = run.order.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (run.beatTimes.get(run.order[mid]!)! < heard) low = mid + 1;
      else high = mid;
    }
    let left: number | undefined;
    for (let i = low - 1; i >= 0 && distanceMs(run.order[i]!) <= limitMs; i -= 1) {
      if (!run.judged.has(run.order[i]!)) {
        left = run.order[i];
        break;
      }
    }
    let right: number | undefined;
    for (let i = low; i < run.order.length && distanceMs(run.order[i]!) <= limitMs; i += 1) {
      if (!run.judged.has(run.order[i]!)) {
        right = run.order[i];
        break;
      }
    }
    if (left === undefined) return right;
    if (right === undefined) return left;
    return distanceMs(left) <= distanceMs(right) ? left : right;
  }

  /**
   * Judges one tap. `time` is a performance-clock time (ms) already compensated by the
   * input; an input event (pointer down on the stage) is placed at its own time stamp;
   * anything else is a screen tap now.
   */
  tap = (time?: unknown, details?: TapDetails): Hit | undefined => {
    const run = this.run;
    if (!run || !run.live || this.view.paused || this.finished) return undefined;
    if (run.context.state !== "running" || run.order.length === 0) return undefined;

    const now = pageMs(this.deps.now());
    const numeric = typeof time === "number" && Number.isFinite(time);
    let tapAt: PageMs;
    if (numeric) tapAt = pageMs(time);
    else {
      const stamped = eventTimeStamp(time) !== undefined;
      tapAt = pageMs(compensateTapTime(stamped ? eventTimeToPerformanceMs(time, { now }) : now, "screen"));
    }
    const heard = audioTimeAt(run.context, tapAt, now);
    if (beforeLeadInHalf((heard - run.beatZero) / run.interval)) return undefined;

    const index = this.nearestBeat(run, heard);
    if (index === undefined) {
      this.publish({ combo: 0 });
      this.settings.onExtraTap?.({ tapAt });
      return undefined;
    }
    run.judged.add(index);
    const beatTime = run.beatTimes.get(index)!;
    const error = Math.round((heard - beatTime) * 1000);
    const level = this.settings.startLevel;
    const kind = judgeTiming(error, perfectWindowMs(level));
    const hitCount = this.view.hitCount + (isHit(kind) ? 1 : 0);
    const correct = Math.abs(error) <= correctWindowMs(level);
    // The combo is a run of taps the record keeps as correct, so what the games show as a
    // streak is the result's longest run; outside the level's correct window a tap breaks it.
    const combo = correct && countsForCombo(kind, this.settings.perfectOnlyCombo ?? false) ? this.view.combo + 1 : 0;
    const expectedAt = performanceTimeAt(run.context, beatTime, now);
    const hit: Hit = { kind, error, absError: Math.abs(error), index, combo, tapAt, expectedAt };

    const trial: BeatTrial = {
      id: this.deps.randomId(),
      expectedAtMs: Math.round(expectedAt),
      tapAtMs: Math.round(tapAt),
      timingErrorMs: error,
      correct,
      reactionTimeMs: Math.abs(error),
      answeredAt: this.deps.isoNow(),
      inputSource: typeof details?.inputSource === "string" ? details.inputSource : numeric ? "keyboard" : "screen",
    };
    if (details?.inputLatencyMs !== undefined) trial.inputLatencyMs = details.inputLatencyMs;
    if (details?.inputDeviceName !== undefined) trial.inputDeviceName = details.inputDeviceName;
    if (details?.inputConnectionInterrupted !== undefined) {
      trial.inputConnectionInterrupted = details.inputConnectionInterrupted;
    }
    run.judgedFrom.set(trial.id, { beatTime, tapAt });
    this.publish({ combo, hitCount, trials: [...this.view.trials, trial] });
    this.settings.onHit?.(hit);
    return hit;
  };

  // ---- read-only access for tools and tests ---------------------------------------------

  /** The running run's audio clock: context, audio time of beat 0 and interval (s). */
  runClock(): { context: AudioContext; beatZero: number; interval: number } | null {
    const run = this.run;
    return run ? { context: run.context, beatZero: run.beatZero, interval: run.interval } : null;
  }

  /** Audio times of the scheduled beats, by beat index. */
  beatTimes(): ReadonlyMap<number, number> {
    return this.run?.beatTimes ?? new Map();
  }
}

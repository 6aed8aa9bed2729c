// The run of one drive round on the screen: countdown, run clock, pause and stall handling,
// clicks on the audio clock, effect sounds, feedback messages and the finish. It owns no
// view: it publishes plain view state and the latest snapshot for the screen to draw.
import { leadInBeatTimes, leadInNumber, leadInVolumeFactor, observeAudioClock } from "../../rhythm/clock";
import { isRapid, normalizeDriveConfig, saveDriveSettings, type DriveConfig } from "./config";
import { driveLevel, roadDistance } from "./road";
import { DriveSession, type DriveSessionDeps, type DriveSnapshot, type DriveInputSource, type Hand, type SensorDetails } from "./session";
import { CLICK_GAIN, playEffect, scheduleClick } from "./sounds";
import { driveStats, type DriveTrial } from "./stats";
import { COIN_MESSAGE, RESPONSE_MESSAGES, WAIT_RAPID, WAIT_SIGNAL, coinStreakMessage, crashMessage } from "./texts";
import { pageMs } from "../../wexel/clocks";
import { closeWhenAnswering } from "../../rhythm/audioStall";

export interface DriveSummary {
  elapsedMs: number;
  totalTaps: number;
  distance: number;
  endReason: string;
  maxLevel: number;
}

export type DriveFinishHandler = (trials: DriveTrial[], startedAt: string, config: DriveConfig, summary: DriveSummary) => void;

export interface DriveView {
  running: boolean;
  paused: boolean;
  /** 3, 2, 1 during the countdown; 0 once the run is live. */
  countdown: number;
  snapshot: DriveSnapshot | null;
  message: string;
  crashFlash: number;
  finished: boolean;
}

export interface DriveRunDeps {
  now: () => number;
  wallNow: () => number;
  createContext: () => AudioContext;
  requestFrame: (step: () => void) => number;
  cancelFrame: (id: number) => void;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  session?: DriveSessionDeps;
}

export const browserRunDeps = (): DriveRunDeps => ({
  now: () => performance.now(),
  wallNow: () => Date.now(),
  createContext: () => new AudioContext({ latencyHint: "interactive" }),
  requestFrame: (step) => requestAnimationFrame(step),
  cancelFrame: (id) => cancelAnimationFrame(id),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
});

export const MESSAGE_MS = 900;
const CLICK_AHEAD_MS = 120;

interface Click {
  at: number;
  leadIn?: number;
}

export class DriveRun {
  session: DriveSession | null = null;
  /** Run time (ms). */
  runMs = 0;
  private lastFrame = 0;
  private reported = 0;
  private finished = false;
  /** Countdown end on the performance clock; 0 once live. */
  private countdownEnd = 0;
  private nextBeat = 0;
  private readonly clicks = new Map<OscillatorNode, Click>();
  private readonly leadIns = new Set<number>();
  private context: AudioContext | null = null;
  private frameId: number | null = null;
  private messageTimer: unknown = null;
  private lastPublish = -Infinity;
  private startedAt = "";
  private view: DriveView = { running: false, paused: false, countdown: 0, snapshot: null, message: "", crashFlash: 0, finished: false };

  constructor(
    private readonly deps: DriveRunDeps,
    private readonly onView: (view: DriveView) => void,
    private readonly onFinish: DriveFinishHandler,
  ) {}

  get state(): DriveView {
    return this.view;
  }

  /** Running, not paused, countdown over, not finished: taps count. */
  get live(): boolean {
    return this.view.running && !this.view.paused && this.countdownEnd === 0 && !this.finished;
  }

  get audioContext(): AudioContext | null {
    return this.context;
  }

  private get beatMs(): number {
    return 60000 / (this.session?.config.bpm ?? 60);
  }

  private update(change: Partial<DriveView>, force = true): void {
    this.view = { ...this.view, ...change };
    const now = this.deps.now();
    const every = this.session && isRapid(this.session.config) ? 15 : 30;
    if (force || now - this.lastPublish >= every) {
      this.lastPublish = now;
      this.onView(this.view);
    }
  }

  start(raw: unknown): void {
    const config = normalizeDriveConfig(raw);
    saveDriveSettings(config);
    this.stopClicks(true);
    this.session = new DriveSession(config, this.deps.session);
    this.runMs = 0;
    this.nextBeat = 0;
    this.reported = 0;
    this.finished = false;
    this.leadIns.clear();
    const now = this.deps.now();
    const length = config.task === "rhythm" ? 180000 / config.bpm + 300 : 3000;
    this.countdownEnd = now + length;
    this.lastFrame = now;
    this.startedAt = new Date(this.deps.wallNow() + length).toISOString();
    this.clearMessageTimer();
    this.update({ running: true, paused: false, countdown: 3, snapshot: null, message: "", finished: false });
    this.startAudio();
    this.loop();
  }

  /** Creates the audio context when there is none (or it was closed) and resumes it; failures are ignored. */
  private startAudio(): void {
    if (this.context?.state === "closed") this.context = null;
    if (!this.context) {
      try {
        this.context = this.deps.createContext();
      } catch {
        this.context = null;
        return;
      }
    }
    try {
      void this.context.resume().catch(() => undefined);
    } catch {
      // A context that cannot resume leaves the round silent.
    }
  }

  private loop(): void {
    if (this.frameId !== null) return;
    const step = () => {
      this.frameId = null;
      if (!this.session || this.finished) return;
      this.frame();
      if (!this.finished) this.frameId = this.deps.requestFrame(step);
    };
    this.frameId = this.deps.requestFrame(step);
  }

  /** One display frame. */
  frame(): void {
    const session = this.session;
    if (!session || this.finished) return;
    const now = this.deps.now();
    if (this.context) observeAudioClock(this.context, pageMs(now));
    const dt = now - this.lastFrame;
    this.lastFrame = now;
    const config = session.config;
    const rhythm = config.task === "rhythm";

    if (this.view.paused) {
      if (this.countdownEnd > 0) this.countdownEnd += dt;
      return;
    }

    if (this.countdownEnd > 0 && now < this.countdownEnd) {
      let number: number;
      if (rhythm) {
        number = leadInNumber((now - this.countdownEnd) / this.beatMs) || 3;
        leadInBeatTimes(this.countdownEnd, this.beatMs).forEach((at, index) => {
          if (this.leadIns.has(index) || at < now - 10 || at > now + CLICK_AHEAD_MS) return;
          if (this.click(at, CLICK_GAIN * leadInVolumeFactor, now, index)) this.leadIns.add(index);
        });
        // The run's first clicks may fall within the look-ahead before the countdown ends.
        this.scheduleBeats(now, this.countdownEnd);
      } else {
        number = Math.ceil((this.countdownEnd - now) / 1000);
      }
      if (number !== this.view.countdown) this.update({ countdown: number });
      return;
    }

    if (this.countdownEnd > 0) {
      // First live frame: the run clock starts where the countdown ended.
      this.runMs = Math.max(0, Math.min(dt, now - this.countdownEnd));
      this.countdownEnd = 0;
      this.startedAt = new Date(this.deps.wallNow()).toISOString();
      this.update({ countdown: 0 });
    } else if (dt > (isRapid(config) ? 120 : 500)) {
      // A stalled frame (the window was hidden, say): pause rather than let targets pass unseen.
      this.setPaused(true);
      return;
    } else {
      this.runMs += dt;
    }

    if (rhythm) {
      this.nextBeat = Math.max(this.nextBeat, Math.ceil((this.runMs - 30) / this.beatMs));
      this.scheduleBeats(now, now - this.runMs);
    }

    const snapshot = session.advance(this.runMs);
    const fresh = session.trials.slice(this.reported);
    this.reported = session.trials.length;
    const change: Partial<DriveView> = { snapshot };
    if (fresh.length > 0) Object.assign(change, this.feedback(fresh));
    this.update(change, fresh.length > 0);
    if (session.endedAtMs !== undefined) this.finish();
  }

  private feedback(trials: DriveTrial[]): Partial<DriveView> {
    const session = this.session!;
    const rapid = isRapid(session.config);
    let message = this.view.message;
    let crashFlash = this.view.crashFlash;
    for (const trial of trials) {
      if (trial.collision === true) {
        crashFlash += 1;
        message = crashMessage(Math.max(0, 3 - session.collisions));
        playEffect(this.context, "crash");
      } else if (!trial.correct && session.config.task !== "free") {
        const kind = trial.responseKind;
        message =
          kind === "early"
            ? RESPONSE_MESSAGES.early
            : kind === "premature"
              ? RESPONSE_MESSAGES.premature
              : kind === "miss"
                ? RESPONSE_MESSAGES.miss
                : kind === "late" && rapid
                  ? RESPONSE_MESSAGES.rapidLate
                  : RESPONSE_MESSAGES.other;
      } else if (trial.correct && trial.targetKind === "coin") {
        const streak = driveStats(session.trials.slice(0, session.trials.indexOf(trial) + 1)).streak;
        message = streak >= 3 ? coinStreakMessage(streak) : COIN_MESSAGE;
        playEffect(this.context, "coin");
      }
    }
    this.restartMessageTimer();
    return { message, crashFlash };
  }

  private restartMessageTimer(): void {
    this.clearMessageTimer();
    this.messageTimer = this.deps.setTimer(() => {
      this.messageTimer = null;
      this.update({ message: "" });
    }, MESSAGE_MS);
  }

  private clearMessageTimer(): void {
    if (this.messageTimer !== null) this.deps.clearTimer(this.messageTimer);
    this.messageTimer = null;
  }

  private say(message: string): void {
    this.clearMessageTimer();
    this.update({ message });
  }

  /** Clicks for the run's beats up to 120 ms ahead; `zero` is the performance time of run time 0. */
  private scheduleBeats(now: number, zero: number): void {
    if (this.context?.state !== "running") return;
    const beat = this.beatMs;
    while (zero + this.nextBeat * beat <= now + CLICK_AHEAD_MS) {
      this.click(zero + this.nextBeat * beat, CLICK_GAIN, now);
      this.nextBeat += 1;
    }
  }

  private click(at: number, gain: number, now: number, leadIn?: number): boolean {
    const context = this.context;
    if (!context || context.state !== "running") return false;
    try {
      const osc = scheduleClick(context, at, gain, now);
      this.clicks.set(osc, leadIn === undefined ? { at } : { at, leadIn });
      osc.addEventListener?.("ended", () => this.clicks.delete(osc));
      return true;
    } catch {
      return false;
    }
  }

  /** Stops every scheduled click; count-in clicks that had not sounded yet will be scheduled again. */
  private stopClicks(all = false): void {
    const now = this.deps.now();
    for (const [osc, click] of this.clicks) {
      try {
        osc.stop();
      } catch {
        // Already stopped.
      }
      if (!all && click.leadIn !== undefined && click.at > now) this.leadIns.delete(click.leadIn);
    }
    this.clicks.clear();
  }

  /** A tap at performance time `at` (default now), from `source` (by default a sensor's when details come with it, else the screen's). */
  tap(hand: Hand, details?: SensorDetails, at: number = this.deps.now(), source?: DriveInputSource): void {
    const session = this.session;
    if (!session || !this.live) return;
    const t = Math.max(0, this.runMs + at - this.lastFrame);
    const allowed = session.tap(hand, t, details, source);
    if (allowed === undefined) return;
    if (!allowed) this.say(isRapid(session.config) ? WAIT_RAPID : WAIT_SIGNAL);
    playEffect(this.context, "tap");
  }

  /** Shows a message (e.g. a device problem) for the usual time. */
  notify(message: string): void {
    this.update({ message });
    this.restartMessageTimer();
  }

  setPaused(paused: boolean): void {
    if (!this.session || this.finished || paused === this.view.paused) return;
    if (paused) {
      this.stopClicks();
      this.nextBeat = Math.ceil(this.runMs / this.beatMs);
    }
    this.update({ paused });
  }

  togglePause(): void {
    this.setPaused(!this.view.paused);
  }

  /** Ends the round (once) and hands it on. */
  finish(): void {
    const session = this.session;
    if (!session || this.finished) return;
    this.finished = true;
    this.stopLoop();
    this.stopClicks(true);
    const elapsedMs = session.endedAtMs ?? this.runMs;
    const summary: DriveSummary = {
      elapsedMs,
      totalTaps: session.totalTaps,
      distance: Math.round(roadDistance(session.config, elapsedMs) * 100),
      endReason: session.endReason ?? "stopped",
      maxLevel: driveLevel(session.config, elapsedMs),
    };
    this.update({ finished: true });
    this.onFinish(
      session.trials.map((trial) => ({ ...trial })),
      this.startedAt,
      { ...session.config },
      summary,
    );
  }

  private stopLoop(): void {
    if (this.frameId !== null) this.deps.cancelFrame(this.frameId);
    this.frameId = null;
  }

  /** Leaving the screen: the round counts as finished, timers stop, the audio context closes. */
  dispose(): void {
    this.finished = true;
    this.stopLoop();
    this.stopClicks(true);
    this.clearMessageTimer();
    const context = this.context;
    this.context = null;
    if (context) closeWhenAnswering(context);
  }
}

// One running assessment on its own audio context: the scheduled clicks, the frame loop with its
// interruption checks, the collected taps and the single ending.
import { audioTimeAt, leadInVolumeFactor, observeAudioClock, type ClockContext } from "../rhythm/clock";
import { scheduleBeatClick, type ScheduledSource } from "../rhythm/sounds";
import {
  ASSESSMENT_BEAT_MS,
  ASSESSMENT_BPM,
  ASSESSMENT_DURATION_SECONDS,
  ASSESSMENT_TARGET_COUNT,
  ASSESSMENT_TARGET_WINDOW_MS,
  ASSESSMENT_TOTAL_MS,
  expectedAssessmentBeats,
  type AssessmentInputMode,
  type AssessmentRawResult,
  type AssessmentTap,
  type AssessmentTransport,
} from "./scoring";
import { INTERRUPTIONS } from "./texts";
import { audioSeconds, pageMs } from "../wexel/clocks";
import { closeWhenAnswering } from "../rhythm/audioStall";

/** The count-in lasts this long before beat slot 0 (s). */
export const COUNT_IN_SECONDS = 3.2;
export const COUNT_IN_CLICKS = 3;
/** A longer gap between frames while running means the display stalled (ms). */
export const FRAME_STALL_MS = 1500;

export type RunPhase = "countdown" | "running";

/** The parts of an audio context a run uses. */
export interface RunAudioContext extends ClockContext {
  readonly state: string;
  close(): Promise<void>;
}

export interface WristSource {
  transport: AssessmentTransport;
  deviceId?: string;
  deviceName?: string;
}

export interface WristTapInfo {
  latencyMs?: number;
  deviceId?: string;
  deviceName?: string;
  transport?: AssessmentTransport;
  connectionInterrupted?: boolean;
}

export interface RunEnding {
  /** False when the run ended during the count-in: no record is made. */
  started: boolean;
  raw: AssessmentRawResult;
  reason?: string;
}

export interface RunDeps {
  now(): number;
  requestFrame(run: () => void): number;
  cancelFrame(id: number): void;
}

export interface RunView {
  phase(phase: RunPhase): void;
  countdown(number: number): void;
  progress(fraction: number): void;
  ended(ending: RunEnding): void;
}

export function browserRunDeps(): RunDeps {
  return {
    now: () => performance.now(),
    requestFrame: (run) => requestAnimationFrame(() => run()),
    cancelFrame: (id) => cancelAnimationFrame(id),
  };
}

/** Schedules the 54 clicks and the three count-in clicks; gives every sound node. */
export function scheduleAssessmentClicks(
  context: BaseAudioContext,
  start: number,
  soundMode: string,
  volume: number,
): ScheduledSource[] {
  const beats = expectedAssessmentBeats();
  const sources: ScheduledSource[] = [];
  for (const at of beats) sources.push(...scheduleBeatClick(context, soundMode, audioSeconds(start + at / 1000), context.destination, volume));
  const first = start + (beats[0] as number) / 1000;
  for (let n = COUNT_IN_CLICKS; n >= 1; n -= 1) {
    const time = first - (n * ASSESSMENT_BEAT_MS) / 1000;
    sources.push(...scheduleBeatClick(context, soundMode, audioSeconds(time), context.destination, volume * leadInVolumeFactor));
  }
  return sources;
}

export class AssessmentRun {
  phase: RunPhase = "countdown";
  readonly taps: AssessmentTap[] = [];
  private finished = false;
  private frameId: number | null = null;
  private lastFrame: number | null = null;
  private stopped = false;

  constructor(
    private readonly context: RunAudioContext,
    /** Audio-clock seconds of the start of beat slot 0. */
    readonly start: number,
    /** Epoch ms of the start of beat slot 0. */
    readonly wallStart: number,
    private readonly sources: ScheduledSource[],
    private readonly inputMode: AssessmentInputMode,
    private readonly wrist: WristSource | null,
    private readonly view: RunView,
    private readonly deps: RunDeps,
  ) {}

  get isFinished(): boolean {
    return this.finished;
  }

  /** Ms since the start of beat slot 0 of a page-clock time. */
  positionOf(time: number): number {
    return (audioTimeAt(this.context, pageMs(time), pageMs(this.deps.now())) - this.start) * 1000;
  }

  begin(): void {
    this.view.phase("countdown");
    this.frameId = this.deps.requestFrame(() => this.frame());
  }

  private frame(): void {
    this.frameId = null;
    if (this.finished) return;
    const now = this.deps.now();
    observeAudioClock(this.context, pageMs(now));
    const elapsed = this.positionOf(now);
    const gap = this.lastFrame === null ? 0 : now - this.lastFrame;
    this.lastFrame = now;
    if (this.context.state !== "running") return this.interrupt(INTERRUPTIONS.audioStopped);
    if (this.phase === "running" && gap > FRAME_STALL_MS) return this.interrupt(INTERRUPTIONS.frameStall);
    if (elapsed >= ASSESSMENT_TOTAL_MS) return this.end("completed");
    if (elapsed < 0) this.view.countdown(Math.min(3, Math.max(1, Math.ceil(-elapsed / 1000))));
    else {
      if (this.phase !== "running") {
        this.phase = "running";
        this.view.phase("running");
      }
      this.view.progress(elapsed / ASSESSMENT_TOTAL_MS);
    }
    this.frameId = this.deps.requestFrame(() => this.frame());
  }

  /** A tap at page-clock time `time` (ms). Only taps inside the running 60 s count. */
  tap(source: AssessmentInputMode, time: number, wrist?: WristTapInfo): void {
    if (this.finished || this.phase !== "running") return;
    const at = this.positionOf(time);
    if (!Number.isFinite(at) || at < 0 || at >= ASSESSMENT_TOTAL_MS) return;
    const tap: AssessmentTap = { atMs: at, source };
    if (wrist) {
      if (wrist.latencyMs !== undefined) tap.latencyMs = wrist.latencyMs;
      if (wrist.deviceId !== undefined) tap.deviceId = wrist.deviceId;
      if (wrist.deviceName !== undefined) tap.deviceName = wrist.deviceName;
      if (wrist.transport !== undefined) tap.transport = wrist.transport;
      if (wrist.connectionInterrupted !== undefined) tap.connectionInterrupted = wrist.connectionInterrupted;
    }
    this.taps.push(tap);
  }

  interrupt(reason: string): void {
    this.end("interrupted", reason);
  }

  end(status: "completed" | "interrupted", reason?: string): void {
    if (this.finished) return;
    this.finished = true;
    const measured = this.positionOf(this.deps.now());
    const elapsed = Math.min(ASSESSMENT_TOTAL_MS, Math.max(0, Number.isFinite(measured) ? measured : 0));
    const started = this.phase === "running" || elapsed > 0;
    const raw: AssessmentRawResult = {
      bpm: ASSESSMENT_BPM,
      durationSeconds: ASSESSMENT_DURATION_SECONDS,
      targetWindowMs: ASSESSMENT_TARGET_WINDOW_MS,
      targetCount: ASSESSMENT_TARGET_COUNT,
      elapsedMs: status === "completed" ? ASSESSMENT_TOTAL_MS : elapsed,
      status,
      inputMode: this.inputMode,
      ...(this.inputMode === "wrist" && this.wrist
        ? {
            inputTransport: this.wrist.transport,
            ...(this.wrist.deviceId ? { inputDeviceId: this.wrist.deviceId } : {}),
            ...(this.wrist.deviceName ? { inputDeviceName: this.wrist.deviceName } : {}),
          }
        : {}),
      taps: this.taps.map((tap) => ({ ...tap })),
      expectedAtMs: expectedAssessmentBeats(),
      ...(reason ? { interruptionReason: reason } : {}),
    };
    this.stop();
    this.view.ended({ started, raw, ...(reason ? { reason } : {}) });
  }

  /** Stops the frame loop and every sound and closes the context; no ending is reported. */
  stop(): void {
    this.finished = true;
    if (this.stopped) return;
    this.stopped = true;
    if (this.frameId !== null) this.deps.cancelFrame(this.frameId);
    this.frameId = null;
    for (const source of this.sources) {
      try {
        source.stop();
      } catch {
        // a node that already ended
      }
    }
    closeWhenAnswering(this.context);
  }
}

// A sound output that stops answering: the sound server ended, was stopped, or lost its
// device while a run played. The web view's audio context then keeps saying "running" while
// its clock stands still, and asking it anything that reaches the sound server (suspend,
// resume, close, or making a new context) can hold the page's only thread inside the web
// view's audio code until the server answers again, for minutes or for good.
//
// So a run watches its audio clock: a clock that does not move for `STALL_MS` while the
// page's clock does is a lost sound output. Its context is then left alone (`abandon`): no
// call of the page reaches it again until its clock moves by itself (a stopped server that
// went on), and only then is it closed. Until the shell says that the sound server answers
// again (`soundOutputAnswers`), no new context is made.
import { invoke, isInsideShell } from "../wexel/core";

/** How long (ms of the page's clock) an audio clock may stand still while it says it runs. */
export const STALL_MS = 1200;
/** How often (ms) contexts left alone are looked at, to close the ones whose clock moves again. */
export const ABANDONED_CHECK_MS = 1000;
/** The shell's command that names the default sound output; it answers none when no server answers in time. */
export const OUTPUT_NAME_COMMAND = "default_audio_output_name";
/** The shell's command that loads the page again in a new process, whose sound starts afresh. */
export const RESTART_FOR_SOUND_COMMAND = "restart_page_for_sound";
/** Why the shell loaded the page again when the page asked it to for its sound. */
export const SOUND_RESTART_REASON = "soundOutput";

/** The parts of an audio context the watch reads: nothing here reaches the sound server. */
export interface WatchedContext {
  readonly currentTime: number;
  readonly state: string;
}

/**
 * One run's watch over its audio clock. `check` is called on every frame in which the run
 * expects its clock to move; `restart` after a pause, during which it stood still by intent.
 */
export class AudioClockWatch {
  private lastTime = Number.NaN;
  private movedAt = Number.NaN;

  /** The clock is expected to move from `now` on. */
  restart(): void {
    this.lastTime = Number.NaN;
    this.movedAt = Number.NaN;
  }

  /** True when the context's clock has stood still for `STALL_MS` of page time up to `now`. */
  stalled(context: WatchedContext, now: number): boolean {
    const time = context.currentTime;
    if (Number.isNaN(this.movedAt) || !(time === this.lastTime)) {
      this.lastTime = time;
      this.movedAt = now;
      return false;
    }
    return now - this.movedAt >= STALL_MS;
  }
}

interface Abandoned {
  context: WatchedContext & { close?: () => Promise<void> };
  time: number;
  onMoved?: () => void;
  /** Given to `closeWhenAnswering`: closed once its clock moves while no sound output is known lost. */
  closing?: boolean;
  /** Set while such a context has not yet been found stalled: page time it was given. */
  closingSince?: number;
}

const abandoned: Abandoned[] = [];
let checking: ReturnType<typeof setInterval> | null = null;
let outputSuspect = false;
let lostOnce = false;

function checkAbandoned(): void {
  const now = Date.now();
  for (let i = abandoned.length - 1; i >= 0; i -= 1) {
    const entry = abandoned[i]!;
    if (entry.context.currentTime === entry.time) {
      if (entry.closingSince !== undefined && now - entry.closingSince >= STALL_MS) {
        // A context that says it runs yet whose clock stood still: its sound output is lost.
        entry.closingSince = undefined;
        outputSuspect = true;
        lostOnce = true;
      }
      continue;
    }
    if (entry.closing && outputSuspect) {
      // A stopped server lets a clock run on for a while: only the shell can say it answers.
      entry.time = entry.context.currentTime;
      askAgain();
      continue;
    }
    // The clock moves again: the server answers, so the context can be spoken to.
    abandoned.splice(i, 1);
    if (entry.onMoved) entry.onMoved();
    else void entry.context.close?.().catch(() => {});
  }
  if (abandoned.length === 0 && checking !== null) {
    clearInterval(checking);
    checking = null;
  }
}

let asking = false;
function askAgain(): void {
  if (asking) return;
  asking = true;
  void askSoundOutput().then((answers) => {
    asking = false;
    if (answers) outputSuspect = false;
  });
}

/**
 * Leaves a context whose sound output stopped answering alone. When its clock moves again,
 * `onMoved` is called (the owner may speak to it again), or, without one, it is closed.
 */
export function abandon(context: BaseAudioContext, onMoved?: () => void): void {
  outputSuspect = true;
  lostOnce = true;
  const known = abandoned.find((entry) => entry.context === context);
  if (known) {
    known.onMoved = onMoved;
    return;
  }
  abandoned.push({ context, time: context.currentTime, onMoved });
  if (checking === null) checking = setInterval(checkAbandoned, ABANDONED_CHECK_MS);
}

/**
 * Closes a context that its owner is done with, without the page ever waiting on a sound
 * output that stopped answering. A running context is closed once its clock is seen moving
 * (within about `ABANDONED_CHECK_MS`) while no sound output is known lost; one whose clock
 * stands still is left alone as by `abandon`. While an output is known lost, the context is
 * closed only after the shell names a sound output again. A suspended context is closed at
 * once, unless a sound output was lost since the page loaded.
 */
export function closeWhenAnswering(context: WatchedContext & { close(): Promise<void> }): void {
  if (context.state === "closed" || isAbandoned(context)) return;
  if (context.state !== "running" && !lostOnce) {
    void context.close().catch(() => {});
    return;
  }
  abandoned.push({ context, time: context.currentTime, closing: true, closingSince: Date.now() });
  if (checking === null) checking = setInterval(checkAbandoned, ABANDONED_CHECK_MS);
}

/** The owner lets go of an abandoned context: it is closed once its clock moves again. */
export function release(context: BaseAudioContext): void {
  const known = abandoned.find((entry) => entry.context === context);
  if (known) known.onMoved = undefined;
}

/** Whether a sound output was lost and has not been found answering since. */
export function outputLost(): boolean {
  return outputSuspect;
}

/**
 * Whether a sound output was lost since the page loaded. The web view may then be unable to
 * start any new context (its sound connection died with the server), and a context that failed
 * to start is left alone rather than closed, which could wait on the sound server.
 */
export function outputWasLost(): boolean {
  return lostOnce;
}

/** Whether the context was left alone and has not moved since. */
export function isAbandoned(context: WatchedContext): boolean {
  return abandoned.some((entry) => entry.context === context);
}

const askOutputName = () => invoke<unknown>(OUTPUT_NAME_COMMAND);

/**
 * Whether a new audio context may be made without the page waiting on the sound server:
 * at once while no output was lost; after a loss, when the shell (which asks the server on a
 * thread of its own, for a bounded time) names a sound output. Outside the shell nobody can
 * ask the server: true.
 */
export async function soundOutputAnswers(ask: () => Promise<unknown> = askOutputName): Promise<boolean> {
  if (!outputSuspect) return true;
  return askSoundOutput(ask);
}

/**
 * Asks the shell, whatever the page saw before, whether the sound server answers and names an
 * output: a context made while the server is stopped holds the page inside the web view's
 * audio code until the server goes on. Outside the shell: true.
 */
export async function askSoundOutput(ask: () => Promise<unknown> = askOutputName): Promise<boolean> {
  if (!isInsideShell()) return true;
  try {
    const name = await ask();
    if (typeof name !== "string" || name === "") return false;
  } catch {
    return false;
  }
  outputSuspect = false;
  return true;
}

/**
 * The sound output answers again, yet this page cannot open it: the web view's sound
 * connection ended with the server and is not made again in the same process. Asks the shell
 * to load the page again in a new process (the page then starts as after a crash, with every
 * finished run kept). False when nobody can do that (outside the shell, or the shell refused).
 */
export async function restartForSound(ask: () => Promise<unknown> = () => invoke<unknown>(RESTART_FOR_SOUND_COMMAND)): Promise<boolean> {
  if (!isInsideShell()) return false;
  try {
    await ask();
    return true;
  } catch {
    return false;
  }
}

/** For tests: forget every abandoned context and the lost output. */
export function resetAudioStall(): void {
  abandoned.length = 0;
  if (checking !== null) clearInterval(checking);
  checking = null;
  outputSuspect = false;
  lostOnce = false;
  asking = false;
}

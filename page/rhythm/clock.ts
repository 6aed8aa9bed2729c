// Clocks of a beat run: the audio clock (seconds on a Web Audio context) and the page's
// performance clock (ms), and the lead-in and ball helpers shared by every beat game.
//
// Web views differ in which latency figures they report (some have no `outputLatency`,
// some no output timestamp): every figure that is missing or not finite counts as 0, so
// none of these clocks ever turns into NaN.

/** The parts of an audio context that the clock functions read. */
export interface ClockContext {
  readonly currentTime: number;
  readonly baseLatency?: number;
  readonly outputLatency?: number;
  getOutputTimestamp?: () => AudioTimestamp;
}

export interface OutputTimestamp {
  contextTime: number;
  performanceTime: number;
}

function finiteOrZero(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function performanceNow(): number {
  return performance.now();
}

/** The context's base latency plus its output latency, in seconds. */
export function outputLatencySeconds(context: ClockContext): number {
  return finiteOrZero(context.baseLatency) + finiteOrZero(context.outputLatency);
}

/** The context's output timestamp when it is usable, else undefined. */
export function outputTimestamp(context: ClockContext): OutputTimestamp | undefined {
  if (typeof context.getOutputTimestamp !== "function") return undefined;
  try {
    const stamp = context.getOutputTimestamp();
    const contextTime = stamp?.contextTime;
    const performanceTime = stamp?.performanceTime;
    if (
      typeof contextTime === "number" &&
      Number.isFinite(contextTime) &&
      typeof performanceTime === "number" &&
      Number.isFinite(performanceTime) &&
      performanceTime > 0
    ) {
      return { contextTime, performanceTime };
    }
  } catch {
    // An output timestamp that cannot be read is treated as absent.
  }
  return undefined;
}

/** An output timestamp older than this (ms) is not used. */
export const STAMP_MAX_AGE_MS = 250;

/**
 * The context's output timestamp when it is plausible at performance time `now` (ms):
 * taken at most 250 ms ago and not ahead of the context's current time. Some web views
 * report a performance time that runs ahead of the page clock; such a stamp is ignored.
 */
export function plausibleOutputTimestamp(context: ClockContext, now: number): OutputTimestamp | undefined {
  const stamp = outputTimestamp(context);
  if (!stamp) return undefined;
  const age = now - stamp.performanceTime;
  const current = finiteOrZero(context.currentTime);
  if (age >= 0 && age < STAMP_MAX_AGE_MS && stamp.contextTime <= current) return stamp;
  return undefined;
}

/** The context time (s) that is being heard now, without an output timestamp. */
function heardContextTime(context: ClockContext): number {
  return finiteOrZero(context.currentTime) - outputLatencySeconds(context);
}

/** The audio time (s) heard at performance time `at` (ms); `now` is the current performance time. */
export function audioTimeAt(context: ClockContext, at: number, now: number = performanceNow()): number {
  const stamp = plausibleOutputTimestamp(context, now);
  if (stamp) return stamp.contextTime + (at - stamp.performanceTime) / 1000;
  return heardContextTime(context) + (at - now) / 1000;
}

/** The performance time (ms) at which audio time `time` (s) is heard. */
export function performanceTimeAt(context: ClockContext, time: number, now: number = performanceNow()): number {
  const stamp = plausibleOutputTimestamp(context, now);
  if (stamp) return stamp.performanceTime + (time - stamp.contextTime) * 1000;
  return now + (time - heardContextTime(context)) * 1000;
}

/** The count-in click times before `start`, earliest first. */
export function leadInBeatTimes(start: number, interval: number, count = 3): number[] {
  const times: number[] = [];
  for (let i = count; i >= 1; i -= 1) times.push(start - i * interval);
  return times;
}

/** The count-in number shown at a beat position (3, 2, 1), or 0 outside the count-in. */
export function leadInNumber(position: number, beats = 3): number {
  if (!Number.isFinite(position) || position < -beats || position >= 0) return 0;
  return Math.ceil(-position);
}

/** Whether a position lies more than half a beat before beat 0. */
export function beforeLeadInHalf(position: number): boolean {
  return position < -0.5;
}

/** Count-in clicks play at the music volume times this factor. */
export const leadInVolumeFactor = 0.7;

/** The fractional part of a position, in [0, 1) also for negative positions. */
export function beatFraction(position: number): number {
  const fraction = position - Math.floor(position);
  return fraction >= 1 ? 0 : fraction;
}

/** The beat ball's horizontal position in per cent: 50 on every beat, sweeping right. */
export function ballPosition(position: number): number {
  return (50 + beatFraction(position) * 100) % 100;
}

/** Output compensation of scheduled sounds, in ms. */
export const OUTPUT_COMPENSATION_MS = 0;

/** A sound's scheduled audio time (s) for a beat time (s). */
export function outputCompensation(time: number): number {
  return time - OUTPUT_COMPENSATION_MS / 1000;
}

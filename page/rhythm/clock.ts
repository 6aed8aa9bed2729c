// Clocks of a beat run: the audio clock (seconds on a Web Audio context) and the page's
// performance clock (ms), and the lead-in and ball helpers shared by every beat game.
//
// One mapping between the two clocks places both the beats and the taps. A web view's
// `currentTime` moves in steps, when its audio thread renders the next blocks: read at any
// one moment it can lag the audio being played (no block rendered for a while) or lead it
// (several blocks rendered at once to refill the output buffer) by tens of milliseconds, and
// read in an input handler it is further off still. The mapping therefore takes the middle
// offset between the two clocks over the last two seconds of readings taken in display
// frames (`observeAudioClock`), which holds within a millisecond or two from beat to beat; a
// pause, during which the audio clock stands still, starts the readings afresh. A reading is
// taken through the context's output timestamp where the web view reports a plausible one,
// and from its current time less its latency otherwise.
//
// Web views differ in which latency figures they report (some have no `outputLatency`,
// some no output timestamp): a figure that is missing or not finite counts as 0, and a
// missing output latency is taken from the sound server when the application has asked it
// (`setFallbackOutputLatencyMs`), so none of these clocks ever turns into NaN.

/** The parts of an audio context that the clock functions read. */
export interface ClockContext {
  readonly currentTime: number;
  readonly baseLatency?: number;
  readonly outputLatency?: number;
  readonly state?: string;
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

let fallbackOutputLatencySeconds = 0;

/**
 * The sound server's output latency (ms), used for contexts that report no output latency of
 * their own (0, or not a number). Values outside [0, 600) count as 0.
 */
export function setFallbackOutputLatencyMs(ms: number): void {
  fallbackOutputLatencySeconds = Number.isFinite(ms) && ms >= 0 && ms < 600 ? ms / 1000 : 0;
}

/** The context's base latency plus its output latency, in seconds. */
export function outputLatencySeconds(context: ClockContext): number {
  const reported = finiteOrZero(context.outputLatency);
  return finiteOrZero(context.baseLatency) + (reported > 0 ? reported : fallbackOutputLatencySeconds);
}

/** How long readings of a context's clock count for its mapping (ms). */
export const CLOCK_READING_SPAN_MS = 2000;
const MAX_READINGS = 512;

interface ClockReading {
  at: number;
  offsetMs: number;
}

const readingsOf = new WeakMap<object, ClockReading[]>();

/**
 * The audio time heard at page time `now` less `now` (ms), as the context tells it at this
 * moment: through a plausible output timestamp, else its current time less its latency.
 */
function heardOffsetReadNow(context: ClockContext, now: number): number {
  const stamp = plausibleOutputTimestamp(context, now);
  if (stamp) return stamp.contextTime * 1000 - stamp.performanceTime;
  return (finiteOrZero(context.currentTime) - outputLatencySeconds(context)) * 1000 - now;
}

/**
 * Takes a reading of the context's clock at page time `now`, from a display frame. Frame
 * loops call this once a frame; readings taken elsewhere (in an input handler, where the web
 * view's `currentTime` can be far off) are never used for the mapping.
 */
export function observeAudioClock(context: ClockContext, now: number): void {
  if (context.state !== undefined && context.state !== "running") {
    readingsOf.delete(context);
    return;
  }
  let readings = readingsOf.get(context);
  if (!readings) {
    readings = [];
    readingsOf.set(context, readings);
  }
  readings.push({ at: now, offsetMs: heardOffsetReadNow(context, now) });
  let drop = 0;
  while (drop < readings.length && (readings[drop]!.at < now - CLOCK_READING_SPAN_MS || readings.length - drop > MAX_READINGS)) drop += 1;
  if (drop > 0) readings.splice(0, drop);
}

/**
 * The audio time heard less the page time (ms) at page time `now`: the middle of the frame
 * readings of the last two seconds, or, without any (before the first frame, or while the
 * context does not run), as the context tells it now.
 */
export function heardClockOffsetMs(context: ClockContext, now: number): number {
  if (context.state !== undefined && context.state !== "running") {
    readingsOf.delete(context);
    return heardOffsetReadNow(context, now);
  }
  const offsets: number[] = [];
  for (const reading of readingsOf.get(context) ?? []) {
    if (Math.abs(reading.at - now) <= CLOCK_READING_SPAN_MS) offsets.push(reading.offsetMs);
  }
  if (offsets.length === 0) return heardOffsetReadNow(context, now);
  offsets.sort((x, y) => x - y);
  const middle = offsets.length >> 1;
  return offsets.length % 2 === 1 ? offsets[middle]! : (offsets[middle - 1]! + offsets[middle]!) / 2;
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

/** The audio time (s) heard at performance time `at` (ms); `now` is the current performance time. */
export function audioTimeAt(context: ClockContext, at: number, now: number = performanceNow()): number {
  return (at + heardClockOffsetMs(context, now)) / 1000;
}

/** The performance time (ms) at which audio time `time` (s) is heard. */
export function performanceTimeAt(context: ClockContext, time: number, now: number = performanceNow()): number {
  return time * 1000 - heardClockOffsetMs(context, now);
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

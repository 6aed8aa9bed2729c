// The colour round's clock: ms since the origin (the audio time of clock 0), read from the
// audio time being heard. Latency figures a web view does not report count as 0 (the
// beat engine's guarded helpers), and the clock never goes backwards.
import { outputLatencySeconds, outputTimestamp, type ClockContext } from "../../rhythm/clock";

/** An output timestamp older than this (ms) is not used. */
const STAMP_MAX_AGE_MS = 250;
/** The longest frame gap that is not a stall (ms), also capped at half an interval. */
const STALL_MS = 500;

/** The audio time (s) heard now (performance time `now`, ms). */
export function heardAudioTime(context: ClockContext & { state?: string }, now: number): number {
  const current = Number.isFinite(context.currentTime) ? context.currentTime : 0;
  const heard = current - Math.max(0, outputLatencySeconds(context));
  if (context.state !== "running") return heard;
  const stamp = outputTimestamp(context);
  if (!stamp) return heard;
  const age = now - stamp.performanceTime;
  if (age >= 0 && age < STAMP_MAX_AGE_MS && stamp.contextTime <= current) {
    return Math.min(current, stamp.contextTime + age / 1000);
  }
  return heard;
}

export class RoundClock {
  /** Audio time of clock 0 (s). */
  origin: number;
  /** The latest reading (ms); starts below any count-in time. */
  last = Number.NEGATIVE_INFINITY;

  constructor(
    readonly context: ClockContext & { state?: string },
    origin: number,
  ) {
    this.origin = origin;
  }

  /** The clock now (ms). */
  read(now: number): number {
    const x = Math.max(this.last, (heardAudioTime(this.context, now) - this.origin) * 1000);
    this.last = x;
    return x;
  }

  /** Cuts the time from `previous` to `x` out of the clock. */
  cut(previous: number, x: number): void {
    this.origin += (x - previous) / 1000;
    this.last = previous;
  }
}

/** Whether the gap between two frame times is a stall. */
export function isStall(previous: number, x: number, intervalMs: number): boolean {
  if (!Number.isFinite(previous) || !Number.isFinite(x) || !Number.isFinite(intervalMs) || intervalMs <= 0) return false;
  return x - previous > Math.min(STALL_MS, intervalMs / 2);
}

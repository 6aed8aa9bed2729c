// The colour round's clock: ms since the origin (the audio time of clock 0), read from the
// audio time being heard, through the beat engine's mapping of the page clock onto the audio
// clock. The clock never goes backwards.
import { audioTimeAt, outputLatencySeconds, type ClockContext } from "../../rhythm/clock";
import { pageMs } from "../../wexel/clocks";

/** The longest frame gap that is not a stall (ms), also capped at half an interval. */
const STALL_MS = 500;

/** The audio time (s) heard now (performance time `now`, ms). */
export function heardAudioTime(context: ClockContext & { state?: string }, now: number): number {
  if (context.state === "running") return audioTimeAt(context, pageMs(now), pageMs(now));
  const current = Number.isFinite(context.currentTime) ? context.currentTime : 0;
  return current - Math.max(0, outputLatencySeconds(context));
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

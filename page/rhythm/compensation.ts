// Tap-time compensation: how an input event's time is brought onto the performance clock
// and how far each input path is moved back (ms).
import { pressTimeOf } from "../wexel/core";

export type TapKind = "screen" | "wired" | "button" | "wrist";

/** Audio compensation applied to every tap, in ms. */
export const audioCompensationMs = 0;

/** Latency of the wireless button, in ms; a button tap is placed this much earlier. */
export const wirelessButtonLatencyMs = 39;

/** How many ms a tap of this kind is moved back. */
export function tapCompensationMs(kind: TapKind, includeAudio = true): number {
  return (includeAudio ? audioCompensationMs : 0) + (kind === "button" ? wirelessButtonLatencyMs : 0);
}

export function compensateTapTime(time: number, kind: TapKind, includeAudio = true): number {
  return time - tapCompensationMs(kind, includeAudio);
}

export interface EventClocks {
  now?: number;
  timeOrigin?: number;
  wallNow?: number;
}

const EPOCH_THRESHOLD_MS = 1e12;
const OLDEST_EVENT_MS = 60000;
/** The window's time of a press counts when it lies at most this long before the handler runs (ms)... */
export const OLDEST_PRESS_MS = 1000;
/**
 * ...or at most this long after it: the page clock is read coarsened, and where it stands
 * against the window's clock is known to a fraction of a millisecond. Such a press is taken
 * as made now.
 */
export const PRESS_AHEAD_MS = 2;

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function isEvent(value: unknown): value is Event {
  return typeof Event !== "undefined" && value instanceof Event;
}

/** The DOM event behind a value: the event itself, or the native event of a React event. */
function domEventOf(value: unknown): Event | undefined {
  if (isEvent(value)) return value;
  const inner = typeof value === "object" && value !== null ? (value as { nativeEvent?: unknown }).nativeEvent : undefined;
  return isEvent(inner) ? inner : undefined;
}

/**
 * The time of an input event on the performance clock (ms). Given the event itself, the
 * time at which the window received its press comes first (the shell hands it over with the
 * event) when it lies within the last second, then the event's own time stamp (also of any
 * object with a `timeStamp`). Event times may be epoch milliseconds (older engines) or
 * performance-clock times; a time that cannot be placed, lies in the future or is more than a
 * minute old gives the current time.
 */
export function eventTimeToPerformanceMs(eventTime: unknown, clocks: EventClocks = {}): number {
  const now = isFiniteNumber(clocks.now) && clocks.now >= 0 ? clocks.now : performance.now();
  const event = domEventOf(eventTime);
  if (event) {
    const pressed = pressTimeOf(event);
    if (pressed !== undefined && pressed <= now + PRESS_AHEAD_MS && pressed >= now - OLDEST_PRESS_MS) return Math.min(pressed, now);
    return eventTimeToPerformanceMs(event.timeStamp, { ...clocks, now });
  }
  if (typeof eventTime === "object" && eventTime !== null && "timeStamp" in eventTime) {
    return eventTimeToPerformanceMs(eventTime.timeStamp, { ...clocks, now });
  }
  if (!isFiniteNumber(eventTime) || eventTime <= 0) return now;
  const timeOrigin = "timeOrigin" in clocks ? clocks.timeOrigin : performance.timeOrigin;
  const wallNow = "wallNow" in clocks ? clocks.wallNow : Date.now();
  let origin: number | undefined;
  if (isFiniteNumber(timeOrigin) && timeOrigin > 0) origin = timeOrigin;
  else if (isFiniteNumber(wallNow) && wallNow > 0) origin = wallNow - now;
  const time = eventTime >= EPOCH_THRESHOLD_MS ? (origin === undefined ? NaN : eventTime - origin) : eventTime;
  if (!Number.isFinite(time) || time < 0 || time > now || time < now - OLDEST_EVENT_MS) return now;
  return time;
}

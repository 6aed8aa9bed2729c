// The clocks that meet in the page, each its own type, so that a time of one clock cannot be
// used as a time of another without its conversion:
// - `PageMs`: the page clock, performance.now() (ms);
// - `AudioSeconds`: an audio context's clock (s);
// - `ShellMonotonicMs`: the system's monotonic clock (ms), on which the shell hands over every
//   time it knows (a press, a sound heard).
// The page clock runs on the monotonic clock from another zero; the bridge learns where it
// stands against it (`pageMsOfShell`), and the wall clock plays no part.
declare const clock: unique symbol;
type TimeOn<Clock extends string> = number & { readonly [clock]: Clock };

export type PageMs = TimeOn<"page">;
export type AudioSeconds = TimeOn<"audio">;
export type ShellMonotonicMs = TimeOn<"shell monotonic">;

/** A reading of the page clock (performance.now() or an event's time stamp). */
export const pageMs = (value: number): PageMs => value as PageMs;
/** A time of an audio context's clock. */
export const audioSeconds = (value: number): AudioSeconds => value as AudioSeconds;
/** A time as the shell sends it. */
export const shellMonotonicMs = (value: number): ShellMonotonicMs => value as ShellMonotonicMs;

/**
 * The page time of a time the shell sent, or undefined outside the shell and while the bridge
 * has not yet learnt where the two clocks stand.
 */
export function pageMsOfShell(time: ShellMonotonicMs): PageMs | undefined {
  const at = typeof window === "undefined" ? undefined : window.__WEXEL_INTERNALS__?.pageTimeOfMonotonic?.(time);
  return typeof at === "number" && Number.isFinite(at) ? pageMs(at) : undefined;
}

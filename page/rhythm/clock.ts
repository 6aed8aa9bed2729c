// Clocks of a beat run: the audio clock (seconds on a Web Audio context) and the page's
// performance clock (ms), and the lead-in and ball helpers shared by every beat game.
//
// One mapping between the two clocks places both the beats and the taps. A web view's
// `currentTime` moves in steps, when its audio thread renders the next blocks and hands them
// to the sound server: between two steps it stands still while the page clock runs on, so a
// reading taken at any one moment lags the audio rendered by anything up to the time between
// renders (tens of milliseconds on a busy machine), and read in an input handler it is
// further off still. A reading never leads: the readings that catch the clock right after a
// render are its true position, and they stand in one line from beat to beat. The mapping
// therefore takes the upper envelope of the readings taken in display frames over the last
// two seconds (`observeAudioClock`): the highest but two of them, so that one stray reading
// moves nothing. A pause, during which the audio clock stands still, starts the readings
// afresh. A reading is taken through the context's output timestamp where the web view
// reports a plausible one, and from its current time less its latency otherwise; how much
// later than that the sounds are heard is learnt from the shell (see below).
//
// Web views differ in which latency figures they report (some have no `outputLatency`,
// some no output timestamp): a figure that is missing or not finite counts as 0, and a
// missing output latency is taken from the sound server when the application has asked it
// (`setFallbackOutputLatencyMs`), so none of these clocks ever turns into NaN. While an audio
// clock is read (`audioClockObservedAt`) the application asks the shell what it heard.

import { audioSeconds, pageMs, type AudioSeconds, type PageMs } from "../wexel/clocks";
import { keepOutputSteady, type SteadyContext } from "./steadyOutput";

/** The parts of an audio context that the clock functions read. */
export interface ClockContext extends SteadyContext {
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

function performanceNow(): PageMs {
  return pageMs(performance.now());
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
let lastObservation = pageMs(Number.NEGATIVE_INFINITY);

/** The page time (ms) of the latest reading of a running audio clock, or -Infinity. */
export function audioClockObservedAt(): PageMs {
  return lastObservation;
}

/**
 * The audio time heard at page time `now` less `now` (ms), as the context tells it at this
 * moment: through a plausible output timestamp, else its current time less its latency.
 */
function heardOffsetReadNow(context: ClockContext, now: PageMs): number {
  const stamp = plausibleOutputTimestamp(context, now);
  if (stamp) return stamp.contextTime * 1000 - stamp.performanceTime;
  return (finiteOrZero(context.currentTime) - outputLatencySeconds(context)) * 1000 - now;
}

/**
 * Takes a reading of the context's clock at page time `now`, from a display frame. Frame
 * loops call this once a frame; readings taken elsewhere (in an input handler, where the web
 * view's `currentTime` can be far off) are never used for the mapping.
 */
export function observeAudioClock(context: ClockContext, now: PageMs): void {
  if (context.state !== undefined && context.state !== "running") {
    readingsOf.delete(context);
    return;
  }
  lastObservation = now;
  keepOutputSteady(context);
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

/** The mapping goes by the highest reading but this many, so that stray readings move nothing. */
export const CLOCK_READINGS_PASSED_OVER = 2;

/** The upper envelope of the frame readings of the last two seconds (see heardClockOffsetMs). */
function envelopeOffsetMs(context: ClockContext, now: PageMs): number {
  if (context.state !== undefined && context.state !== "running") {
    readingsOf.delete(context);
    return heardOffsetReadNow(context, now);
  }
  const offsets: number[] = [];
  for (const reading of readingsOf.get(context) ?? []) {
    if (Math.abs(reading.at - now) <= CLOCK_READING_SPAN_MS) offsets.push(reading.offsetMs);
  }
  if (offsets.length === 0) return heardOffsetReadNow(context, now);
  offsets.sort((x, y) => y - x);
  return offsets[Math.min(CLOCK_READINGS_PASSED_OVER, offsets.length - 1)]!;
}

// What the listener hears. The web view's clock and latencies say when a sound is played
// only to within tens of milliseconds, differently at each start of its output; the shell
// hears each of the application's own playback streams as the sound server plays it and
// tells when each sound began, stream by stream. Each beat sound is marked with the page time
// the clocks place it at (`markBeatSound`). Of the streams heard (`takeHeardOnsets`), the one
// whose onsets fall at one steady distance from the marks carries the beat sounds; other
// streams (a game's hit sounds, the milestone fanfare) are never taken for it, even when their
// sounds follow the beats at a steady distance too. That distance gives how much later than
// the clocks say the sounds are heard, and the mapping moves by it; each beat sound's own
// onset on that stream gives when that beat was heard (`heardBeatAt`). Where nothing of the
// beats is heard, the delay last learnt on the same device stands in.

/** Marks of this long ago (ms) count for the heard delay. */
export const HEARD_MARK_SPAN_MS = 8000;
/** An onset counts for a mark from this long before it to this long after (ms). */
export const HEARD_WINDOW_MS = { before: 80, after: 250 } as const;
/** Onsets that agree to within this (ms) count as one delay... */
export const HEARD_AGREEMENT_MS = 3;
/** ...once at least this many of them do. */
export const HEARD_AGREEING_ONSETS = 3;
/**
 * A beat's own onset lies at most this far (ms) from where the delay places it: a web view
 * under load plays its sounds up to some 50 ms off a steady beat.
 */
export const OWN_ONSET_WINDOW_MS = 70;

/** What the shell heard of one of the application's playback streams (onsets on the page clock). */
export interface HeardStream {
  /** The sound server's index of the stream. */
  stream: number;
  /** The device (sink) that plays it. */
  sink: string;
  onsets: readonly PageMs[];
}

interface HeardState {
  /** Audio times (ms) of the beat sounds of the last few seconds, and of those still to come. */
  marks: number[];
  delayMs: number;
  /** Whether the delay was heard on this context (not taken over from its device). */
  heard: boolean;
  /** The stream that carries the beat sounds, once found. */
  stream?: number;
  /** Each beat sound's own onset, by its audio time (ms). */
  onsetOf: Map<number, PageMs>;
}
const heardOf = new WeakMap<object, HeardState>();
let markedContext: WeakRef<object> | null = null;
/** The delay last heard on each device (sink), for a run on which nothing is heard. */
const delayOnDevice = new Map<string, number>();

function heardState(context: ClockContext): HeardState {
  let state = heardOf.get(context);
  if (!state) {
    state = { marks: [], delayMs: 0, heard: false, onsetOf: new Map() };
    heardOf.set(context, state);
  }
  return state;
}

/**
 * The largest group of mark-to-onset distances that agree to within HEARD_AGREEMENT_MS: its
 * size and middle; of equal groups, the one nearest `previous`.
 */
function agreeingGroup(marks: readonly number[], onsets: readonly number[], previous: number): { count: number; middle: number } | undefined {
  const distances: number[] = [];
  for (const mark of marks) {
    for (const onset of onsets) {
      const distance = onset - mark;
      if (distance >= -HEARD_WINDOW_MS.before && distance <= HEARD_WINDOW_MS.after) distances.push(distance);
    }
  }
  distances.sort((x, y) => x - y);
  let best: { count: number; middle: number } | undefined;
  for (let from = 0, to = 0; to < distances.length; to += 1) {
    while (distances[to]! - distances[from]! > HEARD_AGREEMENT_MS) from += 1;
    const count = to - from + 1;
    const middle = distances[(from + to) >> 1]!;
    if (!best || count > best.count || (count === best.count && Math.abs(middle - previous) < Math.abs(best.middle - previous))) {
      best = { count, middle };
    }
  }
  return best;
}

/**
 * The delay (ms) by which `onsets` follow `marks` (both page times): the middle of the
 * largest group of mark-to-onset distances that agree to within HEARD_AGREEMENT_MS, when at
 * least HEARD_AGREEING_ONSETS agree; of equal groups, the one nearest `previous`. Other
 * sounds heard (a hit sound, music) fall at scattered distances and do not count.
 */
export function heardDelayMs(marks: readonly number[], onsets: readonly number[], previous = 0): number | undefined {
  const best = agreeingGroup(marks, onsets, previous);
  return best && best.count >= HEARD_AGREEING_ONSETS ? best.middle : undefined;
}

/** Marks a beat sound of `context` at audio time `time` (s), for the onsets heard to be held against. */
export function markBeatSound(context: ClockContext, time: AudioSeconds): void {
  if (!Number.isFinite(time)) return;
  heardState(context).marks.push(time * 1000);
  markedContext = new WeakRef(context);
}

/**
 * The stream that carries the beat sounds: the one found before while the shell still hears
 * it (a stream that falls quiet is not given up for another). Else, of the streams whose
 * onsets follow the marks at one distance: once a delay was heard on this context, the one
 * whose distance is nearest that delay (the beat sounds' new stream after the old one ended);
 * before, the one that follows the most marks, of equal ones the oldest (the run's own output
 * is there from its count-in, before any hit sound or fanfare).
 */
function beatStream(state: HeardState, placed: readonly number[], streams: readonly HeardStream[]): HeardStream | undefined {
  const known = streams.find((s) => s.stream === state.stream);
  if (known) return known;
  let best: { stream: HeardStream; count: number; off: number } | undefined;
  for (const stream of streams) {
    const group = agreeingGroup(placed, stream.onsets, state.delayMs);
    if (!group || group.count < HEARD_AGREEING_ONSETS) continue;
    const candidate = { stream, count: group.count, off: Math.abs(group.middle - state.delayMs) };
    const better = !best
      ? true
      : state.heard
        ? candidate.off < best.off
        : candidate.count > best.count || (candidate.count === best.count && stream.stream < best.stream.stream);
    if (better) best = candidate;
  }
  if (best) state.stream = best.stream.stream;
  return best?.stream;
}

/**
 * Takes what the shell heard of each stream (onsets on the page clock) for the context that
 * marked beat sounds last: moves its mapping to the delay at which the beat stream's onsets
 * follow where the clocks place the marks of the last few seconds, and notes each beat's own
 * onset; leaves the delay where it was when they show none (no beat sounds heard, or too few),
 * or, before anything was heard on this context, takes the one last heard on its device.
 */
export function takeHeardOnsets(streams: readonly HeardStream[], now: PageMs = performanceNow()): void {
  const context = markedContext?.deref() as ClockContext | undefined;
  if (!context) return;
  const state = heardState(context);
  const offset = envelopeOffsetMs(context, now);
  // A timed run marks all its beats at its start: those still to come wait.
  state.marks = state.marks.filter((mark) => mark - offset >= now - HEARD_MARK_SPAN_MS);
  const marks = state.marks.filter((mark) => mark - offset <= now);
  const placed = marks.map((mark) => mark - offset);
  const carrier = beatStream(state, placed, streams);
  const device = carrier?.sink ?? [...streams].sort((p, q) => p.stream - q.stream)[0]?.sink;
  const delay = carrier ? heardDelayMs(placed, carrier.onsets, state.delayMs) : undefined;
  if (delay !== undefined && carrier) {
    state.delayMs = delay;
    state.heard = true;
    delayOnDevice.set(carrier.sink, delay);
  } else if (!state.heard && device !== undefined && delayOnDevice.has(device)) {
    state.delayMs = delayOnDevice.get(device)!;
  }
  if (!carrier || !state.heard) return;
  // Each beat's own onset: the one nearest where the delay places it, each onset for one beat.
  const taken = new Set<number>();
  marks.forEach((mark, i) => {
    const expected = placed[i]! + state.delayMs;
    let nearest: PageMs | undefined;
    for (const onset of carrier.onsets) {
      if (taken.has(onset) || Math.abs(onset - expected) > OWN_ONSET_WINDOW_MS) continue;
      if (nearest === undefined || Math.abs(onset - expected) < Math.abs(nearest - expected)) nearest = onset;
    }
    if (nearest === undefined) return;
    taken.add(nearest);
    state.onsetOf.set(mark, nearest);
  });
}

/** The page time at which the beat sound of `context` at audio time `time` (s) was heard, when the shell heard it. */
export function heardBeatAt(context: ClockContext, time: AudioSeconds): PageMs | undefined {
  return heardOf.get(context)?.onsetOf.get(time * 1000);
}

/** Forgets the delays learnt on every device (for tests). */
export function forgetDeviceDelays(): void {
  delayOnDevice.clear();
}

/**
 * The audio time heard less the page time (ms) at page time `now`: the upper envelope of the
 * frame readings of the last two seconds (or, without any, before the first frame or while
 * the context does not run, as the context tells it now), less the delay heard.
 */
export function heardClockOffsetMs(context: ClockContext, now: PageMs): number {
  return envelopeOffsetMs(context, now) - (heardOf.get(context)?.delayMs ?? 0);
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
export function plausibleOutputTimestamp(context: ClockContext, now: PageMs): OutputTimestamp | undefined {
  const stamp = outputTimestamp(context);
  if (!stamp) return undefined;
  const age = now - stamp.performanceTime;
  const current = finiteOrZero(context.currentTime);
  if (age >= 0 && age < STAMP_MAX_AGE_MS && stamp.contextTime <= current) return stamp;
  return undefined;
}

/** The audio time (s) heard at performance time `at` (ms); `now` is the current performance time. */
export function audioTimeAt(context: ClockContext, at: PageMs, now: PageMs = performanceNow()): AudioSeconds {
  return audioSeconds((at + heardClockOffsetMs(context, now)) / 1000);
}

/** The performance time (ms) at which audio time `time` (s) is heard. */
export function performanceTimeAt(context: ClockContext, time: AudioSeconds, now: PageMs = performanceNow()): PageMs {
  return pageMs(time * 1000 - heardClockOffsetMs(context, now));
}

/** The count-in click times before `start`, earliest first. */
export function leadInBeatTimes<Time extends number>(start: Time, interval: number, count = 3): Time[] {
  const times: Time[] = [];
  for (let i = count; i >= 1; i -= 1) times.push((start - i * interval) as Time);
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
export function outputCompensation(time: AudioSeconds): AudioSeconds {
  return audioSeconds(time - OUTPUT_COMPENSATION_MS / 1000);
}

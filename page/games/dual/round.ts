// One run of the two-hand game as plain data: the notes on the audio clock, their windows,
// matching a strike to a note, the miss sweep, the strokes due for scheduling and the growth
// of an unlimited game. Times are audio-clock seconds unless a name says ms.
import type { DualTrial } from "../../shell/records";
import { perfectWindowMs } from "../../rhythm/judging";
import { buildDualTargets, buildDualTargetsFrom, HANDS, isCycleStart, type DualRhythmConfig, type DualTarget, type GuidedStage, type Hand } from "./patterns";
import { FEEDBACK_EARLY, FEEDBACK_EXTRA, FEEDBACK_LATE, FEEDBACK_MISS, FEEDBACK_PERFECT } from "./texts";

export type NoteGrade = "perfect" | "early" | "late" | "miss";
export type FeedbackKind = NoteGrade | "extra";
export interface HandFeedback {
  kind: FeedbackKind;
  text: string;
}

/** The widest window of a note, and how far around a strike notes are looked at (ms). */
export const MAX_WINDOW_MS = 150;
/** A note is declared missed this long after its window closes (ms). */
export const MISS_GRACE_MS = 250;
/** Strokes are scheduled this far ahead of the audio clock (s). */
export const SCHEDULE_AHEAD_S = 0.25;
/** A stroke more than this late (s) is skipped instead of played. */
export const LATE_STROKE_S = 0.025;
/** An unlimited game starts with, and grows by, this many beats. */
export const GROWTH_BEATS = 512;
/** It grows when the position comes this close to its end (beats). */
export const GROWTH_MARGIN_BEATS = 16;
/** A strike earlier than this before beat 0 is ignored (ms). */
export const EARLIEST_TAP_MS = 150;

export interface DualRoundSettings {
  config: DualRhythmConfig;
  bpm: number;
  startLevel: number;
  totalBeats: number;
  unlimited: boolean;
  activeHands: readonly Hand[];
  /** Set in guided stages other than the demonstration: tags every event. */
  guidance?: { stage: GuidedStage; round: number };
  /** Beat 0 on the audio clock (s). */
  beat0: number;
}

export interface RoundDeps {
  randomId: () => string;
  isoNow: () => string;
  /** The page-clock time (ms) at which an audio time (s) is heard. */
  pageMsAt: (audioTime: number) => number;
}

export interface WristTap {
  latencyMs: number;
  deviceName?: string;
  deviceId?: string;
}

export interface Stroke {
  target: DualTarget;
  time: number;
  accent: boolean;
}

export type TapOutcome =
  | { kind: "ignored" }
  | { kind: "extra"; event: DualTrial }
  | { kind: "hit"; event: DualTrial; grade: NoteGrade; target: DualTarget };

/** A note's window (ms) from the gaps (beats) to its neighbours of the same hand. */
export function noteWindowMs(beatMs: number, gapBeats: number): number {
  return Math.min(MAX_WINDOW_MS, 0.45 * beatMs * gapBeats);
}

/** The perfect zone of a note (ms). */
export function perfectZoneMs(level: number, windowMs: number): number {
  return Math.max(0, Math.min(perfectWindowMs(level), 0.6 * windowMs));
}

const byHandOrder = (a: DualTarget, b: DualTarget) => a.beatIndex - b.beatIndex || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** Index of the first element of a sorted list whose key is at least `value`. */
function lowerBound(length: number, key: (i: number) => number, value: number): number {
  let lo = 0;
  let hi = length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (key(mid) < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Merges two lists of notes, each sorted by its keys, into one; on equal keys `a` comes first. */
function mergeByKey(a: readonly DualTarget[], aKeys: readonly number[], b: readonly DualTarget[], bKeys: readonly number[]): DualTarget[] {
  const out: DualTarget[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) out.push(bKeys[j]! < aKeys[i]! ? b[j++]! : a[i++]!);
  while (i < a.length) out.push(a[i++]!);
  while (j < b.length) out.push(b[j++]!);
  return out;
}

const inHandOrder = (notes: readonly DualTarget[]): boolean => {
  for (let i = 1; i < notes.length; i += 1) if (byHandOrder(notes[i - 1]!, notes[i]!) > 0) return false;
  return true;
};

export class DualRound {
  readonly beatSeconds: number;
  readonly beatMs: number;
  totalBeats: number;
  targets: DualTarget[] = [];
  /** Each hand's notes in hand order, the window (ms) of each, and their distinct beats. */
  private byHand: Record<Hand, DualTarget[]> = { left: [], right: [] };
  private windowList: Record<Hand, number[]> = { left: [], right: [] };
  private handBeatList: Record<Hand, number[]> = { left: [], right: [] };
  /** The scored notes in list order, and in deadline order. */
  private scored: DualTarget[] = [];
  private deadline: DualTarget[] = [];
  private missPointer = 0;
  private schedulePointer = 0;
  readonly grades = new Map<string, NoteGrade>();
  readonly events: DualTrial[] = [];
  combo = 0;
  finished = false;

  constructor(
    readonly settings: DualRoundSettings,
    private readonly deps: RoundDeps,
  ) {
    this.beatSeconds = 60 / settings.bpm;
    this.beatMs = 60000 / settings.bpm;
    this.totalBeats = settings.totalBeats;
    this.layOut();
  }

  /** Lays out the notes of the starting total. */
  private layOut(): void {
    this.append(buildDualTargets(this.settings.config, this.totalBeats));
  }

  private deadlineOf(target: DualTarget): number {
    return target.beatIndex * this.beatMs + this.windowOf(target);
  }

  /**
   * Adds notes that lie after every note so far: their windows, each hand's order and beats,
   * the scored list and the deadline order. Only a hand's former last note changes (it now
   * has a following neighbour, so its window may narrow). The work is in the added notes.
   */
  private append(added: readonly DualTarget[]): void {
    if (added.length === 0) return;
    const active = { left: this.isActive("left"), right: this.isActive("right") };
    const split: Record<Hand, DualTarget[]> = { left: [], right: [] };
    for (const target of added) {
      this.targets.push(target);
      split[target.hand].push(target);
      if (active[target.hand]) this.scored.push(target);
    }
    const narrowed: DualTarget[] = [];
    const tails: { notes: DualTarget[]; deadlines: number[] }[] = [];
    for (const hand of HANDS) {
      const mine = split[hand];
      if (mine.length === 0) continue;
      if (!inHandOrder(mine)) mine.sort(byHandOrder);
      const notes = this.byHand[hand];
      const windows = this.windowList[hand];
      const beats = this.handBeatList[hand];
      const start = notes.length;
      for (const target of mine) {
        notes.push(target);
        if (beats[beats.length - 1] !== target.beatIndex) beats.push(target.beatIndex);
      }
      const deadlines: number[] = [];
      for (let i = Math.max(0, start - 1); i < notes.length; i += 1) {
        const beat = notes[i]!.beatIndex;
        let gap: number;
        if (notes.length === 1) gap = 1;
        else if (i === 0) gap = notes[1]!.beatIndex - beat;
        else if (i === notes.length - 1) gap = beat - notes[i - 1]!.beatIndex;
        else gap = Math.min(beat - notes[i - 1]!.beatIndex, notes[i + 1]!.beatIndex - beat);
        const window = noteWindowMs(this.beatMs, gap);
        if (i < start) {
          if (window !== windows[i]) narrowed.push(notes[i]!);
          windows[i] = window;
        } else {
          windows.push(window);
          deadlines.push(beat * this.beatMs + window);
        }
      }
      if (active[hand]) tails.push({ notes: mine, deadlines });
    }
    // A narrowed note still waiting for its deadline moves to its new place.
    for (const target of narrowed) {
      if (!active[target.hand] || this.grades.has(target.id)) continue;
      const at = this.deadline.lastIndexOf(target);
      if (at < 0) continue;
      this.deadline.splice(at, 1);
      const key = this.deadlineOf(target);
      const from = Math.min(this.missPointer, this.deadline.length);
      const place = from + lowerBound(this.deadline.length - from, (k) => this.deadlineOf(this.deadline[from + k]!), key);
      this.deadline.splice(place, 0, target);
    }
    // Within one hand deadlines follow the notes' order (a window is under half the gap to
    // the next note), so the hands' lists merge into the deadline order.
    const tail =
      tails.length === 2 ? mergeByKey(tails[0]!.notes, tails[0]!.deadlines, tails[1]!.notes, tails[1]!.deadlines) : (tails[0]?.notes ?? []);
    const joint = this.deadline.length;
    for (const target of tail) this.deadline.push(target);
    // New notes lie after all others, so their deadlines normally follow; keep the order if not.
    if (joint > 0 && tail.length > 0 && this.deadlineOf(this.deadline[joint - 1]!) > this.deadlineOf(tail[0]!)) {
      const from = Math.min(this.missPointer, joint);
      const rest = this.deadline.splice(from).sort((x, y) => this.deadlineOf(x) - this.deadlineOf(y));
      for (const target of rest) this.deadline.push(target);
    }
  }

  windowOf(target: DualTarget): number {
    const notes = this.byHand[target.hand];
    for (let i = this.handIndex(target.hand, target.beatIndex); i < notes.length && notes[i]!.beatIndex === target.beatIndex; i += 1) {
      if (notes[i] === target) return this.windowList[target.hand][i]!;
    }
    return MAX_WINDOW_MS;
  }

  timeOf(target: DualTarget): number {
    return this.settings.beat0 + target.beatIndex * this.beatSeconds;
  }

  positionAt(audioTime: number): number {
    return (audioTime - this.settings.beat0) / this.beatSeconds;
  }

  handBeats(hand: Hand): readonly number[] {
    return this.handBeatList[hand];
  }

  isActive(hand: Hand): boolean {
    return this.settings.activeHands.includes(hand);
  }

  /** An unlimited game grows by 512 beats when the position nears its end; true when it grew. */
  grow(position: number): boolean {
    if (!this.settings.unlimited || position < this.totalBeats - GROWTH_MARGIN_BEATS) return false;
    const from = this.totalBeats;
    this.totalBeats += GROWTH_BEATS;
    this.append(buildDualTargetsFrom(this.settings.config, from, this.totalBeats));
    return true;
  }

  /** The strokes to schedule now (each note once, in list order); very late ones are skipped. */
  dueStrokes(contextTime: number): Stroke[] {
    const strokes: Stroke[] = [];
    const horizon = contextTime + SCHEDULE_AHEAD_S;
    while (this.schedulePointer < this.targets.length) {
      const target = this.targets[this.schedulePointer]!;
      const time = this.timeOf(target);
      if (time >= horizon) break;
      this.schedulePointer += 1;
      if (time < contextTime - LATE_STROKE_S) continue;
      strokes.push({ target, time, accent: isCycleStart(target) });
    }
    return strokes;
  }

  /** Declares the notes whose window closed more than 250 ms ago as missed. */
  sweepMisses(audioTime: number): DualTrial[] {
    const missed: DualTrial[] = [];
    while (this.missPointer < this.deadline.length) {
      const target = this.deadline[this.missPointer]!;
      if (this.grades.has(target.id)) {
        this.missPointer += 1;
        continue;
      }
      const window = this.windowOf(target);
      if (this.timeOf(target) + (window + MISS_GRACE_MS) / 1000 > audioTime) break;
      this.missPointer += 1;
      this.grades.set(target.id, "miss");
      const expected = this.deps.pageMsAt(this.timeOf(target));
      missed.push(
        this.record({
          id: this.deps.randomId(),
          hand: target.hand,
          expectedAtMs: Math.round(expected),
          tapAtMs: Math.round(expected + window),
          timingErrorMs: Math.round(window),
          correct: false,
          reactionTimeMs: Math.round(window),
          answeredAt: this.deps.isoNow(),
          inputSource: "none",
          patternId: target.patternId,
          cycleIndex: target.cycleIndex,
        }),
      );
    }
    return missed;
  }

  /** Judges one strike of `hand` heard at `audioTime` (s), struck at page time `tapAtMs`. */
  tap(hand: Hand, audioTime: number, tapAtMs: number, wrist?: WristTap): TapOutcome {
    if (this.finished || !this.isActive(hand)) return { kind: "ignored" };
    const position = this.positionAt(audioTime);
    if (position * this.beatMs < -EARLIEST_TAP_MS) return { kind: "ignored" };

    const notes = this.byHand[hand];
    const reach = MAX_WINDOW_MS / 1000;
    let best: DualTarget | null = null;
    let bestError = Infinity;
    const first = lowerBound(notes.length, (i) => this.timeOf(notes[i]!), audioTime - reach);
    for (let i = first; i < notes.length; i += 1) {
      const note = notes[i]!;
      const time = this.timeOf(note);
      if (time > audioTime + reach) break;
      if (this.grades.has(note.id)) continue;
      const error = (audioTime - time) * 1000;
      if (Math.abs(error) > this.windowOf(note)) continue;
      // Strictly smaller only: on a tie the note earlier in the hand's order stays.
      if (Math.abs(error) < Math.abs(bestError) - 1e-9) {
        best = note;
        bestError = error;
      }
    }

    const source = wrist ? "wrist" : "screen";
    const device = wrist
      ? {
          inputLatencyMs: wrist.latencyMs,
          ...(wrist.deviceName !== undefined ? { inputDeviceName: wrist.deviceName } : {}),
          ...(wrist.deviceId !== undefined ? { deviceId: wrist.deviceId } : {}),
        }
      : {};

    if (!best) {
      if (position < 0 || position >= this.totalBeats) return { kind: "ignored" };
      const at = this.scoredAtOrAfter(position);
      const event = this.record({
        id: this.deps.randomId(),
        hand,
        expectedAtMs: Math.round(tapAtMs),
        tapAtMs: Math.round(tapAtMs),
        timingErrorMs: 0,
        correct: false,
        reactionTimeMs: 0,
        extraTap: true,
        answeredAt: this.deps.isoNow(),
        inputSource: source,
        ...device,
        patternId: at?.patternId ?? "notation",
        cycleIndex: at?.cycleIndex ?? 0,
      });
      return { kind: "extra", event };
    }

    const window = this.windowOf(best);
    const abs = Math.abs(bestError);
    const grade: NoteGrade = abs <= perfectZoneMs(this.settings.startLevel, window) ? "perfect" : bestError < 0 ? "early" : "late";
    this.grades.set(best.id, grade);
    const event = this.record({
      id: this.deps.randomId(),
      hand,
      expectedAtMs: Math.round(this.deps.pageMsAt(this.timeOf(best))),
      tapAtMs: Math.round(tapAtMs),
      timingErrorMs: Math.round(bestError),
      correct: true,
      reactionTimeMs: Math.round(abs),
      answeredAt: this.deps.isoNow(),
      inputSource: source,
      ...device,
      patternId: best.patternId,
      cycleIndex: best.cycleIndex,
    });
    return { kind: "hit", event, grade, target: best };
  }

  private scoredAtOrAfter(position: number): DualTarget | undefined {
    if (this.scored.length === 0) return undefined;
    const i = lowerBound(this.scored.length, (k) => this.scored[k]!.beatIndex, position);
    return this.scored[Math.min(i, this.scored.length - 1)];
  }

  private record(event: DualTrial): DualTrial {
    this.combo = event.correct && !event.extraTap ? this.combo + 1 : 0;
    const tagged = this.settings.guidance
      ? { ...event, guidanceStage: this.settings.guidance.stage, guidanceRound: this.settings.guidance.round }
      : event;
    this.events.push(tagged);
    return tagged;
  }

  /** A game that is not unlimited is over once its beats have passed and every scored note is judged. */
  isComplete(position: number): boolean {
    if (this.settings.unlimited || position < this.totalBeats) return false;
    return this.scored.every((t) => this.grades.has(t.id));
  }

  /** The next strike at or after `position` (of all notes, or the scored ones): its beat and hands. */
  nextStrike(position: number, allNotes: boolean): { beat: number | null; hands: Hand[] } {
    const list = allNotes ? this.targets : this.scored;
    const i = lowerBound(list.length, (k) => list[k]!.beatIndex, position);
    const next = list[i];
    if (!next) return { beat: null, hands: [] };
    const hands: Hand[] = [];
    for (let k = i; k < list.length && list[k]!.beatIndex === next.beatIndex; k += 1) {
      if (!hands.includes(list[k]!.hand)) hands.push(list[k]!.hand);
    }
    return { beat: next.beatIndex, hands };
  }

  /** The notes of one hand in hand order. */
  handNotes(hand: Hand): readonly DualTarget[] {
    return this.byHand[hand];
  }

  /** Index in `handNotes(hand)` of the first note at or after `beat` (strictly after with `after`). */
  handIndex(hand: Hand, beat: number, after = false): number {
    const notes = this.byHand[hand];
    let lo = 0;
    let hi = notes.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      const at = notes[mid]!.beatIndex;
      if (at < beat || (after && at === beat)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
}

/** The feedback of a hand after a strike or a miss. */
export function feedbackOf(outcome: { kind: "extra" } | { kind: "miss" } | { kind: "hit"; grade: NoteGrade; errorMs: number }): HandFeedback {
  if (outcome.kind === "extra") return { kind: "extra", text: FEEDBACK_EXTRA };
  if (outcome.kind === "miss") return { kind: "miss", text: FEEDBACK_MISS };
  const ms = Math.round(Math.abs(outcome.errorMs));
  if (outcome.grade === "perfect") return { kind: "perfect", text: FEEDBACK_PERFECT };
  return outcome.grade === "early" ? { kind: "early", text: FEEDBACK_EARLY(ms) } : { kind: "late", text: FEEDBACK_LATE(ms) };
}

export type HandPhase = "idle" | "lift" | "drop" | "strike";
export interface HandMotion {
  phase: HandPhase;
  lift: number;
}

const smoothstep = (x: number) => {
  const c = Math.min(1, Math.max(0, x));
  return c * c * (3 - 2 * c);
};

function moving(progress: number, start: number): HandMotion {
  if (progress < 0.4) return { phase: "lift", lift: smoothstep((progress - start) / (0.4 - start)) };
  return { phase: "drop", lift: 1 - smoothstep((progress - 0.4) / 0.6) };
}

/** The palm of a hand with these distinct note beats, at `position`. */
export function handMotion(beats: readonly number[], position: number, beatSeconds: number): HandMotion {
  if (beats.length === 0) return { phase: "idle", lift: 0 };
  // The first beat strictly after the position.
  let lo = 0;
  let hi = beats.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (beats[mid]! <= position) lo = mid + 1;
    else hi = mid;
  }
  const firstAfter = lo;
  if (firstAfter === 0) {
    const first = beats[0]!;
    const interval = (beats[1] ?? first + 1) - first;
    const progress = 1 - (first - position) / interval;
    if (progress < 0) return { phase: "idle", lift: 0 };
    return moving(progress, 0);
  }
  const p = beats[firstAfter - 1]!;
  const after = firstAfter >= beats.length;
  const interval = after ? (firstAfter >= 2 ? p - beats[firstAfter - 2]! : 1) : beats[firstAfter]! - p;
  const elapsed = position - p;
  const hold = Math.min(0.08 / beatSeconds, 0.15 * interval);
  if (elapsed < hold) return { phase: "strike", lift: 0 };
  if (after) return { phase: "idle", lift: 0 };
  return moving(elapsed / interval, hold / interval);
}

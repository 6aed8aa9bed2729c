// What the play screen shows at a beat position, split into the parts that change at
// moments (which notes are in view, faint or next, the counters, the strike flags) and the
// ones that move on every frame (how far the notes have fallen, how high each palm is).
// The screen renders the first kind and moves the second kind without rendering.
import { cycleAt, dualPatternForCycle, noteValue, type Hand } from "./patterns";
import { handMotion, type DualRound, type HandMotion } from "./round";

/** Notes are placed relative to a beat that moves in steps of this many beats. */
export const LANE_BASE_STEP_BEATS = 32;
/** The strike line lies this far down the lane (%), and the look-ahead spans this much of it. */
export const STRIKE_LINE_PERCENT = 80;
export const LANE_SPAN_PERCENT = 76;
/** A lane shows notes from this far behind the position to this far past the look-ahead (beats). */
export const LANE_BEHIND_BEATS = 0.8;
export const LANE_BEYOND_BEATS = 0.2;
/** A palm at full lift is drawn this far above its rest (px). */
export const PALM_LIFT_PX = 52;

const IDLE: HandMotion = { phase: "idle", lift: 0 };
const NO_STRIKE = { beat: null, hands: [] as Hand[] };

export interface FrameDisplay {
  position: number;
  /** "预备 N": N during the lead-in, 0 once playing. */
  leadIn: number;
  beatsDone: number;
  next: { beat: number | null; hands: Hand[] };
  motions: Record<Hand, HandMotion>;
  bothStrike: boolean;
}

/** The whole display at `position`; the next strike is of all notes in the demonstration. */
export function frameDisplay(round: DualRound | null, position: number, demo: boolean): FrameDisplay {
  const motions = {
    left: round ? handMotion(round.handBeats("left"), position, round.beatSeconds) : IDLE,
    right: round ? handMotion(round.handBeats("right"), position, round.beatSeconds) : IDLE,
  };
  return {
    position,
    leadIn: position < 0 ? Math.max(1, Math.ceil(-position)) : 0,
    beatsDone: Math.max(0, Math.floor(position)),
    next: round ? round.nextStrike(position, demo) : NO_STRIKE,
    motions,
    bothStrike: motions.left.phase === "strike" && motions.right.phase === "strike",
  };
}

/** One lane at a position: its notes in view are `handNotes(hand)[from..to)`, faint from `faintFrom`. */
export interface LaneDisplay {
  base: number;
  from: number;
  to: number;
  faintFrom: number;
  /** The beat of the next strike when this hand strikes on it, else null. */
  upcomingBeat: number | null;
  notesPerBeat: number;
  bothStrike: boolean;
}

export function laneDisplay(round: DualRound | null, hand: Hand, frame: FrameDisplay, lookAhead: number): LaneDisplay {
  const { position } = frame;
  return {
    base: laneBase(position),
    from: round ? round.handIndex(hand, position - LANE_BEHIND_BEATS) : 0,
    to: round ? round.handIndex(hand, position + lookAhead + LANE_BEYOND_BEATS, true) : 0,
    faintFrom: round ? round.handIndex(hand, position + 1, true) : 0,
    upcomingBeat: frame.next.hands.includes(hand) ? frame.next.beat : null,
    notesPerBeat: round ? notesPerBeat(round, hand, position) : 1,
    bothStrike: frame.bothStrike,
  };
}

export const laneBase = (position: number): number => Math.floor(position / LANE_BASE_STEP_BEATS) * LANE_BASE_STEP_BEATS;

/** A note's top in its lane's strip (%), the strip being moved by `stripOffsetPercent`. */
export const noteTopPercent = (beat: number, base: number, lookAhead: number): number =>
  STRIKE_LINE_PERCENT - ((beat - base) / lookAhead) * LANE_SPAN_PERCENT;

/** How far the strip of notes placed from `base` has fallen at `position` (% of its height). */
export const stripOffsetPercent = (position: number, base: number, lookAhead: number): number =>
  ((position - base) / lookAhead) * LANE_SPAN_PERCENT;

/** Notes per beat of a hand: its subdivision in notation mode, else of the current cycle's pattern. */
export function notesPerBeat(round: DualRound, hand: Hand, position: number): number {
  const { config } = round.settings;
  if (config.mode === "notation") return noteValue(hand === "left" ? config.leftNote : config.rightNote).subdivision;
  const pattern = dualPatternForCycle(config, cycleAt(config, position));
  return Math.max(1, (hand === "left" ? pattern.leftHits : pattern.rightHits) / pattern.cycleBeats);
}

/**
 * Note height: lane height x 0.76 / (look-ahead x notes per beat) - 6 px, from 8 to 30 px, as a
 * length of the lane (the notes' strip is as high as the lane), so it follows every resize.
 */
export const noteHeight = (lookAhead: number, perBeat: number): string =>
  `max(8px, min(30px, calc(${(LANE_SPAN_PERCENT / (lookAhead * perBeat)).toFixed(4)}% - 6px)))`;

/** Whether two flat records hold the same values. */
export function sameValues<T extends object>(a: T, b: T): boolean {
  for (const key of Object.keys(a) as (keyof T)[]) if (!Object.is(a[key], b[key])) return false;
  return Object.keys(a).length === Object.keys(b).length;
}

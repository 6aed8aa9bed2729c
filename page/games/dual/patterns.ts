// The two-hand rhythm model: configurations, patterns, the timed notes (targets) of a game,
// guided stages, the explainer grid and the review sentence after a guided stage. Pure.
import {
  BOTH_HANDS_GROUP,
  CUSTOM_LABEL,
  HAND_NAMES,
  NOTATION_LABEL,
  PRESET_LABELS,
  REVIEW_EARLY,
  REVIEW_EXTRAS_GROUP,
  REVIEW_GOOD,
  REVIEW_LATE,
  REVIEW_MISSES_GROUP,
  REVIEW_NO_TAPS,
  REVIEW_SOME_MISSES,
} from "./texts";
import { HANDS, type Hand } from "./hands";

export { HANDS, type Hand };

export type GuidedStage = "demo" | "left" | "right" | "both";
export type NoteValueId = "quarter" | "eighth" | "eighthTriplet" | "sixteenth";

export const GUIDED_STAGES: readonly GuidedStage[] = ["demo", "left", "right", "both"];

export interface DualRhythmConfig {
  mode: string;
  practiceMode: string;
  presetId: string;
  cycleBeats: number;
  leftHits: number;
  rightHits: number;
  leftVoice: string;
  rightVoice: string;
  leftNote: NoteValueId;
  rightNote: NoteValueId;
  tapSoundEnabled: boolean;
}

export interface NoteValue {
  value: NoteValueId;
  label: string;
  symbol: string;
  subdivision: number;
}

export const NOTE_VALUES: readonly NoteValue[] = [
  { value: "quarter", label: "四分音符", symbol: "♩", subdivision: 1 },
  { value: "eighth", label: "八分音符", symbol: "♪", subdivision: 2 },
  { value: "eighthTriplet", label: "八分三连音", symbol: "♪₃", subdivision: 3 },
  { value: "sixteenth", label: "十六分音符", symbol: "♬", subdivision: 4 },
];

export const DEFAULT_DUAL_CONFIG: DualRhythmConfig = {
  mode: "notation",
  practiceMode: "guided",
  presetId: "leftFourRightTwo",
  cycleBeats: 4,
  leftHits: 4,
  rightHits: 8,
  leftVoice: "kick",
  rightVoice: "snare",
  leftNote: "quarter",
  rightNote: "eighth",
  tapSoundEnabled: false,
};

export interface DualPattern {
  id: string;
  label: string;
  cycleBeats: number;
  leftHits: number;
  rightHits: number;
  leftNote?: NoteValueId;
  rightNote?: NoteValueId;
}

export const PRESET_PATTERNS: readonly DualPattern[] = [
  { id: "sameFour", label: PRESET_LABELS.sameFour, cycleBeats: 4, leftHits: 4, rightHits: 4 },
  { id: "leftFourRightTwo", label: PRESET_LABELS.leftFourRightTwo, cycleBeats: 4, leftHits: 4, rightHits: 2 },
  { id: "leftTwoRightFour", label: PRESET_LABELS.leftTwoRightFour, cycleBeats: 4, leftHits: 2, rightHits: 4 },
  { id: "leftThreeRightTwo", label: PRESET_LABELS.leftThreeRightTwo, cycleBeats: 6, leftHits: 3, rightHits: 2 },
  { id: "leftTwoRightThree", label: PRESET_LABELS.leftTwoRightThree, cycleBeats: 6, leftHits: 2, rightHits: 3 },
];

export interface DualTarget {
  id: string;
  hand: Hand;
  beatIndex: number;
  cycleIndex: number;
  cycleBeat: number;
  patternId: string;
}

/** The row of a note value; an unknown value reads as a quarter note. */
export function noteValue(id: unknown): NoteValue {
  return NOTE_VALUES.find((row) => row.value === id) ?? NOTE_VALUES[0]!;
}

const clampRound = (value: unknown, low: number, high: number, fallback: number) => {
  const n = typeof value === "number" && Number.isFinite(value) ? Math.round(value) : fallback;
  return Math.min(high, Math.max(low, n));
};

export function normalizeDualConfig(config: Partial<DualRhythmConfig>): DualRhythmConfig {
  const practiceMode = config.practiceMode === "guided" || config.practiceMode === "freePlay" ? config.practiceMode : "free";
  const out = { ...config, practiceMode } as DualRhythmConfig;
  if (config.mode === "notation") {
    const left = noteValue(config.leftNote ?? "quarter");
    const right = noteValue(config.rightNote ?? "eighth");
    out.cycleBeats = 4;
    out.leftHits = 4 * left.subdivision;
    out.rightHits = 4 * right.subdivision;
    out.leftNote = left.value;
    out.rightNote = right.value;
    if (config.tapSoundEnabled === undefined) out.tapSoundEnabled = false;
    return out;
  }
  out.cycleBeats = clampRound(config.cycleBeats, 2, 8, DEFAULT_DUAL_CONFIG.cycleBeats);
  out.leftHits = clampRound(config.leftHits, 1, out.cycleBeats, DEFAULT_DUAL_CONFIG.leftHits);
  out.rightHits = clampRound(config.rightHits, 1, out.cycleBeats, DEFAULT_DUAL_CONFIG.rightHits);
  return out;
}

/** The beats of a cycle on which a hand strikes (custom and preset modes). */
export function hitPositions(cycleBeats: number, hits: number): number[] {
  const length = clampRound(cycleBeats, 2, 8, 4);
  const count = clampRound(hits, 1, length, 1);
  const beats: number[] = [];
  for (let k = 0; k < count; k += 1) {
    const beat = Math.floor((k * length) / count);
    if (beats[beats.length - 1] !== beat) beats.push(beat);
  }
  return beats;
}

const presetById = (id: string): DualPattern =>
  PRESET_PATTERNS.find((p) => p.id === id) ?? PRESET_PATTERNS.find((p) => p.id === "leftFourRightTwo")!;

/** The pattern of one cycle of a (not yet normalised) configuration. */
export function dualPatternForCycle(config: Partial<DualRhythmConfig>, cycleIndex: number): DualPattern {
  const c = normalizeDualConfig(config);
  return patternOfNormalized(c, cycleIndex);
}

function patternOfNormalized(c: DualRhythmConfig, cycleIndex: number): DualPattern {
  if (c.mode === "notation") {
    return {
      id: "notation",
      label: NOTATION_LABEL(noteValue(c.leftNote).label, noteValue(c.rightNote).label),
      cycleBeats: 4,
      leftHits: c.leftHits,
      rightHits: c.rightHits,
      leftNote: c.leftNote,
      rightNote: c.rightNote,
    };
  }
  if (c.mode === "custom") {
    return { id: "custom", label: CUSTOM_LABEL, cycleBeats: c.cycleBeats, leftHits: c.leftHits, rightHits: c.rightHits };
  }
  if (c.mode === "mixed") {
    const index = ((Math.floor(cycleIndex) % 4) + 4) % 4;
    return PRESET_PATTERNS[1 + index]!;
  }
  return presetById(c.presetId);
}

/** Every note of a game of `totalBeats` beats, sorted by beat (left first at equal beats). */
export function buildDualTargets(config: Partial<DualRhythmConfig>, totalBeats: number): DualTarget[] {
  return buildDualTargetsFrom(config, 0, totalBeats);
}

/**
 * The notes of a game of `totalBeats` beats that lie at or after beat `fromBeat` (a whole
 * beat): the tail that an unlimited game adds when it grows, identical to the same notes of
 * `buildDualTargets`.
 */
export function buildDualTargetsFrom(config: Partial<DualRhythmConfig>, fromBeat: number, totalBeats: number): DualTarget[] {
  if (typeof totalBeats !== "number" || !Number.isFinite(totalBeats) || totalBeats <= 0) return [];
  const from = Number.isFinite(fromBeat) && fromBeat > 0 ? Math.floor(fromBeat) : 0;
  const c = normalizeDualConfig(config);
  const targets: DualTarget[] = [];
  if (c.mode === "notation") {
    // Positions in twelfths of a beat, so that every subdivision lands exactly; walking them
    // in order gives the list sorted, the left hand first at equal positions.
    const steps: Record<Hand, number> = { left: 12 / noteValue(c.leftNote).subdivision, right: 12 / noteValue(c.rightNote).subdivision };
    for (let cycle = Math.floor(from / 4); cycle * 4 < totalBeats; cycle += 1) {
      for (let twelfth = 0; twelfth < 48; twelfth += 1) {
        const beatIndex = (cycle * 48 + twelfth) / 12;
        if (beatIndex >= totalBeats) break;
        if (beatIndex < from) continue;
        for (const hand of HANDS) {
          const step = steps[hand];
          if (twelfth % step !== 0) continue;
          targets.push({
            id: `dual-notation-${cycle}-${twelfth / step}-${hand}`,
            hand,
            beatIndex,
            cycleIndex: cycle,
            cycleBeat: twelfth / 12,
            patternId: "notation",
          });
        }
      }
    }
    return targets;
  }
  const last = Math.floor(totalBeats);
  let cycle = 0;
  let cycleStart = 0;
  while (cycleStart < last) {
    const pattern = patternOfNormalized(c, cycle);
    const length = clampRound(pattern.cycleBeats, 2, 8, 4);
    if (cycleStart + length > from) {
      const left = hitPositions(length, pattern.leftHits);
      const right = hitPositions(length, pattern.rightHits);
      for (let beat = Math.max(0, from - cycleStart); beat < length && cycleStart + beat < last; beat += 1) {
        for (const [hand, hits] of [
          ["left", left],
          ["right", right],
        ] as const) {
          if (hits.includes(beat)) {
            targets.push({
              id: `dual-${cycle}-${beat}-${hand}`,
              hand,
              beatIndex: cycleStart + beat,
              cycleIndex: cycle,
              cycleBeat: beat,
              patternId: pattern.id,
            });
          }
        }
      }
    }
    cycleStart += length;
    cycle += 1;
  }
  return targets;
}

/** The cycle that beat `position` lies in (the first one before beat 0). */
export function cycleAt(config: Partial<DualRhythmConfig>, position: number): number {
  const c = normalizeDualConfig(config);
  if (!Number.isFinite(position) || position < 0) return 0;
  if (c.mode !== "mixed") return Math.floor(position / patternOfNormalized(c, 0).cycleBeats);
  const lengths = [0, 1, 2, 3].map((i) => patternOfNormalized(c, i).cycleBeats);
  const period = lengths.reduce((a, b) => a + b, 0);
  let cycle = Math.floor(position / period) * 4;
  let rest = position - (cycle / 4) * period;
  for (const length of lengths) {
    if (rest < length) break;
    rest -= length;
    cycle += 1;
  }
  return cycle;
}

/** Whether a note opens its cycle (such notes are accented). */
export const isCycleStart = (target: Pick<DualTarget, "cycleBeat">): boolean => target.cycleBeat === 0;

/** The hands that practise in a guided stage: none in the demonstration. */
export function guidedStageHands(stage: unknown): Hand[] {
  if (stage === "both") return ["left", "right"];
  if (stage === "left" || stage === "right") return [stage];
  return [];
}

/** A guided stage's length in beats: one cycle for the demonstration, two otherwise. */
export function guidedStageBeats(config: Partial<DualRhythmConfig>, stage: unknown): number {
  const first = dualPatternForCycle(config, 0).cycleBeats;
  if (stage === "demo") return first;
  return first + dualPatternForCycle(config, 1).cycleBeats;
}

/** Of a guided game's events, those of a practising hand in a stage. */
export function guidedTrials<T extends { guidanceStage?: unknown; hand?: unknown }>(events: T[]): T[] {
  return events.filter(
    (e) => e.guidanceStage !== undefined && e.guidanceStage !== null && guidedStageHands(e.guidanceStage).includes(e.hand as Hand),
  );
}

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

/** One cycle (notation: one beat) as equal cells, each with the hands that strike in it. */
export function dualPatternGrid(config: Partial<DualRhythmConfig>): Hand[][] {
  const c = normalizeDualConfig(config);
  if (c.mode === "notation") {
    const l = noteValue(c.leftNote).subdivision;
    const r = noteValue(c.rightNote).subdivision;
    const cells = (l * r) / gcd(l, r);
    return Array.from({ length: cells }, (_, i) => {
      const hands: Hand[] = [];
      if (i % (cells / l) === 0) hands.push("left");
      if (i % (cells / r) === 0) hands.push("right");
      return hands;
    });
  }
  const pattern = patternOfNormalized(c, 0);
  const left = hitPositions(pattern.cycleBeats, pattern.leftHits);
  const right = hitPositions(pattern.cycleBeats, pattern.rightHits);
  return Array.from({ length: pattern.cycleBeats }, (_, beat) => {
    const hands: Hand[] = [];
    if (left.includes(beat)) hands.push("left");
    if (right.includes(beat)) hands.push("right");
    return hands;
  });
}

/** The fields of an event that the review reads. */
export interface ReviewEvent {
  hand: Hand;
  inputSource: string;
  timingErrorMs: number;
  extraTap?: boolean;
  guidanceStage?: string;
}

const groupName = (events: readonly ReviewEvent[]): string => {
  const left = events.filter((e) => e.hand === "left").length;
  const right = events.length - left;
  if (left === right) return BOTH_HANDS_GROUP;
  return HAND_NAMES[left > right ? "left" : "right"];
};

/** The sentence shown after one guided stage, from that stage's events. */
export function guidedReviewMessage(events: readonly ReviewEvent[]): string {
  const kept = events.filter(
    (e) => e.guidanceStage === undefined || e.guidanceStage === null || guidedStageHands(e.guidanceStage).includes(e.hand),
  );
  const taps = kept.filter((e) => e.inputSource !== "none");
  if (taps.length === 0) return REVIEW_NO_TAPS;
  const notes = kept.filter((e) => !e.extraTap);
  const misses = notes.filter((e) => e.inputSource === "none");
  const extras = taps.filter((e) => e.extraTap);

  let strongest: { hand: Hand; direction: "early" | "late"; count: number } | null = null;
  for (const hand of HANDS) {
    const own = taps.filter((e) => e.hand === hand && !e.extraTap);
    const early = own.filter((e) => e.timingErrorMs < -50).length;
    const late = own.filter((e) => e.timingErrorMs > 50).length;
    for (const [direction, count] of [
      ["early", early],
      ["late", late],
    ] as const) {
      if (count >= 2 && count >= 0.6 * own.length && (strongest === null || count > strongest.count)) {
        strongest = { hand, direction, count };
      }
    }
  }
  const tendency = strongest?.count ?? 0;

  if (misses.length >= Math.max(1, 0.3 * notes.length) && misses.length >= Math.max(extras.length, tendency)) {
    return REVIEW_MISSES_GROUP(groupName(misses));
  }
  if (extras.length > 0 && extras.length >= tendency) return REVIEW_EXTRAS_GROUP(groupName(extras));
  if (strongest) return strongest.direction === "early" ? REVIEW_EARLY(HAND_NAMES[strongest.hand]) : REVIEW_LATE(HAND_NAMES[strongest.hand]);
  if (misses.length > 0) return REVIEW_SOME_MISSES;
  return REVIEW_GOOD;
}

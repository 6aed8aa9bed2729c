// The two-hand rhythm configuration as its records store it.

export type Hand = "left" | "right";
export type GuidedStage = "demo" | "left" | "right" | "both";
export type NoteValueId = "quarter" | "eighth" | "eighthTriplet" | "sixteenth";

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

/** The hands that practise in a guided stage: none in the demonstration. */
export function guidedStageHands(stage: unknown): Hand[] {
  if (stage === "both") return ["left", "right"];
  if (stage === "left" || stage === "right") return [stage];
  return [];
}

/** Of a guided game's events, those of a practising hand in a stage. */
export function guidedTrials<T extends { guidanceStage?: unknown; hand?: unknown }>(events: T[]): T[] {
  return events.filter(
    (e) => e.guidanceStage !== undefined && e.guidanceStage !== null && guidedStageHands(e.guidanceStage).includes(e.hand as Hand),
  );
}

// The two-hand panel's combinations, rhythm preview marks and key-capture rules.
import { noteValue, type DualRhythmConfig, type NoteValueId } from "../../games/dual/patterns";

export const DUAL_COMBINATIONS: readonly { left: NoteValueId; right: NoteValueId; label: string }[] = [
  { left: "quarter", right: "quarter", label: "双手同拍" },
  { left: "quarter", right: "eighth", label: "四分 / 八分" },
  { left: "quarter", right: "eighthTriplet", label: "四分 / 三连音" },
  { left: "quarter", right: "sixteenth", label: "四分 / 十六分" },
  { left: "eighth", right: "eighthTriplet", label: "八分 / 三连音" },
  { left: "eighth", right: "sixteenth", label: "八分 / 十六分" },
];

export const PREVIEW_BEATS = 4;

/** Hit marks of one hand over four beats: position in per cent and whether on a beat. */
export function previewMarks(subdivision: number): { at: number; onBeat: boolean }[] {
  const count = subdivision * PREVIEW_BEATS;
  return Array.from({ length: count }, (_, i) => ({ at: (i * 100) / count, onBeat: i % subdivision === 0 }));
}

/** A change made in the panel; outside free play it also switches to the note-value mode. */
export function dualChange(config: DualRhythmConfig, change: Partial<DualRhythmConfig>): DualRhythmConfig {
  const next = { ...config, ...change };
  if (config.practiceMode !== "freePlay") next.mode = "notation";
  return next;
}

export const leftNoteOf = (config: DualRhythmConfig) => noteValue(config.leftNote ?? "quarter");
export const rightNoteOf = (config: DualRhythmConfig) => noteValue(config.rightNote ?? "eighth");

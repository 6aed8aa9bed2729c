// The two-hand rhythm configuration lives with its game; kept here for the screens that
// import it from the records' side.
export {
  DEFAULT_DUAL_CONFIG,
  NOTE_VALUES,
  guidedStageHands,
  guidedTrials,
  normalizeDualConfig,
  noteValue,
  type DualRhythmConfig,
  type GuidedStage,
  type Hand,
  type NoteValue,
  type NoteValueId,
} from "../../games/dual/patterns";

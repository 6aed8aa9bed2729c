// The page's beat and input layer: beat engine, tap judging, click and cue sounds, wrist
// sensor input, and keyboard, pedal and wireless-button input.
export * from "./clock";
export * from "./compensation";
export * from "./judging";
export * from "./soundSettings";
export * from "./sounds";
export * from "./engine";
export * from "./keys";
export * from "./wristInput";
export { useRhythmEngine, type RhythmEngine, type RhythmEngineOptions } from "./useRhythmEngine";
export { useWristTapInput } from "./useWristTapInput";
export { useKeyboardTapInput, type KeyboardTapOptions } from "./useKeyboardTapInput";
export { ComboMilestone } from "./ComboMilestone";
export { RhythmPedalSettings } from "./RhythmPedalSettings";

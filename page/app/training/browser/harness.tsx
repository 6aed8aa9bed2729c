// Entry bundled for a real browser by the beat and engine games' browser tests: the training
// harness as `window.trainingHarness`.
import { createTrainingHarness, type TrainingHarness } from "./trainingHarness";

declare global {
  interface Window {
    trainingHarness?: TrainingHarness;
  }
}

window.trainingHarness = createTrainingHarness();

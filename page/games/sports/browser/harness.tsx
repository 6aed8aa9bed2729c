// Entry bundled for a real browser by the sports browser test and benchmark: the training
// harness on a sports task with the real 3-D stage, and besides it the stage's state, the
// frame times and the stage's milestones.
import { createTrainingHarness, type TrainingHarness, type TrainingHarnessRun } from "../../../app/training/browser/trainingHarness";
import { whenBallModelReady } from "../models/sportsBallModel";
import "../../../shell/styles.css";

/** Times (performance ms) of the stage's milestones, for the benchmark. */
const marks = { mounted: 0, modelReady: { basketball: 0, soccer: 0 }, running: 0 };
for (const kind of ["basketball", "soccer"] as const) void whenBallModelReady(kind).then(() => (marks.modelReady[kind] = performance.now()));

export interface SportsHarnessRun extends TrainingHarnessRun {
  task: "rhythmBasketball" | "rhythmSoccer";
}

const training = createTrainingHarness();

let frameTimes: number[] = [];
let lastFrame = 0;
let sampling = false;

function sample(now: number) {
  if (!sampling) return;
  if (lastFrame > 0) frameTimes.push(now - lastFrame);
  lastFrame = now;
  requestAnimationFrame(sample);
}

function mount(run: SportsHarnessRun): void {
  unmount();
  frameTimes = [];
  lastFrame = 0;
  sampling = true;
  requestAnimationFrame(sample);
  marks.mounted = performance.now();
  marks.running = 0;
  training.mount(run);
}

function unmount(): void {
  sampling = false;
  training.unmount();
}

/** The stage's state as the screen shows it, and whether a canvas is in place. */
function stage(): { status: string | null; canvas: boolean } {
  const screen = document.querySelector<HTMLElement>(".rhythm-sports");
  const status = screen?.dataset.stage ?? null;
  if (status === "running" && marks.running === 0) marks.running = performance.now();
  return { status, canvas: !!screen?.querySelector(".rhythm-3d-stage canvas") };
}

declare global {
  interface Window {
    sportsHarness?: Omit<TrainingHarness, "mount"> & {
      mount: typeof mount;
      stage: typeof stage;
      frameTimes: () => number[];
      marks: () => typeof marks;
    };
  }
}

window.sportsHarness = { ...training, mount, unmount, stage, frameTimes: () => frameTimes, marks: () => marks };

// Entry bundled for a real browser by the sports browser test and benchmark: mounts the
// training view on a sports task with the page's real Web Audio and the real 3-D stage, and
// reports the run's beat times, the stage's state, the frame times and the saved record.
import { createRoot, type Root } from "react-dom/client";
import { recordAudioStarts } from "../../../rhythm/browser/audioStarts";
import { DEFAULT_DUAL_CONFIG } from "../../dual/patterns";
import type { SessionRecord } from "../../../shell/records";
import type { ColorConfig } from "../../color/types";
import { TrainingView } from "../../../app/training/TrainingView";
import { whenBallModelReady } from "../models/sportsBallModel";
import "../../../shell/styles.css";

/** Times (performance ms) of the stage's milestones, for the benchmark. */
const marks = { mounted: 0, modelReady: { basketball: 0, soccer: 0 }, running: 0 };
for (const kind of ["basketball", "soccer"] as const) void whenBallModelReady(kind).then(() => (marks.modelReady[kind] = performance.now()));

export interface SportsHarnessRun {
  task: "rhythmBasketball" | "rhythmSoccer";
  level: number;
  bpm: number;
  durationSeconds: number;
}

const audio = recordAudioStarts();

let saved: SessionRecord | null = null;
let cancelled = false;
let root: Root | null = null;
let host: HTMLElement | null = null;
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
  saved = null;
  cancelled = false;
  frameTimes = [];
  lastFrame = 0;
  sampling = true;
  requestAnimationFrame(sample);
  marks.mounted = performance.now();
  marks.running = 0;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  root.render(
    <TrainingView
      task={run.task}
      participantId="browser-subject"
      level={run.level}
      bpm={run.bpm}
      durationSeconds={run.durationSeconds}
      soundMode="classic"
      musicVolume={100}
      effectsVolume={100}
      colorConfig={{} as ColorConfig}
      dualConfig={DEFAULT_DUAL_CONFIG}
      onCancel={() => (cancelled = true)}
      onSave={(record) => (saved = record)}
    />,
  );
}

function unmount(): void {
  sampling = false;
  root?.unmount();
  root = null;
  host?.remove();
  host = null;
}

/** Performance times (ms) of the run's beats once scheduled (after the three count-in clicks). */
function beatTimes(): number[] | null {
  return audio.beatTimes();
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
    sportsHarness?: {
      mount: typeof mount;
      unmount: typeof unmount;
      beatTimes: typeof beatTimes;
      stage: typeof stage;
      frameTimes: () => number[];
      marks: () => typeof marks;
      saved: () => SessionRecord | null;
      cancelled: () => boolean;
    };
  }
}

window.sportsHarness = { mount, unmount, beatTimes, stage, frameTimes: () => frameTimes, marks: () => marks, saved: () => saved, cancelled: () => cancelled };

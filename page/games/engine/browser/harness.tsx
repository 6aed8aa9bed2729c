// Entry bundled for a real browser by the engine games' browser test: mounts the training
// view with one of the fruit, drum and shooting games on the page's real Web Audio and
// WebGL, and reports the run's beat times, the audio contexts made and the saved record.
import { createRoot, type Root } from "react-dom/client";
import { recordAudioStarts } from "../../../rhythm/browser/audioStarts";
import { performanceTimeAt } from "../../../rhythm/clock";
import { DEFAULT_DUAL_CONFIG } from "../../dual/patterns";
import type { SessionRecord } from "../../../shell/records";
import { TrainingView } from "../../../app/training/TrainingView";
import type { ColorConfig } from "../../color/types";

export interface EngineHarnessRun {
  task: string;
  level: number;
  bpm: number;
  durationSeconds: number;
  effectsVolume: number;
}

const { starts, contexts } = recordAudioStarts();

let saved: SessionRecord | null = null;
let root: Root | null = null;
let runContext = 0;

function mount(run: EngineHarnessRun): void {
  saved = null;
  runContext = contexts.length;
  const host = document.createElement("div");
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
      effectsVolume={run.effectsVolume}
      colorConfig={{} as ColorConfig}
      dualConfig={DEFAULT_DUAL_CONFIG}
      onCancel={() => undefined}
      onSave={(record) => (saved = record)}
    />,
  );
}

function unmount(): void {
  root?.unmount();
  root = null;
  document.body.replaceChildren();
}

/** Performance times (ms) of the run's beats: the engine's clicks after its three count-in clicks. */
function beatTimes(): number[] | null {
  const context = contexts[runContext];
  if (!context || context.state !== "running") return null;
  const list = [...(starts.get(context) ?? [])].sort((a, b) => a - b);
  if (list.length < 4) return null;
  return list.slice(3).map((start) => performanceTimeAt(context, start + 0.004));
}

function audio(): { made: number; open: number } {
  const mine = contexts.slice(runContext);
  return { made: mine.length, open: mine.filter((c) => c.state !== "closed").length };
}

declare global {
  interface Window {
    engineHarness?: {
      mount: typeof mount;
      unmount: typeof unmount;
      beatTimes: typeof beatTimes;
      audio: typeof audio;
      saved: () => SessionRecord | null;
    };
  }
}

window.engineHarness = { mount, unmount, beatTimes, audio, saved: () => saved };

// Entry bundled for a real browser by the beat-hit browser test: mounts the training view
// on the page's real Web Audio, and reports the run's beat times and the saved record.
import { createRoot } from "react-dom/client";
import { performanceTimeAt } from "../../../rhythm/clock";
import { DEFAULT_DUAL_CONFIG } from "../../../shell/rules/dual";
import type { SessionRecord } from "../../../shell/records";
import { TrainingView } from "../../../app/training/TrainingView";
import type { ColorConfig } from "../../../shell/rules/color";

export interface BeatHarnessRun {
  task: string;
  level: number;
  bpm: number;
  durationSeconds: number;
}

/** Audio start times of every oscillator, per context. */
const starts = new Map<BaseAudioContext, number[]>();
const contexts: AudioContext[] = [];
const NativeContext = window.AudioContext;
window.AudioContext = class RecordingContext extends NativeContext {
  constructor(options?: AudioContextOptions) {
    super(options);
    contexts.push(this);
  }
} as typeof AudioContext;
const nativeStart = OscillatorNode.prototype.start;
OscillatorNode.prototype.start = function start(this: OscillatorNode, when?: number) {
  const list = starts.get(this.context) ?? [];
  list.push(when ?? 0);
  starts.set(this.context, list);
  return nativeStart.call(this, when);
};

let saved: SessionRecord | null = null;
let cancelled = false;

function mount(run: BeatHarnessRun): void {
  const host = document.createElement("div");
  document.body.appendChild(host);
  createRoot(host).render(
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

/**
 * Performance times (ms) of the run's beats once they are scheduled: the clicks after the
 * three count-in clicks, each opened 4 ms before its beat. Null before the run has started.
 */
function beatTimes(): number[] | null {
  const context = contexts[contexts.length - 1];
  if (!context || context.state !== "running") return null;
  const list = [...(starts.get(context) ?? [])].sort((a, b) => a - b);
  if (list.length < 4) return null;
  return list.slice(3).map((start) => performanceTimeAt(context, start + 0.004));
}

declare global {
  interface Window {
    beatHarness?: {
      mount: typeof mount;
      beatTimes: typeof beatTimes;
      saved: () => SessionRecord | null;
      cancelled: () => boolean;
    };
  }
}

window.beatHarness = { mount, beatTimes, saved: () => saved, cancelled: () => cancelled };

// Entry bundled for a real browser by the colour-game browser test: mounts the training view
// with the colour game on the page's real Web Audio, and reports the round's hit times and
// the saved record.
import { createRoot } from "react-dom/client";
import "../../../shell/styles.css";
import { performanceTimeAt } from "../../../rhythm/clock";
import { DEFAULT_DUAL_CONFIG } from "../../../shell/rules/dual";
import type { SessionRecord } from "../../../shell/records";
import { TrainingView } from "../../../app/training/TrainingView";
import { normalizeColorConfig } from "../config";

export interface ColorHarnessRun {
  config: object;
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
let interval = 1;

function mount(run: ColorHarnessRun): void {
  interval = 60 / run.bpm;
  const host = document.createElement("div");
  document.body.appendChild(host);
  createRoot(host).render(
    <TrainingView
      task="rhythmColor"
      participantId="browser-subject"
      level={1}
      bpm={run.bpm}
      durationSeconds={run.durationSeconds}
      soundMode="classic"
      musicVolume={100}
      effectsVolume={0}
      colorConfig={normalizeColorConfig(run.config)}
      dualConfig={DEFAULT_DUAL_CONFIG}
      onCancel={() => (cancelled = true)}
      onSave={(record) => (saved = record)}
    />,
  );
}

/**
 * Performance time (ms) of cue `index`'s hit, once the count-in is scheduled: the hit of cue
 * 0 is one interval after the last of the three count-in clicks (each opened 4 ms early).
 */
function hitTime(index: number): number | null {
  const context = contexts[contexts.length - 1];
  if (!context || context.state !== "running") return null;
  const list = starts.get(context) ?? [];
  if (list.length < 3) return null;
  const firstHit = list[2]! + 0.004 + interval;
  return performanceTimeAt(context, firstHit + index * interval);
}

declare global {
  interface Window {
    colorHarness?: {
      mount: typeof mount;
      hitTime: typeof hitTime;
      saved: () => SessionRecord | null;
      cancelled: () => boolean;
    };
  }
}

window.colorHarness = { mount, hitTime, saved: () => saved, cancelled: () => cancelled };

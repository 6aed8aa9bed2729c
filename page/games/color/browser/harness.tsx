// Entry bundled for a real browser by the colour-game browser test: mounts the training view
// with the colour game on the page's real Web Audio, and reports the round's hit times and
// the saved record.
import { createRoot } from "react-dom/client";
import "../../../shell/styles.css";
import { recordAudioStarts } from "../../../rhythm/browser/audioStarts";
import { performanceTimeAt } from "../../../rhythm/clock";
import { DEFAULT_DUAL_CONFIG } from "../../dual/patterns";
import type { SessionRecord } from "../../../shell/records";
import { TrainingView } from "../../../app/training/TrainingView";
import { normalizeColorConfig } from "../config";
import { audioSeconds } from "../../../wexel/clocks";

export interface ColorHarnessRun {
  config: object;
  bpm: number;
  durationSeconds: number;
}

const { starts, contexts } = recordAudioStarts();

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
  return performanceTimeAt(context, audioSeconds(firstHit + index * interval));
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

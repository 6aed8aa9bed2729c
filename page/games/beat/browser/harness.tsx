// Entry bundled for a real browser by the beat-hit browser test: mounts the training view
// on the page's real Web Audio, and reports the run's beat times and the saved record.
import { createRoot } from "react-dom/client";
import { recordAudioStarts } from "../../../rhythm/browser/audioStarts";
import { DEFAULT_DUAL_CONFIG } from "../../dual/patterns";
import type { SessionRecord } from "../../../shell/records";
import { TrainingView } from "../../../app/training/TrainingView";
import type { ColorConfig } from "../../color/types";

export interface BeatHarnessRun {
  task: string;
  level: number;
  bpm: number;
  durationSeconds: number;
}

const audio = recordAudioStarts();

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
  return audio.beatTimes();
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

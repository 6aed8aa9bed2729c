// For the games' real-browser tests and benchmarks: the training view mounted on the page's
// real Web Audio, with the run's beat times, the audio contexts it made and the saved record.
import { createRoot, type Root } from "react-dom/client";
import { recordAudioStarts } from "../../../rhythm/browser/audioStarts";
import type { SessionRecord } from "../../../shell/records";
import type { ColorConfig } from "../../../games/color/types";
import { DEFAULT_DUAL_CONFIG } from "../../../games/dual/patterns";
import { TrainingView } from "../TrainingView";

export interface TrainingHarnessRun {
  task: string;
  level: number;
  bpm: number;
  durationSeconds: number;
  /** Per cent; 100 when not given. */
  effectsVolume?: number;
}

export interface TrainingHarness {
  /** Mounts a run (in place of the one before). */
  mount(run: TrainingHarnessRun): void;
  unmount(): void;
  /**
   * Performance times (ms) of the run's beats once they are scheduled: the clicks of the run's
   * engine after its three count-in clicks, each opened 4 ms before its beat. Null before.
   */
  beatTimes(): number[] | null;
  /** The audio contexts the run made, and how many of them are still open. */
  audio(): { made: number; open: number };
  saved(): SessionRecord | null;
  cancelled(): boolean;
}

/** Starts recording the page's audio; call once when the harness loads, before any run. */
export function createTrainingHarness(): TrainingHarness {
  const audio = recordAudioStarts();
  let saved: SessionRecord | null = null;
  let cancelled = false;
  let root: Root | null = null;
  let host: HTMLElement | null = null;
  // The run's engine makes the first context after the mount (a game's effects may make another).
  let runContext = 0;

  function unmount(): void {
    root?.unmount();
    root = null;
    host?.remove();
    host = null;
  }

  function mount(run: TrainingHarnessRun): void {
    unmount();
    saved = null;
    cancelled = false;
    runContext = audio.contexts.length;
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
        effectsVolume={run.effectsVolume ?? 100}
        colorConfig={{} as ColorConfig}
        dualConfig={DEFAULT_DUAL_CONFIG}
        onCancel={() => (cancelled = true)}
        onSave={(record) => (saved = record)}
      />,
    );
  }

  return {
    mount,
    unmount,
    beatTimes: () => audio.beatTimes(4, runContext),
    audio: () => {
      const mine = audio.contexts.slice(runContext);
      return { made: mine.length, open: mine.filter((c) => c.state !== "closed").length };
    },
    saved: () => saved,
    cancelled: () => cancelled,
  };
}

// The audio context of a two-hand screen: created with the interactive latency hint,
// resumed with a bounded wait, and the strokes still sounding, stopped on leaving.
import { scheduleDrumVoice, type ScheduledSource } from "../../rhythm/sounds";
import { audioSeconds } from "../../wexel/clocks";

export { RESUME_WAIT_MS, resumeBounded } from "../../rhythm/audioResume";

export interface AudioDeps {
  createContext: () => AudioContext;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

export const browserAudioDeps = (): AudioDeps => ({
  createContext: () => new AudioContext({ latencyHint: "interactive" }),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
});

/** The sources of strokes that have not ended yet. */
export class SoundingNodes {
  private readonly nodes = new Set<ScheduledSource>();

  add(sources: readonly ScheduledSource[]): void {
    for (const source of sources) {
      this.nodes.add(source);
      source.onended = () => this.nodes.delete(source);
    }
  }

  get size(): number {
    return this.nodes.size;
  }

  stopAll(): void {
    for (const source of this.nodes) {
      try {
        source.stop();
      } catch {
        // A source that already ended cannot be stopped again.
      }
    }
    this.nodes.clear();
  }
}

/** Plays a hand's drum voice and keeps its sources until they end. */
export function playStroke(
  context: AudioContext,
  nodes: SoundingNodes,
  voice: string,
  time: number,
  volume: number,
  accent: boolean,
): void {
  nodes.add(scheduleDrumVoice(context, voice, audioSeconds(time), context.destination, volume, accent));
}

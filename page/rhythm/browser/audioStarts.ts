// For the real-browser harnesses: every audio context the page makes, and the start time of
// each oscillator per context, so a test can aim its input at the clicks the run scheduled.
import { performanceTimeAt } from "../clock";
import { audioSeconds } from "../../wexel/clocks";

export interface AudioStarts {
  readonly contexts: AudioContext[];
  readonly starts: Map<BaseAudioContext, number[]>;
  /**
   * Performance times (ms) of the beats of a running context (the one at `index` in
   * `contexts`, else the last): its clicks after the three count-in clicks, each opened 4 ms
   * before its beat. Null until `count` clicks in all.
   */
  beatTimes(count?: number, index?: number): number[] | null;
}

/** Starts recording; call once when the harness loads, before the page makes any context. */
export function recordAudioStarts(): AudioStarts {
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
  return {
    contexts,
    starts,
    beatTimes(count = 4, index = contexts.length - 1) {
      const context = contexts[index];
      if (!context || context.state !== "running") return null;
      const list = [...(starts.get(context) ?? [])].sort((a, b) => a - b);
      if (list.length < count) return null;
      return list.slice(3).map((start) => performanceTimeAt(context, audioSeconds(start + 0.004)));
    },
  };
}

// Entry bundled for a real browser by the two-hand browser test and benchmark: mounts the
// training view on the page's real Web Audio and reports the notes' times and the saved
// record; also measures frames, growth and rendered stroke onsets for the benchmark.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { recordAudioStarts } from "../../../rhythm/browser/audioStarts";
import { performanceTimeAt } from "../../../rhythm/clock";
import type { SessionRecord } from "../../../shell/records";
import { TrainingView } from "../../../app/training/TrainingView";
import type { ColorConfig } from "../../color/types";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig, type Hand } from "../patterns";
import { DualRhythmGame } from "../DualRhythmGame";
import { DualRound } from "../round";
import { playStroke, SoundingNodes } from "../audio";
import { LEAD_IN_BEATS } from "../session";
import "../../../shell/styles.css";
import { audioSeconds } from "../../../wexel/clocks";

export interface DualHarnessRun {
  level: number;
  bpm: number;
  durationSeconds: number;
  config: Partial<DualRhythmConfig>;
}

/** The native audio context: the frame benchmark's context stays out of the recorded ones. */
const NativeContext = window.AudioContext;
const { contexts, starts } = recordAudioStarts();

let saved: SessionRecord | null = null;
let cancelled = false;
let run: DualHarnessRun | null = null;

function mount(next: DualHarnessRun): void {
  run = next;
  const host = document.createElement("div");
  document.body.appendChild(host);
  createRoot(host).render(
    <TrainingView
      task="rhythmDual"
      participantId="browser-subject"
      level={next.level}
      bpm={next.bpm}
      durationSeconds={next.durationSeconds}
      soundMode="classic"
      musicVolume={100}
      effectsVolume={100}
      colorConfig={{} as ColorConfig}
      dualConfig={{ ...DEFAULT_DUAL_CONFIG, ...next.config }}
      onCancel={() => (cancelled = true)}
      onSave={(record) => (saved = record)}
    />,
  );
}

/** Performance time (ms) of a beat once the run has started (its lead-in is scheduled), else null. */
function beatTime(beat: number): number | null {
  const context = contexts[contexts.length - 1];
  // The first oscillator of the run's context: the first lead-in kick's envelope.
  const first = context ? starts.get(context)?.[0] : undefined;
  if (!context || first === undefined || !run) return null;
  const beatSeconds = 60 / run.bpm;
  // The first lead-in kick lies 3 beats before beat 0; its envelope opens 4 ms early.
  const beat0 = first + 0.004 + 3 * beatSeconds;
  return performanceTimeAt(context, audioSeconds(beat0 + beat * beatSeconds));
}

/**
 * Frame script time with the game `beats` beats in: the game runs on a real context whose
 * clock is read through a stand-in moved ahead, and each frame's work (rules and the
 * React commit) is timed.
 */
async function frameBench(config: Partial<DualRhythmConfig>, bpm: number, beats: number, frames: number): Promise<number[]> {
  const real = new NativeContext({ latencyHint: "interactive" });
  await real.resume();
  let offset = 0;
  const virtual = new Proxy(real, {
    get(target, prop) {
      if (prop === "currentTime") return target.currentTime + offset;
      if (prop === "getOutputTimestamp") {
        return () => {
          const stamp = target.getOutputTimestamp();
          return { contextTime: (stamp.contextTime ?? 0) + offset, performanceTime: stamp.performanceTime };
        };
      }
      const value = Reflect.get(target, prop, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  }) as AudioContext;
  const samples: number[] = [];
  let measuring = false;
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  await new Promise<void>((resolve) => {
    let seen = 0;
    const requestFrame = (step: () => void) =>
      requestAnimationFrame(() => {
        const t0 = performance.now();
        flushSync(step);
        if (measuring) samples.push(performance.now() - t0);
        seen += 1;
        if (seen === 5) {
          // Jump to `beats` beats after beat 0 (the lead-in is 4 beats), then measure.
          offset = ((LEAD_IN_BEATS + beats) * 60) / bpm;
        }
        if (seen === 10) measuring = true;
        if (samples.length >= frames) resolve();
      });
    root.render(
      <DualRhythmGame
        startLevel={2}
        bpm={bpm}
        durationSeconds={0}
        effectsVolume={100}
        config={{ ...DEFAULT_DUAL_CONFIG, ...config }}
        cancel={() => undefined}
        finish={() => undefined}
        deps={{ createContext: () => virtual, requestFrame }}
      />,
    );
  });
  root.unmount();
  host.remove();
  if (real.state !== "closed") await real.close();
  return samples;
}

/** The same frame timing around a trivial component: the machine's noise floor. */
async function frameBaseline(frames: number): Promise<number[]> {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const samples: number[] = [];
  await new Promise<void>((resolve) => {
    const tick = (n: number) =>
      requestAnimationFrame(() => {
        const t0 = performance.now();
        flushSync(() => root.render(<p>{n}</p>));
        samples.push(performance.now() - t0);
        if (samples.length >= frames) resolve();
        else tick(n + 1);
      });
    tick(0);
  });
  root.unmount();
  host.remove();
  return samples;
}

/**
 * Time (ms) of each growth of an unlimited game by 512 beats. With `collectFirst` (and a page
 * started with --expose-gc) a garbage collection runs before each, so the figure is the
 * growth's own work and not a collection of what the page allocated before.
 */
function growthBench(config: Partial<DualRhythmConfig>, bpm: number, growths: number, collectFirst = false): number[] {
  const collect = (window as unknown as { gc?: () => void }).gc;
  const round = new DualRound(
    { config: { ...DEFAULT_DUAL_CONFIG, ...config } as DualRhythmConfig, bpm, startLevel: 2, totalBeats: 512, unlimited: true, activeHands: ["left", "right"], beat0: 0 },
    { randomId: () => "x", isoNow: () => "", pageMsAt: (t) => t * 1000 },
  );
  const times: number[] = [];
  for (let i = 0; i < growths; i += 1) {
    if (collectFirst) collect?.();
    const t0 = performance.now();
    round.grow(round.totalBeats - 16);
    times.push(performance.now() - t0);
  }
  return times;
}

/**
 * Strokes of a game scheduled by its rules on an offline context in 16 ms frames, rendered,
 * and each stroke's first sounding sample against its scheduled envelope start (samples).
 */
async function onsetBench(config: Partial<DualRhythmConfig>, bpm: number, seconds: number, sampleRate = 48000) {
  const offline = new OfflineAudioContext(1, Math.ceil(seconds * sampleRate), sampleRate);
  const round = new DualRound(
    { config: { ...DEFAULT_DUAL_CONFIG, ...config } as DualRhythmConfig, bpm, startLevel: 2, totalBeats: ((seconds - 1) * bpm) / 60, unlimited: false, activeHands: ["left", "right"], beat0: 0.5 },
    { randomId: () => "x", isoNow: () => "", pageMsAt: (t) => t * 1000 },
  );
  const nodes = new SoundingNodes();
  const strokes: { time: number; hand: Hand }[] = [];
  for (let t = 0; t < seconds; t += 0.016) {
    for (const stroke of round.dueStrokes(t)) {
      // Only strokes that do not overlap the one before are measured, so each onset stands alone.
      strokes.push({ time: stroke.time, hand: stroke.target.hand });
      playStroke(offline as unknown as AudioContext, nodes, stroke.target.hand === "left" ? "kick" : "snare", stroke.time, 100, true);
    }
  }
  const data = (await offline.startRendering()).getChannelData(0);
  const errors: number[] = [];
  const times = [...new Set(strokes.map((s) => s.time))].sort((a, b) => a - b);
  for (let i = 0; i < times.length; i += 1) {
    const open = times[i]! - 0.004;
    const from = Math.floor((i === 0 ? 0 : times[i - 1]! + 0.3) * sampleRate);
    if (i > 0 && times[i - 1]! + 0.3 > open) continue;
    let first = -1;
    for (let k = Math.max(0, from); k < data.length; k += 1) {
      if (Math.abs(data[k]!) > 1e-6) {
        first = k;
        break;
      }
    }
    if (first >= 0) errors.push(first - open * sampleRate);
  }
  return { strokes: strokes.length, measured: errors.length, errors };
}

declare global {
  interface Window {
    dualHarness?: {
      mount: typeof mount;
      beatTime: typeof beatTime;
      saved: () => SessionRecord | null;
      cancelled: () => boolean;
      frameBench: typeof frameBench;
      frameBaseline: typeof frameBaseline;
      growthBench: typeof growthBench;
      onsetBench: typeof onsetBench;
    };
  }
}

window.dualHarness = { mount, beatTime, saved: () => saved, cancelled: () => cancelled, frameBench, frameBaseline, growthBench, onsetBench };

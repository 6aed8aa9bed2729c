// Entry bundled for a real browser by the click-track test and the rhythm benchmark: runs the
// beat engine there against a real Web Audio implementation.
import { BeatEngine, type EngineDeps, type EngineSettings } from "../engine";

export interface ClickTrackOptions {
  bpm: number;
  durationSeconds: number;
  sampleRate: number;
  soundMode: string;
  musicVolume: number;
}

export interface ClickTrack {
  /** Audio times of the count-in clicks and of every beat (s), as the engine scheduled them. */
  countIn: number[];
  beats: number[];
  /**
   * Frame at which each click found in the rendering begins, in order: the frame before its
   * first non-zero sample (a wave that starts at phase 0 has a zero first sample).
   */
  onsets: number[];
  /** Frames from each onset to the first zero crossing after it. */
  firstCrossings: number[];
  /** Largest absolute sample within 30 ms of each onset. */
  peaks: number[];
}

/** An offline context that the engine can drive like a live one (it is "running" from the start). */
function drivable(offline: OfflineAudioContext): AudioContext {
  return new Proxy(offline, {
    get(target, property) {
      if (property === "resume" || property === "suspend" || property === "close") return () => Promise.resolve();
      if (property === "state") return "running";
      const value = Reflect.get(target, property, target) as unknown;
      return typeof value === "function" ? (value as (...args: unknown[]) => unknown).bind(target) : value;
    },
  }) as unknown as AudioContext;
}

const SILENCE = 1e-9;
const GAP_FRAMES = 1000;

function findOnsets(data: Float32Array, sampleRate: number) {
  const onsets: number[] = [];
  const firstCrossings: number[] = [];
  const peaks: number[] = [];
  let quiet = GAP_FRAMES;
  for (let i = 0; i < data.length; i += 1) {
    const loud = Math.abs(data[i]!) > SILENCE;
    if (loud && quiet >= GAP_FRAMES) {
      onsets.push(i - 1);
      const sign = Math.sign(data[i]!);
      let crossing = i + 1;
      while (crossing < data.length && Math.sign(data[crossing]!) === sign) crossing += 1;
      firstCrossings.push(crossing - i);
      let peak = 0;
      const end = Math.min(data.length, i + Math.round(0.03 * sampleRate));
      for (let j = i; j < end; j += 1) peak = Math.max(peak, Math.abs(data[j]!));
      peaks.push(peak);
    }
    quiet = loud ? 0 : quiet + 1;
  }
  return { onsets, firstCrossings, peaks };
}

/** Schedules a timed run on an offline context, renders it and finds every click in it. */
export async function renderClickTrack(options: ClickTrackOptions): Promise<ClickTrack> {
  const interval = 60 / options.bpm;
  const seconds = 0.8 + 3 * interval + options.durationSeconds + 1;
  const offline = new OfflineAudioContext(1, Math.ceil(seconds * options.sampleRate), options.sampleRate);
  const context = drivable(offline);
  const settings: EngineSettings = {
    bpm: options.bpm,
    durationSeconds: options.durationSeconds,
    startLevel: 2,
    soundMode: options.soundMode,
    musicVolume: options.musicVolume,
    finish: () => {},
  };
  const engine = new BeatEngine(settings, {
    createContext: () => context,
    requestFrame: () => 0,
    cancelFrame: () => {},
    randomId: () => String(Math.random()),
    musicLayersEnabled: () => false,
  });
  await engine.start();
  const clock = engine.runClock()!;
  const beats = [...engine.beatTimes().entries()].sort(([a], [b]) => a - b).map(([, time]) => time);
  const countIn = [3, 2, 1].map((k) => clock.beatZero - k * clock.interval);
  const rendered = await offline.startRendering();
  return { countIn, beats, ...findOnsets(rendered.getChannelData(0), options.sampleRate) };
}

export interface FrameLoad {
  frameMs: number[];
  tapMs: number[];
  trials: number;
  state: string;
  isolated: boolean;
}

/**
 * Runs a live timed run on a real audio context with real animation frames while tapping
 * at a steady rate, and measures the engine's own work per frame and per tap.
 */
export async function measureFrameLoad(options: {
  bpm: number;
  durationSeconds: number;
  tapsPerSecond: number;
  measureSeconds: number;
}): Promise<FrameLoad> {
  const frameMs: number[] = [];
  const tapMs: number[] = [];
  const deps: Partial<EngineDeps> = {
    requestFrame: (step) =>
      requestAnimationFrame(() => {
        const started = performance.now();
        step();
        frameMs.push(performance.now() - started);
      }),
    randomId: () => String(Math.random()),
  };
  let trials = 0;
  const engine = new BeatEngine(
    {
      bpm: options.bpm,
      durationSeconds: options.durationSeconds,
      startLevel: 2,
      soundMode: "classic",
      musicVolume: 300,
      finish: (all) => {
        trials = all.length;
      },
    },
    deps,
  );
  await engine.start();
  const state = engine.runClock()?.context.state ?? "none";
  const tapper = setInterval(() => {
    const started = performance.now();
    engine.tap();
    tapMs.push(performance.now() - started);
  }, 1000 / options.tapsPerSecond);
  await new Promise((resolve) => setTimeout(resolve, options.measureSeconds * 1000));
  clearInterval(tapper);
  trials = engine.getView().trials.length;
  engine.dispose();
  return { frameMs, tapMs, trials, state, isolated: globalThis.crossOriginIsolated === true };
}

declare global {
  interface Window {
    rhythmHarness?: { renderClickTrack: typeof renderClickTrack; measureFrameLoad: typeof measureFrameLoad };
  }
}

window.rhythmHarness = { renderClickTrack, measureFrameLoad };

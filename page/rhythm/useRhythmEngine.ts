// React hook around the beat engine: one engine per mounted view, a run started when the
// caller's countdown reaches 0 (restarted when tempo, length, volume or sound change),
// auto-pause on leaving the window, and the wrist sensors' taps fed straight to `tap`.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { perfectWindowMs, type Hit } from "./judging";
import {
  AUTO_PAUSE_TEXT,
  BeatEngine,
  totalBeatsOf,
  type EngineDeps,
  type EngineSettings,
  type EngineView,
  type TapDetails,
} from "./engine";
import { useWristTapInput } from "./useWristTapInput";

export interface RhythmEngineOptions extends EngineSettings {
  /** The caller's own visual countdown before the start; 0 once it has run out. */
  countdown: number;
  autoPause?: boolean;
  /**
   * True (the default): the view renders on every frame of the run. False: it renders only
   * when something but the ball, the phase and the position changes (a beat, a hit, a pause,
   * a second of the clock), and the returned `ballX`, `phase` and `position` are those of that
   * render; a stage that moves with the beat reads them through `live` or `watch`. A change
   * that the engine's frame makes (a beat, a second, a missed beat) then renders as an
   * ordinary update after that frame instead of inside it, so that the stage's drawing does
   * not wait for it; a tap's change still renders at the end of its event.
   */
  renderEveryFrame?: boolean;
}

/** The fields that change on every frame of a run. */
const FRAME_FIELDS: ReadonlySet<string> = new Set<keyof EngineView>(["ballX", "phase", "position"]);

function sameApartFromFrame(a: EngineView, b: EngineView): boolean {
  for (const key of Object.keys(b) as (keyof EngineView)[]) {
    if (!FRAME_FIELDS.has(key) && a[key] !== b[key]) return false;
  }
  return true;
}

export interface RhythmEngine extends EngineView {
  pause: (reason?: string) => void;
  resume: () => Promise<void>;
  /**
   * Judges a tap. Pass a compensated performance time (ms) for key and pedal taps; bind it
   * directly as the stage's pointer-down handler for screen taps, which are then timed from
   * the pointer event's own time stamp.
   */
  tap: (time?: unknown, details?: TapDetails) => Hit | undefined;
  finishNow: () => void;
  /** The engine's current view, for a stage's own frame loop. */
  live: () => EngineView;
  /** Calls `listener` with every view the engine publishes; returns the unsubscribe. */
  watch: (listener: (view: EngineView) => void) => () => void;
}

export function useRhythmEngine(options: RhythmEngineOptions, deps?: Partial<EngineDeps>): RhythmEngine {
  const [engine] = useState(() => new BeatEngine(options, deps));
  engine.update(options);
  const everyFrame = options.renderEveryFrame ?? true;
  const subscribeEveryFrame = useCallback((listener: () => void) => (everyFrame ? engine.subscribe(listener) : () => undefined), [engine, everyFrame]);
  const frameView = useSyncExternalStore(subscribeEveryFrame, engine.getView, engine.getView);
  const [changedView, setChangedView] = useState(engine.getView);
  const shown = useRef(changedView);
  useEffect(() => {
    if (everyFrame) return undefined;
    const check = () => {
      const next = engine.getView();
      const last = shown.current;
      if (last === next || sameApartFromFrame(last, next)) return;
      shown.current = next;
      setChangedView(next);
    };
    check();
    return engine.subscribe(check);
  }, [engine, everyFrame]);
  const view = everyFrame ? frameView : changedView;
  const watch = useCallback((listener: (view: EngineView) => void) => engine.subscribe(() => listener(engine.getView())), [engine]);
  const { bpm, durationSeconds, musicVolume, soundMode, startLevel } = options;
  const ready = options.countdown === 0;
  const autoPause = options.autoPause ?? false;

  useEffect(() => {
    if (!ready) {
      engine.prepare();
      return undefined;
    }
    void engine.start();
    return () => engine.stopRun();
  }, [engine, ready, bpm, durationSeconds, musicVolume, soundMode]);

  useEffect(() => () => engine.dispose(), [engine]);

  useEffect(() => {
    if (!autoPause || !ready) return undefined;
    const onVisibility = () => {
      if (document.hidden) engine.pause(AUTO_PAUSE_TEXT);
    };
    const onBlur = () => engine.pause(AUTO_PAUSE_TEXT);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("blur", onBlur);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("blur", onBlur);
    };
  }, [engine, autoPause, ready]);

  useWristTapInput({
    enabled: ready && !view.paused,
    onTap: (time, details) => {
      engine.tap(time, details);
    },
  });

  const totalBeats = totalBeatsOf(durationSeconds, bpm);
  return {
    ...view,
    totalBeats,
    unlimited: totalBeats === Infinity,
    intervalMs: 60000 / bpm,
    perfectWindow: perfectWindowMs(startLevel),
    pause: engine.pause,
    resume: engine.resume,
    tap: engine.tap,
    finishNow: engine.finishNow,
    live: engine.getView,
    watch,
  };
}

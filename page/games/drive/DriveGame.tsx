// The drive game screen: ready screen with a road preview, settings dialog, and the round
// itself (header, progress, goal, road canvas, countdown, pause, feedback, tap buttons).
import { memo, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { eventTimeToPerformanceMs } from "../../rhythm/compensation";
import { COIN_SVG, svgDataUrl } from "./art";
import { applyDriveDifficulty, freshSeed, isRapid, laneLineLeadMs, loadDriveSettings, normalizeDriveConfig, travelTimeMs, type DriveConfig } from "./config";
import { DriveRun, browserRunDeps, type DriveFinishHandler, type DriveRunDeps, type DriveView } from "./run";
import { DriveSettingsDialog, withTask } from "./DriveSettingsDialog";
import { PauseBox } from "./PauseBox";
import { PairedWristInput, SingleWristInput, type PairedBridge } from "./DriveInputs";
import { RoadCanvas } from "./RoadCanvas";
import type { RoadSceneInput } from "./roadScene";
import { driveLevel, hasRamp } from "./road";
import type { DriveTarget } from "./schedule";
import type { DriveInputSource, Hand, SensorDetails } from "./session";
import { driveGoal, driveStats, type DriveGoal } from "./stats";
import { BpmField, ChoiceGroup, durationChoices, speedChoices, taskChoices, tierChoices } from "./choices";
import type { WristDeps } from "../../rhythm/wristInput";
import * as T from "./texts";
import "../../play/widgets.css";
import "./drive.css";

export interface DriveGameProps {
  cancel: () => void;
  finish: DriveFinishHandler;
  /** The configuration of a saved round to replay. */
  initialConfig?: unknown;
  /** Clocks, frames and audio (tests pass their own). */
  deps?: DriveRunDeps;
  wristDeps?: WristDeps;
  pairedBridge?: PairedBridge;
}

export function initialDriveConfig(initial: unknown, random: () => number = Math.random): DriveConfig {
  if (initial !== undefined && initial !== null) return normalizeDriveConfig(initial);
  const stored = loadDriveSettings();
  return stored.route === "random" ? { ...stored, seed: freshSeed(random) } : stored;
}

const prefersReducedMotion = () => typeof window !== "undefined" && window.matchMedia?.("(prefers-reduced-motion: reduce)").matches === true;

function sceneLabel(config: DriveConfig): string {
  if (config.task === "reaction") return T.SCENE_LABELS.reaction;
  if (config.task === "rhythm") return T.SCENE_LABELS.rhythm;
  return config.mode === "dual" ? T.SCENE_LABELS.twoCars : T.SCENE_LABELS.oneCar;
}

/** The ready screen's still road: a coin, and (but for the one-car reaction task) a second target. */
export function previewTargets(config: DriveConfig): DriveTarget[] {
  const travel = travelTimeMs(config);
  const targets: DriveTarget[] = [{ id: "preview-0", arrivalMs: 0.29 * travel, car: 0, lane: 1, kind: "coin", simultaneous: false }];
  if (!(config.task === "reaction" && config.mode !== "dual")) {
    targets.push({
      id: "preview-1",
      arrivalMs: 0.58 * travel,
      car: config.mode === "dual" ? 1 : 0,
      lane: 0,
      kind: config.task === "reaction" ? "coin" : "barrier",
      simultaneous: false,
    });
  }
  return targets;
}

function progressLine(config: DriveConfig, elapsed: number): string {
  if (hasRamp(config)) {
    const level = driveLevel(config, elapsed);
    const s = Math.ceil((20000 - (elapsed % 20000)) / 1000);
    return T.stageLine(level) + (level < 10 ? T.speedUpIn(s) : T.TOP_STAGE);
  }
  if (config.durationSeconds > 0) return T.fixedRemaining(Math.max(0, Math.ceil(config.durationSeconds - elapsed / 1000)));
  return T.FIXED_UNLIMITED;
}

const idle: DriveView = { running: false, paused: false, countdown: 0, snapshot: null, message: "", crashFlash: 0, finished: false };

export function DriveGame(props: DriveGameProps) {
  const [config, setConfig] = useState<DriveConfig>(() => initialDriveConfig(props.initialConfig));
  const [view, setView] = useState<DriveView>(idle);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const pausedBeforeSettings = useRef(false);
  const runRef = useRef<DriveRun | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const makeRun = useCallback(
    () =>
      new DriveRun(latest.current.deps ?? browserRunDeps(), setView, (trials, startedAt, cfg, summary) =>
        latest.current.finish(trials, startedAt, cfg, summary),
      ),
    [],
  );
  const runOf = () => (runRef.current ??= makeRun());
  useEffect(() => {
    runRef.current ??= makeRun();
    return () => {
      runRef.current?.dispose();
      runRef.current = null;
    };
  }, [makeRun]);

  const session = runRef.current?.session ?? null;
  const active = view.running && session ? session.config : config;
  const counting = view.running && view.countdown > 0;
  const live = view.running && !view.finished && !view.paused && view.countdown === 0;
  const inputsEnabled = live && !settingsOpen;

  const tap = useCallback((hand: Hand, details?: SensorDetails, at?: number, source?: DriveInputSource) => runRef.current?.tap(hand, details, at, source), []);

  // Pause on Escape, on losing focus and when hidden.
  const settingsRef = useRef(settingsOpen);
  settingsRef.current = settingsOpen;
  const viewRef = useRef(view);
  viewRef.current = view;
  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    const run = runRef.current;
    if (run && viewRef.current.running) run.setPaused(pausedBeforeSettings.current);
  }, []);
  const openSettings = () => {
    pausedBeforeSettings.current = view.paused;
    runRef.current?.setPaused(true);
    setSettingsOpen(true);
  };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.repeat) return;
      if (settingsRef.current) {
        event.preventDefault();
        closeSettings();
      } else if (viewRef.current.running && !viewRef.current.finished) {
        event.preventDefault();
        runRef.current?.togglePause();
      }
    };
    const pause = () => {
      if (viewRef.current.running && !viewRef.current.finished) runRef.current?.setPaused(true);
    };
    const onVisibility = () => {
      if (document.hidden) pause();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", pause);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", pause);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [closeSettings]);

  useKeyboardTapInput({
    enabled: inputsEnabled,
    mode: active.mode === "single" ? "single" : "dual",
    eventTiming: true,
    compensateAudio: false,
    onTap: (hand, time) => tap(hand, undefined, time, "keyboard"),
  });

  const start = () => {
    const next = normalizeDriveConfig(config);
    setConfig(next);
    setSettingsOpen(false);
    runOf().start(next);
  };

  const back = () => {
    if (view.running && view.countdown === 0 && !view.finished) runRef.current?.finish();
    else props.cancel();
  };

  // Handlers that keep their identity, so that the parts of the running view that did not
  // change are not rendered again each time the round publishes its state.
  const handlers = useRef({ back, openSettings });
  handlers.current = { back, openSettings };
  const onBack = useCallback(() => handlers.current.back(), []);
  const onOpenSettings = useCallback(() => handlers.current.openSettings(), []);
  const onTogglePause = useCallback(() => runRef.current?.togglePause(), []);
  const onFinish = useCallback(() => runRef.current?.finish(), []);
  const onResume = useCallback(() => runRef.current?.setPaused(false), []);
  const onSensorFailure = useCallback(() => runRef.current?.notify(T.SENSORS_MISSING), []);

  const reducedMotion = useMemo(prefersReducedMotion, []);
  const scene = useCallback((): RoadSceneInput => {
    const run = runRef.current;
    const current = run?.session;
    const state = run?.state;
    if (current && state?.running) {
      const snapshot = current.snapshot();
      return {
        config: current.config,
        elapsedMs: snapshot.elapsedMs,
        lanes: snapshot.lanes,
        targets: snapshot.targets,
        trials: current.trials,
        active: true,
        markCueShown: (id, t) => current.markCueShown(id, t),
        reducedMotion,
        pictures: null,
      };
    }
    return { config: configRef.current, elapsedMs: 0, lanes: [0, 0], targets: previewTargets(configRef.current), trials: [], active: false, reducedMotion, pictures: null };
  }, [reducedMotion]);
  const configRef = useRef(config);
  configRef.current = config;

  const snapshot = view.snapshot;
  const elapsed = snapshot?.elapsedMs ?? 0;
  const trials = snapshot?.trials ?? [];
  const stats = useMemo(() => driveStats(trials), [trials, trials.length]);
  const goal = useMemo(() => driveGoal(active, trials), [active, trials.length]);
  const hearts = Math.max(0, 3 - (session?.collisions ?? 0));
  const rapid = isRapid(active);
  const beat = 60000 / active.bpm;
  const next = session?.nextTarget();
  const buttonsDisabled = !view.running || view.paused || counting || view.finished;
  const dataAttributes = {
    "data-task": active.task,
    "data-difficulty": active.difficulty,
    "data-mode": active.mode,
    "data-seed": active.seed,
    "data-running": String(view.running),
    "data-paused": String(view.paused),
    "data-countdown": view.countdown,
    "data-elapsed-ms": Math.round(elapsed),
    "data-trial-count": trials.length,
    "data-lane-0": (snapshot?.lanes[0] ?? 0).toFixed(3),
    "data-lane-1": (snapshot?.lanes[1] ?? 0).toFixed(3),
    "data-next-hit-ms": next?.hitMs ?? "",
    "data-next-arrival-ms": next ? Math.round(next.arrivalMs) : "",
    "data-next-id": next?.id ?? "",
  };

  const dialog = settingsOpen ? (
    <DriveSettingsDialog config={config} locked={view.running && !view.finished} onChange={setConfig} onClose={closeSettings} />
  ) : null;

  const inputs = (
    <>
      {active.mode === "single" ? <SingleWristInput enabled={inputsEnabled} onTap={tap} deps={props.wristDeps} /> : null}
      {active.mode === "hands" || active.mode === "dual" ? (
        <PairedWristInput enabled={inputsEnabled} onTap={tap} onFailure={onSensorFailure} bridge={props.pairedBridge} />
      ) : null}
    </>
  );

  if (!view.running) {
    const texts = T.TASK_TEXTS[config.task];
    return (
      <div className="vx-drive vx-drive--ready" {...dataAttributes}>
        <header className="vx-drive__header">
          <button type="button" className="vx-button vx-button--quiet" onClick={props.cancel}>
            {T.BACK}
          </button>
          <h1 className="vx-drive__title">{T.DRIVE_TITLE}</h1>
          <button type="button" className="vx-button vx-button--quiet" onClick={openSettings}>
            {T.SETTINGS}
          </button>
        </header>
        <div className="vx-drive-ready">
          <figure className="vx-drive-ready__preview">
            <RoadCanvas scene={scene} label={sceneLabel(config)} />
            <figcaption>
              <span className="vx-drive-eyebrow">{T.PREVIEW_LABEL}</span>
              <span>{T.MODE_TEXTS[config.mode].title}</span>
            </figcaption>
          </figure>
          <section className="vx-drive-ready__panel">
            <p className="vx-drive-eyebrow">{texts.title}</p>
            <h2>{texts.headline}</h2>
            <p className="vx-drive-ready__detail">{isRapid(config) ? texts.rapidDetail : texts.longDetail}</p>
            <ChoiceGroup label={T.GROUP_PLAY} choices={taskChoices} value={config.task} onChoose={(task) => setConfig(withTask(config, task))} />
            <ChoiceGroup label={T.GROUP_TIER} choices={tierChoices} value={config.difficulty} onChoose={(tier) => setConfig(applyDriveDifficulty(tier, config))} />
            <ChoiceGroup label={T.GROUP_SPEED} choices={speedChoices} value={config.speed} onChoose={(speed) => setConfig(normalizeDriveConfig({ ...config, speed }))} />
            <ChoiceGroup
              label={T.GROUP_DURATION}
              choices={durationChoices}
              value={config.durationSeconds}
              onChoose={(durationSeconds) => setConfig(normalizeDriveConfig({ ...config, durationSeconds }))}
            />
            {config.task === "rhythm" ? (
              <BpmField label={T.GROUP_BPM} value={config.bpm} onChange={(bpm) => setConfig(normalizeDriveConfig({ ...config, bpm }))} />
            ) : null}
            <div className="vx-drive-goal">
              <span className="vx-drive-eyebrow">{T.GOAL_HEADING}</span>
              <strong>{driveGoal(config, []).label}</strong>
            </div>
            <div className="vx-drive-ready__actions">
              <button type="button" className="vx-button vx-button--primary" onClick={start}>
                {T.START}
              </button>
              <button type="button" className="vx-button" onClick={openSettings}>
                {T.MORE_SETTINGS}
              </button>
            </div>
          </section>
        </div>
        {dialog}
      </div>
    );
  }

  const timed = active.durationSeconds > 0;
  const bar = timed ? Math.min(100, elapsed / (active.durationSeconds * 10)) : (elapsed % 20000) / 200;
  const buttons = active.mode === "single" ? null : T.BUTTONS[active.mode];
  const footerDisabled = !view.running || counting || view.finished;

  return (
    <div className={`vx-drive vx-drive--running${rapid ? " vx-drive--rapid" : ""}`} {...dataAttributes}>
      {inputs}
      <RunHeader coins={stats.coins} hearts={hearts} seconds={Math.floor(elapsed / 1000)} onBack={onBack} onSettings={onOpenSettings} />

      <div className="vx-drive__status">
        <RunProgress title={`${T.TASK_TEXTS[active.task].title} · ${T.TIER_NAMES[active.difficulty - 1]}`} percent={bar} line={progressLine(active, elapsed)} />
        {stats.streak >= 3 ? <span className="vx-drive-chain">{T.chainBadge(stats.streak)}</span> : null}
        {active.task === "rhythm" && live ? <BeatProgress hint={`${rapid ? T.RHYTHM_HINT_RAPID : T.RHYTHM_HINT} · ${active.bpm} BPM`} percent={((elapsed % beat) / beat) * 100} /> : null}
        {/* last, so that it keeps its place at the row's end when the beat bar comes in */}
        <RunGoal goal={goal} />
      </div>

      <div className="vx-drive__stage" data-lane-line={active.task === "rhythm" ? laneLineLeadMs(active) : undefined}>
        <RoadCanvas scene={scene} label={sceneLabel(active)} />
        {view.crashFlash > 0 ? <div key={view.crashFlash} className="vx-drive__flash" aria-hidden="true" /> : null}
        {counting ? (
          <div className="vx-drive-countdown" role="status">
            <span>{T.COUNTDOWN_HEADING}</span>
            <strong>{view.countdown}</strong>
          </div>
        ) : null}
        {view.paused && !settingsOpen && !view.finished ? <PauseBox onResume={onResume} onFinish={onFinish} /> : null}
        <p className="vx-drive__message" role="status" aria-live="polite">
          {view.message}
        </p>
      </div>

      <div className="vx-drive__pads">
        {buttons ? (
          (["left", "right"] as const).map((hand) => (
            <TapButton key={hand} hand={hand} label={buttons[hand]} disabled={buttonsDisabled} onTap={tap} className={`vx-drive-pad vx-drive-pad--${hand}${active.mode === "dual" ? ` vx-drive-pad--car${hand === "left" ? 0 : 1}` : ""}`} />
          ))
        ) : (
          <TapButton hand="left" label={T.SINGLE_BUTTON} disabled={buttonsDisabled} onTap={tap} className="vx-drive-pad vx-drive-pad--single" />
        )}
      </div>

      <RunFooter paused={view.paused} disabled={footerDisabled} onToggle={onTogglePause} onFinish={onFinish} />
      {dialog}
    </div>
  );
}

/** A tap button: taps on the primary pointer's press, and on a keyboard-activated click. */
const TapButton = memo(function TapButton(props: { hand: Hand; label: string; disabled: boolean; onTap: (hand: Hand, details?: SensorDetails, at?: number) => void; className: string }) {
  const onPointerDown = (event: ReactPointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || event.isPrimary === false) return;
    event.preventDefault();
    props.onTap(props.hand, undefined, eventTimeToPerformanceMs(event));
  };
  return (
    <button
      type="button"
      className={props.className}
      disabled={props.disabled}
      onPointerDown={onPointerDown}
      onClick={(event) => {
        if (event.detail === 0) props.onTap(props.hand);
      }}
    >
      {props.label}
    </button>
  );
});

const COIN_PICTURE = svgDataUrl(COIN_SVG);

/** The running view's header: back, title, coins, hearts, whole seconds, settings. */
const RunHeader = memo(function RunHeader(props: { coins: number; hearts: number; seconds: number; onBack: () => void; onSettings: () => void }) {
  return (
    <header className="vx-drive__header">
      <button type="button" className="vx-button vx-button--quiet" onClick={props.onBack}>
        {T.BACK}
      </button>
      <h1 className="vx-drive__title">{T.DRIVE_TITLE}</h1>
      <span className="vx-drive__coins">
        <img src={COIN_PICTURE} width={22} height={22} alt="" />
        {T.coinCounter(props.coins)}
      </span>
      <span className="vx-drive__hearts" role="img" aria-label={T.heartsLabel(props.hearts)}>
        {[0, 1, 2].map((i) => (
          <span key={i} className={i < props.hearts ? "vx-drive__heart vx-drive__heart--full" : "vx-drive__heart"} aria-hidden="true">
            ♥
          </span>
        ))}
      </span>
      <span className="vx-drive__clock">{`${props.seconds}${T.SECONDS_SUFFIX}`}</span>
      <button type="button" className="vx-button vx-button--quiet" onClick={props.onSettings}>
        {T.SETTINGS}
      </button>
    </header>
  );
});

/** A strip filled to `percent`; it is scaled rather than resized, so a new value needs no layout. */
function FillTrack(props: { className: string; fillClassName: string; percent: number }) {
  return (
    <div className={props.className}>
      <div className={props.fillClassName} style={{ transform: `scaleX(${Math.min(100, Math.max(0, props.percent)) / 100})` }} />
    </div>
  );
}

const RunProgress = memo(function RunProgress(props: { title: string; percent: number; line: string }) {
  return (
    <div className="vx-drive-progress">
      <span>{props.title}</span>
      <FillTrack className="vx-drive-progress__track" fillClassName="vx-drive-progress__fill" percent={props.percent} />
      <span className="vx-drive-progress__line">{props.line}</span>
    </div>
  );
});

const RunGoal = memo(function RunGoal({ goal }: { goal: DriveGoal }) {
  return (
    <div className={goal.reached ? "vx-drive-goal vx-drive-goal--reached" : "vx-drive-goal"}>
      <span className="vx-drive-eyebrow">{goal.reached ? T.GOAL_REACHED : T.GOAL_HEADING}</span>
      <strong>{goal.label}</strong>
      <span>{`${Math.min(goal.current, goal.target)} / ${goal.target}`}</span>
    </div>
  );
});

function BeatProgress(props: { hint: string; percent: number }) {
  return (
    <div className="vx-drive-beat">
      <span>{props.hint}</span>
      <div className="vx-drive-beat__track" role="progressbar" aria-label={T.BEAT_PROGRESS} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(props.percent)}>
        <div className="vx-drive-beat__fill" style={{ transform: `scaleX(${props.percent / 100})` }} />
      </div>
    </div>
  );
}

const RunFooter = memo(function RunFooter(props: { paused: boolean; disabled: boolean; onToggle: () => void; onFinish: () => void }) {
  return (
    <footer className="vx-drive__footer">
      <button type="button" className="vx-button" disabled={props.disabled} onClick={props.onToggle}>
        {props.paused ? T.CONTINUE : T.PAUSE}
      </button>
      <button type="button" className="vx-button vx-drive__end" disabled={props.disabled} onClick={props.onFinish}>
        {T.END_TRAINING}
      </button>
    </footer>
  );
});

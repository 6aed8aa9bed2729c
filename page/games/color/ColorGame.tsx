// The colour game screen: one round of fur balls on the beat. The round itself (clock,
// judging, sounds, feedback) is `ColorRound`; this connects it to the screen, the keys,
// pedals, wireless button and wrist sensors, and draws it.
import { memo, useEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent } from "react";
import { leadInNumber } from "../../rhythm/clock";
import { compensateTapTime, eventTimeToPerformanceMs } from "../../rhythm/compensation";
import { loadWirelessButtonKey } from "../../rhythm/keys";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { useWristTapInput } from "../../rhythm/useWristTapInput";
import { MAX_WRIST_LATENCY_MS, MOTION_TAP_EVENT, TapDeduplicator, loadDualHandDevices, wristTapArrival, type MotionTapEvent } from "../../rhythm/wristInput";
import { isInsideShell } from "../../wexel/core";
import { listen } from "../../wexel/event";
import { BeatCounter } from "../../play/BeatCounter";
import { FurMonster } from "./FurMonster";
import { LeadInBadge } from "../../play/LeadInBadge";
import { colorById, colorLevel, colorTask, alternatesRules } from "./config";
import { colorGoal } from "./summary";
import { ProgressRing, ringShare } from "./ProgressRing";
import { ColorRound, browserRoundDeps, type ColorRoundDeps, type FeedbackItem } from "./round";
import * as T from "./texts";
import type { ColorConfig, ColorCue, ColorRule, ColorTrial } from "./types";
import { progressPercent, useBeatsDone, useClockFollower, useCueFrames } from "./useCueFrames";
import "./color.css";

export interface ColorGameProps {
  config: ColorConfig;
  bpm: number;
  /** Seconds; 0 = unlimited. */
  durationSeconds: number;
  soundMode: string;
  /** Per cent, 0 to 300. */
  musicVolume: number;
  effectsVolume: number;
  cancel: () => void;
  finish: (trials: ColorTrial[], startedAt: string, elapsedMs: number, seed: number) => void;
  /** Stand-ins for the audio context, clocks and frames (tests). */
  deps?: Partial<ColorRoundDeps>;
}

const Monster = memo(FurMonster);
const SEGMENT = 16;
const NOTICE_CUES = 4;
const HOT_STREAK = 5;

function ruleParts(config: ColorConfig, target: string, mode: ColorRule): string[] {
  const task = colorTask(config);
  if (task === "sync") return [T.RULE_SYNC];
  const label = colorById(target)?.label ?? target;
  return mode === "react" ? T.RULE_REACT_PARTS(task === "reaction", label) : T.RULE_INHIBIT_PARTS(label);
}

const ruleText = (config: ColorConfig, cue: ColorCue) => ruleParts(config, cue.target, cue.mode).join("");

/** A text that wraps only between its parts. */
function Phrase({ parts }: { parts: readonly string[] }) {
  return (
    <>
      {parts.map((part, k) => (
        <span key={k} className="vx-color__phrase">
          {part}
        </span>
      ))}
    </>
  );
}

function readyText(config: ColorConfig): string {
  const task = colorTask(config);
  if (task === "sync") return T.READY_SYNC;
  if (task === "reaction") return T.READY_REACTION;
  return config.mode === "react" ? T.READY_REACT : T.READY_INHIBIT;
}

function symbolOf(item: FeedbackItem): string {
  if (item.grade) return T.SYMBOLS[item.grade];
  return item.good ? T.SYMBOLS.good : T.SYMBOLS.bad;
}

/** The cue index of the next target or rule switch after `index`, when there is one. */
function nextSwitch(config: ColorConfig, index: number): number | null {
  const task = colorTask(config);
  const level = colorLevel(config.level);
  const practice = config.play === "practice";
  const candidates: number[] = [];
  if (task !== "sync" && config.colorMode === "dynamic" && (practice || level.switchEvery > 0)) {
    const every = practice ? config.switchEvery : level.switchEvery;
    candidates.push((Math.floor(index / every) + 1) * every);
  }
  if (alternatesRules(config)) candidates.push((Math.floor(index / SEGMENT) + 1) * SEGMENT);
  return candidates.length > 0 ? Math.min(...candidates) : null;
}

export function ColorGame(props: ColorGameProps) {
  const { config, cancel } = props;
  const sided = config.input === "sides" || config.level >= 9;
  const task = colorTask(config);
  const [round] = useState(() => {
    const wireless = loadWirelessButtonKey() !== null;
    const settle = isInsideShell() && !wireless ? 250 : 0;
    return new ColorRound(
      {
        config,
        bpm: props.bpm,
        durationSeconds: props.durationSeconds,
        soundMode: props.soundMode,
        musicVolume: props.musicVolume,
        effectsVolume: props.effectsVolume,
        finish: (...args) => latestFinish.current(...args),
      },
      settle,
      { ...browserRoundDeps(), ...props.deps },
    );
  });
  const latestFinish = useRef(props.finish);
  latestFinish.current = props.finish;
  // What a frame may change, and when the screen renders: see useCueFrames.
  const { view, cue, showing, marks, cellColors, noticeColor } = useCueFrames(round);
  const { phase, x } = view;
  const running = phase === "running";
  const { session } = round;
  const interval = session.intervalMs;
  const unlimited = !Number.isFinite(session.durationMs);

  useEffect(() => {
    round.attach();
    return () => round.dispose();
  }, [round]);

  // Pause when the window loses focus, the page is hidden, or on Escape.
  useEffect(() => {
    const onBlur = () => round.pause();
    const onVisibility = () => {
      if (document.hidden) round.pause();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.repeat && round.getView().phase === "running") round.pause();
    };
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("keydown", onKey);
    };
  }, [round]);

  useKeyboardTapInput({
    enabled: running,
    mode: sided ? "dual" : "single",
    eventTiming: true,
    onTap: (hand, time) => round.tap(hand, time, "keyboard"),
  });

  useWristTapInput({ enabled: running && !sided, onTap: (time) => round.tap("left", time, "wrist") });

  // Paired wrist sensors in sided play: each sensor is one hand.
  useEffect(() => {
    if (!sided || !isInsideShell() || loadWirelessButtonKey() !== null) return undefined;
    let live = true;
    let stop: (() => void) | null = null;
    const duplicates = new Map<string, TapDeduplicator>();
    listen<MotionTapEvent>(MOTION_TAP_EVENT, ({ payload, emittedAt }) => {
      const id = payload?.deviceId;
      if (typeof id !== "string") return;
      const bindings = loadDualHandDevices();
      if (bindings.left === bindings.right) return;
      const hand = id === bindings.left ? "left" : id === bindings.right ? "right" : null;
      if (!hand) return;
      const seen = duplicates.get(id) ?? new TapDeduplicator();
      duplicates.set(id, seen);
      if (!seen.accept(payload.peakUs)) return;
      const latency = Number.isFinite(payload.latencyMs) ? Math.min(MAX_WRIST_LATENCY_MS, Math.max(0, payload.latencyMs)) : 0;
      round.tap(hand, compensateTapTime(wristTapArrival(emittedAt, performance.now()) - latency, "wrist"), "wrist");
    }).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      () => {
        if (live) round.alert(T.SENSORS_UNAVAILABLE);
      },
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [round, sided]);

  const trialCount = session.trials.length;
  const goal = useMemo(() => colorGoal(config, session.trials), [config, session, trialCount]);
  const level = colorLevel(config.level);
  const tempo = Math.round(Math.min(240, Math.max(20, props.bpm)));

  const upcoming = nextSwitch(config, cue.index);
  const noticeCue = upcoming !== null && upcoming - cue.index <= NOTICE_CUES ? session.cue(upcoming) : undefined;
  const current = view.feedback && x < view.feedback.until ? view.feedback : null;
  let line: { symbol: string; text: string };
  if (current) line = { symbol: symbolOf(current), text: current.text };
  else if (phase === "finishing") line = { symbol: T.IDLE_SYMBOL, text: T.SAVING };
  else if (x >= cue.endMs) line = { symbol: T.IDLE_SYMBOL, text: T.ALMOST_DONE };
  else line = { symbol: T.IDLE_SYMBOL, text: T.LOOK_FIRST };

  const leadIn = running && x < 0 && task !== "reaction" ? leadInNumber((x - session.cue(0)!.hitMs) / interval) : 0;

  const gridTap = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.isPrimary === false) return;
    const box = event.currentTarget.getBoundingClientRect();
    const hand = sided && event.clientX > box.left + box.width / 2 ? "right" : "left";
    round.tap(hand, compensateTapTime(eventTimeToPerformanceMs(event), "screen"), "screen");
  };

  return (
    <div className={`vx-color${sided ? " vx-color--sided" : ""}`} data-phase={phase}>
      <header className="vx-color__top">
        <button type="button" className="vx-button vx-button--quiet vx-button--small" disabled={phase === "finishing"} onClick={() => round.exit(cancel)}>
          {T.EXIT}
        </button>
        <h1 className="vx-color__title">{T.SCREEN_TITLE(config.level)}</h1>
        <span className="vx-color__tempo">{task === "reaction" ? T.TEMPO_REACTION(tempo) : T.TEMPO_BEAT(tempo)}</span>
        <RoundCounter round={round} total={unlimited ? null : Math.floor(session.durationMs / interval + 1e-9)} />
        {unlimited && (
          <button type="button" className="vx-button vx-button--small" disabled={phase !== "running" && phase !== "paused"} onClick={() => round.finish()}>
            {T.FINISH_UNLIMITED}
          </button>
        )}
        <button type="button" className="vx-button vx-button--small" disabled={!running} onClick={() => round.pause()}>
          {T.PAUSE}
        </button>
      </header>
      {!unlimited && <RoundProgress round={round} />}

      <section className="vx-color__board">
        <RulePanel
          config={config}
          target={cue.target}
          mode={cue.mode}
          hasNotice={upcoming !== null}
          noticeDistance={noticeCue ? noticeCue.index - cue.index : null}
          noticeTarget={noticeCue?.target ?? null}
          noticeMode={noticeCue?.mode ?? null}
          noticeColor={noticeColor(noticeCue?.target)}
          streak={view.streak}
          goal={T.GOAL_LINE(goal.current, goal.target, goal.reached)}
        />

        <div className="vx-color__play">
          <div className="vx-color__stage">
            <div className="vx-color__grid" role="group" aria-label={T.GRID_NAME} onPointerDown={gridTap}>
              {Array.from({ length: 12 }, (_, cell) => {
                const active = showing && cue.cell === cell;
                const item = marks[cell];
                const visible = item && x < item.until && (!active || item.cue === cue.index) ? item : null;
                return (
                  <Cell
                    key={cell}
                    round={round}
                    place={cell}
                    looks={config.palette}
                    color={cellColors[cell]!}
                    active={active}
                    ring={active && cue.timingTask === "rhythm"}
                    onsetMs={active ? cue.onsetMs : 0}
                    item={visible}
                  />
                );
              })}
              {sided && <span className="vx-color__divider" aria-hidden="true" />}
              {sided && (
                <>
                  {/* Under the middle of each half of the grid, in the row kept free below it. */}
                  <span className="vx-color__side vx-color__side--left" aria-hidden="true">
                    {T.SIDE_LEFT}
                  </span>
                  <span className="vx-color__side vx-color__side--right" aria-hidden="true">
                    {T.SIDE_RIGHT}
                  </span>
                </>
              )}
            </div>
          </div>
          {sided && <div className="vx-color__sides" aria-hidden="true" />}
          <FeedbackLine symbol={line.symbol} text={line.text} tone={current ? (current.good ? "good" : "bad") : null} />
          <div className="vx-color__taps">
            {(sided ? (["left", "right"] as const) : (["left"] as const)).map((hand) => (
              <TapButton
                key={hand}
                round={round}
                hand={hand}
                label={sided ? (hand === "left" ? T.TAP_LEFT : T.TAP_RIGHT) : T.TAP}
                disabled={!(running && showing)}
              />
            ))}
          </div>
        </div>
      </section>

      {leadIn > 0 && <LeadInBadge leadIn={leadIn} />}

      {(phase === "ready" || phase === "paused") && (
        <Overlay
          config={config}
          phase={phase}
          confirm={view.confirm}
          alert={view.alert}
          cue={cue}
          levelName={level.name}
          sided={sided}
          goalLabel={goal.label}
          hasTrials={trialCount > 0}
          onStart={() => {
            round.closeConfirm();
            void round.start();
          }}
          onFinish={() => round.finish()}
          onCancel={cancel}
        />
      )}
      {phase !== "ready" && phase !== "paused" && view.alert && (
        <p className="vx-color__alert" role="alert">
          {view.alert}
        </p>
      )}
    </div>
  );
}

/**
 * The beat counter in a room of its own: an unseen counter with the widest numbers the round
 * can show keeps the room's size, and the counter itself stands in it out of the flow, so a
 * new count lays out nothing round it. It follows the clock by itself (`useBeatsDone`).
 */
const RoundCounter = memo(function RoundCounter({ round, total }: { round: ColorRound; total: number | null }) {
  const done = useBeatsDone(round);
  // Timed: as many digits left and done as the total has (the unseen total may have one more).
  // Unlimited: as many digits as the beat number has now.
  const room = total === null ? <BeatCounter done={10 ** String(done).length - 1} total={null} /> : <BeatCounter done={total} total={total * 2} />;
  return (
    <span className="vx-color__counter">
      <span className="vx-color__counter-room" aria-hidden="true">
        {room}
      </span>
      <BeatCounter done={done} total={total} />
    </span>
  );
});

/**
 * The progress of a timed round, following the clock: a strip in a layer of its own that is
 * only scaled (scaling it in the page's own layer laid the page out and drew it again on every
 * frame), and its value.
 */
const RoundProgress = memo(function RoundProgress({ round }: { round: ColorRound }) {
  const box = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLSpanElement>(null);
  const { durationMs } = round.session;
  useClockFollower(round, (x) => {
    const percent = progressPercent(x, durationMs);
    const scale = `scaleX(${percent / 100})`;
    if (strip.current && strip.current.style.transform !== scale) strip.current.style.setProperty("transform", scale);
    const now = String(Math.round(percent));
    if (box.current && box.current.getAttribute("aria-valuenow") !== now) box.current.setAttribute("aria-valuenow", now);
  });
  const percent = progressPercent(round.getView().x, durationMs);
  return (
    <div ref={box} className="vx-color__progress" role="progressbar" aria-label={T.PROGRESS_NAME} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}>
      <span ref={strip} style={{ transform: `scaleX(${percent / 100})` }} />
    </div>
  );
});

const Cell = memo(function Cell(props: {
  round: ColorRound;
  place: number;
  /** The colours of the round, each a picture the cell keeps (see useCueFrames). */
  looks: readonly string[];
  color: string;
  active: boolean;
  ring: boolean;
  onsetMs: number;
  item: FeedbackItem | null;
}) {
  const { round, place, looks, color, active, ring, onsetMs, item } = props;
  const pictures = looks.includes(color) ? looks : [...looks, color];
  const box = useRef<HTMLDivElement>(null);
  // Only the active cell follows the clock (the share of its cue that has passed), written
  // straight to the cell: the cell is not rendered again on every frame.
  useClockFollower(round, (x) => {
    const phase = String(active ? ringShare(x, onsetMs, round.session.intervalMs) : 0);
    if (box.current && box.current.style.getPropertyValue("--vx-color-phase") !== phase) box.current.style.setProperty("--vx-color-phase", phase);
  });
  const state = item ? (item.good ? " vx-color__cell--good" : " vx-color__cell--bad") : "";
  return (
    <div
      ref={box}
      className={`vx-color__cell${active ? " vx-color__cell--active" : ""}${state}`}
      style={{ "--vx-color-col": place % 4, "--vx-color-row": Math.floor(place / 4) } as CSSProperties}
    >
      <div className={`vx-color__ball${active ? "" : " vx-color__ball--hidden"}`} aria-hidden={!active}>
        {pictures.map((id) => (
          <div key={id} className={`vx-color__look${id === color ? "" : " vx-color__look--hidden"}`} aria-hidden={id !== color}>
            <Monster colorId={id} />
          </div>
        ))}
        <ProgressRing round={round} onsetMs={active && ring ? onsetMs : null} />
      </div>
      {item && (
        <div className="vx-color__mark" key={item.id}>
          <span className="vx-color__mark-symbol">{symbolOf(item)}</span>
          <span className="vx-color__mark-text">{item.text}</span>
          {item.grade === "perfect" && <span className="vx-color__burst" aria-hidden="true" />}
        </div>
      )}
    </div>
  );
});

interface RulePanelProps {
  config: ColorConfig;
  target: string;
  mode: ColorRule;
  /** Whether the round switches targets or rules at all (the notice keeps its room). */
  hasNotice: boolean;
  /** Cues to the next switch, when it is near enough to be announced. */
  noticeDistance: number | null;
  noticeTarget: string | null;
  noticeMode: ColorRule | null;
  /** The notice's picture, kept while no switch is near. */
  noticeColor: string;
  streak: number;
  goal: string;
}

/** The rule of the cue on screen, the notice of the next switch, the streak and the goal. */
const RulePanel = memo(function RulePanel(props: RulePanelProps) {
  const { config, noticeDistance, noticeTarget, noticeMode } = props;
  const notice = noticeDistance !== null && noticeTarget !== null && noticeMode !== null;
  return (
    <aside className="vx-color__rule">
      <div className="vx-color__rule-now">
        <div className="vx-color__monster">
          <Monster colorId={props.target} />
        </div>
        <div className="vx-color__slot vx-color__slot--rule">
          <p className="vx-color__rule-text">
            <Phrase parts={ruleParts(config, props.target, props.mode)} />
          </p>
        </div>
      </div>
      {props.hasNotice && (
        <div className="vx-color__slot vx-color__slot--notice">
          <div className={`vx-color__notice${notice ? "" : " vx-color__notice--idle"}`} role="status">
            <div className="vx-color__monster vx-color__monster--small" aria-hidden={!notice}>
              <Monster colorId={props.noticeColor} />
            </div>
            {notice && (
              <>
                <p>
                  <Phrase parts={T.NEXT_SWITCH_PARTS(noticeDistance)} />
                </p>
                <p className="vx-color__notice-rule">
                  <Phrase parts={ruleParts(config, noticeTarget, noticeMode)} />
                </p>
              </>
            )}
          </div>
        </div>
      )}
      <div className="vx-color__slot vx-color__slot--streak">
        <p className={`vx-color__streak${props.streak >= HOT_STREAK ? " vx-color__streak--hot" : ""}`}>{T.STREAK(props.streak)}</p>
      </div>
      <div className="vx-color__slot vx-color__slot--goal">
        <p className="vx-color__goal">{props.goal}</p>
      </div>
    </aside>
  );
});

/** The feedback line under the grid. */
const FeedbackLine = memo(function FeedbackLine({ symbol, text, tone }: { symbol: string; text: string; tone: "good" | "bad" | null }) {
  return (
    <div className="vx-color__slot vx-color__slot--line">
      <p className={`vx-color__line${tone ? ` vx-color__line--${tone}` : ""}`} aria-live="polite">
        <span className="vx-color__line-symbol">{symbol}</span> {text}
      </p>
    </div>
  );
});

/** A tap button: taps on the primary button's pointer-down, or on a keyboard-activated click. */
const TapButton = memo(function TapButton({ round, hand, label, disabled }: { round: ColorRound; hand: "left" | "right"; label: string; disabled: boolean }) {
  const tap = (time: number) => round.tap(hand, time, "screen");
  return (
    <button
      type="button"
      className="vx-button vx-button--primary vx-color__tap"
      disabled={disabled}
      onPointerDown={(event) => {
        event.stopPropagation();
        if (event.button === 0 && event.isPrimary !== false) tap(compensateTapTime(eventTimeToPerformanceMs(event), "screen"));
      }}
      onClick={(event) => {
        if (event.detail === 0) tap(compensateTapTime(eventTimeToPerformanceMs(event), "screen"));
      }}
    >
      {label}
    </button>
  );
});

interface OverlayProps {
  config: ColorConfig;
  phase: "ready" | "paused";
  confirm: boolean;
  alert: string;
  cue: ColorCue;
  levelName: string;
  sided: boolean;
  goalLabel: string;
  hasTrials: boolean;
  onStart: () => void;
  onFinish: () => void;
  onCancel: () => void;
}

function Overlay(props: OverlayProps) {
  const { config, phase, confirm } = props;
  const box = useRef<HTMLDivElement>(null);
  const buttons = () => [...(box.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];

  useEffect(() => {
    buttons()[0]?.focus();
  }, [phase, confirm]);

  const heading = confirm ? T.HEADING_CONFIRM : phase === "paused" ? T.HEADING_PAUSED : ruleText(config, props.cue);
  let text: string;
  if (confirm) text = T.TEXT_CONFIRM;
  else if (phase === "paused") text = T.TEXT_PAUSED;
  else text = `${readyText(config)}${props.sided ? T.READY_SIDES : ""}${T.READY_GOAL(props.goalLabel)}`;

  return (
    <div className="vx-color__overlay">
      <div
        ref={box}
        className="vx-color__dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="vx-color-dialog-heading"
        onKeyDown={(event) => {
          if (event.key !== "Tab") return;
          const list = buttons();
          if (list.length === 0) return;
          const at = list.indexOf(document.activeElement as HTMLButtonElement);
          const next = event.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at === list.length - 1 ? 0 : at + 1;
          event.preventDefault();
          list[next]!.focus();
        }}
      >
        <p className="vx-color__dialog-level">{T.OVERLAY_LEVEL(config.level, props.levelName)}</p>
        <h2 id="vx-color-dialog-heading">{heading}</h2>
        <p>{text}</p>
        {phase === "ready" && (
          <>
            <div className="vx-color__monster vx-color__monster--dialog">
              <Monster colorId={props.cue.target} />
            </div>
            <p className="vx-color__legend">
              <span className="vx-color__legend-good">{T.LEGEND_GOOD}</span>
              <span className="vx-color__legend-bad">{T.LEGEND_BAD}</span>
            </p>
          </>
        )}
        <div className="vx-color__dialog-buttons">
          <button type="button" className="vx-button vx-button--primary" onClick={props.onStart}>
            {phase === "paused" ? T.CONTINUE : T.START}
          </button>
          {phase === "paused" && props.hasTrials && (
            <button type="button" className="vx-button" onClick={props.onFinish}>
              {T.FINISH_AND_SAVE}
            </button>
          )}
          <button type="button" className="vx-button vx-button--quiet" onClick={props.onCancel}>
            {phase === "paused" ? T.ABANDON : T.BACK_TO_SETTINGS}
          </button>
        </div>
        {props.alert && (
          <p className="vx-color__alert" role="alert">
            {props.alert}
          </p>
        )}
      </div>
    </div>
  );
}

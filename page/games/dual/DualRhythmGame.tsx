// The two-hand play screen: notes fall down a lane per hand to the strike line while the
// drum strokes play on the audio clock; strikes come from the screen buttons, keys, pedals,
// the wireless button and a wrist sensor per hand.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import { compensateTapTime, eventTimeToPerformanceMs } from "../../rhythm/compensation";
import { ComboMilestone } from "../../rhythm/ComboMilestone";
import { keyLabel, loadDualKeyBindings, loadPedalBindings } from "../../rhythm/keys";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { BeatCounter } from "../../app/widgets/BeatCounter";
import { ScreenTapGate } from "../beat/screenTap";
import type { DualTrial } from "../../shell/records";
import { browserAudioDeps } from "./audio";
import { cycleAt, dualPatternForCycle, HANDS, normalizeDualConfig, noteValue, type DualRhythmConfig, type DualTarget, type GuidedStage, type Hand } from "./patterns";
import { handMotion, type DualRound } from "./round";
import { RhythmHandIcon } from "./RhythmHandIcon";
import { browserGameDeps, DualGameSession, type GameDeps, type GameView } from "./session";
import { useDualWristTaps } from "./wristTaps";
import * as T from "./texts";
import "./dual.css";

export interface DualRhythmGameProps {
  startLevel: number;
  bpm: number;
  /** Seconds; 0 or less = unlimited (ignored in a guided stage). */
  durationSeconds: number;
  /** Per cent, 0 to 300. */
  effectsVolume: number;
  config: DualRhythmConfig;
  cancel: () => void;
  finish: (events: DualTrial[], startedAt: string) => void;
  guideStage?: GuidedStage;
  guideRound?: number;
  /** Stand-ins for the audio context, clocks and frames (tests). */
  deps?: Partial<GameDeps>;
}

const IDLE_VIEW: GameView = { position: -4, started: false, audioFailed: false, finished: false, combo: 0, feedback: { left: null, right: null }, judged: 0 };
const noSubscribe = () => () => {};

/** Starts a session for the settings' values (not for a new object with the same values). */
function useDualSession(props: DualRhythmGameProps): DualGameSession | null {
  const latest = useRef(props);
  latest.current = props;
  const config = useMemo(() => normalizeDualConfig(props.config), [props.config]);
  const key = JSON.stringify([config, props.startLevel, props.bpm, props.durationSeconds, props.effectsVolume, props.guideStage ?? null, props.guideRound ?? 1]);
  const [session, setSession] = useState<DualGameSession | null>(null);
  useEffect(() => {
    const p = latest.current;
    const deps: GameDeps = { ...browserGameDeps(browserAudioDeps()), ...p.deps };
    const next = new DualGameSession(
      {
        startLevel: p.startLevel,
        bpm: p.bpm,
        durationSeconds: p.durationSeconds,
        effectsVolume: p.effectsVolume,
        config: JSON.parse(key)[0] as DualRhythmConfig,
        guideStage: p.guideStage,
        guideRound: p.guideRound,
      },
      deps,
      (end) => {
        if (end.kind === "finish") latest.current.finish(end.events, end.startedAt);
        else latest.current.cancel();
      },
    );
    setSession(next);
    void next.start();
    return () => next.stop();
  }, [key]);
  return session;
}

function nextStrikeLabel(hands: readonly Hand[]): string {
  if (hands.length === 0) return T.NEXT_DONE;
  if (hands.length === 2) return T.NEXT_BOTH;
  return hands[0] === "left" ? T.NEXT_LEFT : T.NEXT_RIGHT;
}

function notesPerBeat(round: DualRound, hand: Hand, position: number): number {
  const { config } = round.settings;
  if (config.mode === "notation") return noteValue(hand === "left" ? config.leftNote : config.rightNote).subdivision;
  const pattern = dualPatternForCycle(config, cycleAt(config, position));
  return Math.max(1, (hand === "left" ? pattern.leftHits : pattern.rightHits) / pattern.cycleBeats);
}

export function DualRhythmGame(props: DualRhythmGameProps) {
  const session = useDualSession(props);
  const view = useSyncExternalStore(session?.subscribe ?? noSubscribe, session?.getView ?? (() => IDLE_VIEW));
  const round = session?.round ?? null;
  const stage = props.guideStage;
  const guided = stage !== undefined;
  const demo = stage === "demo";
  const [bindings] = useState(() => ({ keys: loadDualKeyBindings(), pedals: loadPedalBindings() }));
  const gate = useRef(new ScreenTapGate());
  const laneRef = useRef<HTMLDivElement>(null);
  const [laneHeight, setLaneHeight] = useState(360);

  useLayoutEffect(() => {
    const lane = laneRef.current;
    if (!lane) return undefined;
    const measure = () => setLaneHeight(lane.clientHeight || 360);
    measure();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(lane);
    return () => observer.disconnect();
  }, []);

  const now = () => (props.deps?.now ?? (() => performance.now()))();
  const strike = (hand: Hand, time: number, wrist?: { latencyMs: number; deviceId: string; deviceName?: string }) =>
    session?.tap(hand, time, wrist);

  useKeyboardTapInput({
    mode: "dual",
    eventTiming: true,
    enabled: !view.finished,
    onTap: (hand, time) => strike(hand, time ?? now()),
  });
  useDualWristTaps((tap) => strike(tap.hand, now() - tap.latencyMs, tap));

  const position = view.position;
  const lookAhead = guided ? 2 : 4;
  const leadIn = position < 0;
  const activeHands = session?.activeHands ?? HANDS;
  const next = round ? round.nextStrike(position, demo) : { beat: null, hands: [] as Hand[] };
  const nextHands = next.hands;
  const nextBeat = next.beat;
  const motions = {
    left: round ? handMotion(round.handBeats("left"), position, round.beatSeconds) : { phase: "idle" as const, lift: 0 },
    right: round ? handMotion(round.handBeats("right"), position, round.beatSeconds) : { phase: "idle" as const, lift: 0 },
  };
  const bothStrike = motions.left.phase === "strike" && motions.right.phase === "strike";
  const title = stage ? T.TITLES[stage] : T.TITLES.free;
  const instruction = stage === "demo" || stage === "left" || stage === "right" ? T.INSTRUCTIONS[stage] : T.INSTRUCTIONS.other;
  const exitLabel = stage === "demo" ? T.EXIT_DEMO : guided ? T.EXIT_STAGE : session?.unlimited ? T.EXIT_UNLIMITED : T.EXIT_TIMED;
  const disabled = view.audioFailed || view.finished;

  const onPointerDown = (hand: Hand) => (event: PointerEvent<HTMLButtonElement>) => {
    if (!gate.current.pointerDown(event.button, event.isPrimary)) return;
    event.preventDefault();
    strike(hand, compensateTapTime(eventTimeToPerformanceMs(event.timeStamp), "screen"));
  };
  const onClick = (hand: Hand) => (event: MouseEvent<HTMLButtonElement>) => {
    if (gate.current.click(event.detail)) strike(hand, now());
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.key === " " || event.key === "Enter") && (event.repeat || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey)) {
      event.preventDefault();
    }
  };

  const noteHeight = (hand: Hand) =>
    round ? Math.max(8, Math.min(30, (laneHeight * 0.76) / (lookAhead * notesPerBeat(round, hand, position)) - 6)) : 12;

  const lane = (hand: Hand) => {
    const system = !activeHands.includes(hand);
    const config = round?.settings.config;
    const label = config?.mode === "notation" ? noteValue(hand === "left" ? config.leftNote : config.rightNote) : null;
    const notes = round ? round.notesInView(hand, position - 0.8, position + lookAhead + 0.2) : [];
    const height = noteHeight(hand);
    return (
      <div className="vx-dual-lane" data-hand={hand} key={hand}>
        <div className="vx-dual-lane__head">
          <strong>{T.HAND_NAMES[hand]}</strong>
          {system && <span className="vx-dual-lane__system">{T.SYSTEM_PLAYS}</span>}
          <span className="vx-dual-lane__note">{label ? `${label.symbol} ${label.label}` : T.FOLLOW_DRUM}</span>
        </div>
        <div className="vx-dual-lane__track" ref={hand === "left" ? laneRef : undefined}>
          <div className={`vx-dual-lane__line${bothStrike ? " vx-dual-lane__line--both" : ""}`}>
            <span>{T.STRIKE_LINE}</span>
          </div>
          {notes.map((note) => (
            <Note
              key={note.id}
              note={note}
              top={80 - ((note.beatIndex - position) / lookAhead) * 76}
              height={height}
              grade={session?.gradeOf(note.id)}
              upcoming={nextBeat !== null && note.beatIndex === nextBeat && nextHands.includes(hand)}
              faint={note.beatIndex > position + 1}
              marks={!guided}
            />
          ))}
        </div>
      </div>
    );
  };

  const panel = (hand: Hand) => {
    const system = !activeHands.includes(hand);
    const motion = motions[hand];
    const pedal = bindings.pedals[hand];
    const keys = `${keyLabel(bindings.keys[hand])}${pedal ? `${T.KEY_PEDAL_SEPARATOR}${T.PEDAL_NAMES[hand]}` : ""}`;
    const classes = ["vx-dual-panel"];
    if (nextHands.includes(hand) && !leadIn) classes.push("vx-dual-panel--ready");
    if (motion.phase === "strike") classes.push(bothStrike ? "vx-dual-panel--pulse-both" : "vx-dual-panel--pulse");
    return (
      <div className={classes.join(" ")} data-hand={hand} key={hand}>
        <button
          type="button"
          className="vx-dual-strike"
          aria-label={T.PAD_NAME(hand)}
          disabled={disabled}
          onPointerDown={onPointerDown(hand)}
          onClick={onClick(hand)}
        >
          <span
            className="vx-dual-palm"
            data-phase={motion.phase}
            data-lift={motion.lift.toFixed(3)}
            style={{ transform: `translateY(${-52 * motion.lift}px)` }}
          >
            <RhythmHandIcon hand={hand} />
          </span>
          <span className="vx-dual-strike__name">{T.HAND_NAMES[hand]}</span>
          <span className="vx-dual-strike__keys">{system ? T.SYSTEM_PLAYS : keys}</span>
        </button>
        {!guided && (
          <p className={`vx-dual-feedback vx-dual-feedback--${view.feedback[hand]?.kind ?? "none"}`} aria-live="polite">
            {view.feedback[hand]?.text ?? T.FEEDBACK_NONE}
          </p>
        )}
      </div>
    );
  };

  return (
    <div className="vx-dual" onKeyDown={onKeyDown}>
      <header className="vx-dual__top">
        <button type="button" className="vx-button" onClick={() => session?.exit()}>
          {exitLabel}
        </button>
        <h1 className="vx-dual__title">{title}</h1>
        <BeatCounter done={Math.max(0, Math.floor(position))} total={session?.unlimited ? null : (round?.totalBeats ?? null)} />
      </header>
      <p className="vx-dual__instruction">{instruction}</p>
      <div className="vx-dual__status">
        <h2 className="vx-dual__next" aria-live="polite">
          {leadIn ? (
            T.LEAD_IN(Math.max(1, Math.ceil(-position)))
          ) : (
            <>
              <span className="vx-dual__next-label">{T.NEXT_STRIKE}</span>
              <span>{nextStrikeLabel(nextHands)}</span>
            </>
          )}
        </h2>
        {!guided && (
          <div className="vx-dual__combo">
            {`${T.COMBO_LABEL} ${view.combo}`}
            <ComboMilestone combo={view.combo} />
          </div>
        )}
      </div>
      {view.audioFailed && (
        <p className="vx-dual__alert" role="alert">
          {T.AUDIO_FAILED}
        </p>
      )}
      <div className="vx-dual__lanes">{HANDS.map(lane)}</div>
      <div className="vx-dual__panels">{HANDS.map(panel)}</div>
    </div>
  );
}

function Note(props: { note: DualTarget; top: number; height: number; grade: string | undefined; upcoming: boolean; faint: boolean; marks: boolean }) {
  const { note, top, height, grade, upcoming, faint, marks } = props;
  const classes = ["vx-dual-note"];
  if (grade) classes.push(`vx-dual-note--${grade}`);
  else if (upcoming) classes.push("vx-dual-note--upcoming");
  else if (faint) classes.push("vx-dual-note--faint");
  return (
    <div className={classes.join(" ")} style={{ top: `${top}%`, height: `${height}px` }} data-note={note.id}>
      {marks && grade ? (grade === "miss" ? T.MARK_MISS : T.MARK_HIT) : null}
    </div>
  );
}

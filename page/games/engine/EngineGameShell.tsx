// The shell shared by the fruit, drum and shooting games: countdown, the beat engine with its
// keyboard, pedal and screen taps, the header, the feedback slot and the pause dialog. The
// game draws its stage through `children`, which receives the engine and the tap handlers.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Hit } from "../../rhythm/judging";
import type { MissedBeat } from "../../rhythm/engine";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { useRhythmEngine, type RhythmEngine } from "../../rhythm/useRhythmEngine";
import { BeatCounter } from "../../play/BeatCounter";
import { ComboBadge } from "../../play/ComboBadge";
import { useCountdown } from "../../play/Countdown";
import { HitFeedback, useFeedbackMessage, type FeedbackTone } from "../../play/HitFeedback";
import { PauseOverlay } from "../../play/PauseOverlay";
import type { BeatRunProps } from "../beat/BeatTrainingScreen";
import { DelayedMessage } from "./feedback";
import { PAUSE } from "./texts";
import { useScreenTap, type ScreenTapHandlers } from "./useScreenTap";
import "./engine.css";

export type { BeatRunProps };

export interface Feedback {
  text: string;
  tone: FeedbackTone;
  ms: number;
}

/** The feedback slot: `show` at once (cancelling a delayed one), `later` after a delay. */
export interface FeedbackSlot {
  show: (text: string, tone: FeedbackTone, ms: number) => void;
  later: (delayMs: number, text: string, tone: FeedbackTone, ms: number) => void;
}

export interface EngineGameContext {
  engine: RhythmEngine;
  /** Handlers of the play area: a primary pointer-down or a keyboard click taps. */
  playArea: ScreenTapHandlers;
  /** Handlers of a tap control inside the play area (beat track, hit button). */
  tapControl: ScreenTapHandlers;
  feedback: FeedbackSlot;
  feedbackNode: ReactNode;
  header: ReactNode;
  pauseOverlay: ReactNode;
  /** Called by the game's 3-D stage once it is warm (or has none to warm): the countdown then runs. */
  onStageWarm: () => void;
}

export interface EngineGameShellProps extends BeatRunProps {
  countdown: (value: number, held: boolean) => ReactNode;
  /**
   * The game draws a 3-D stage: it is built and warms up under the countdown, which holds at
   * its first number until the stage says it is warm, so that no beat is played or judged
   * while the stage still compiles its programs or finds out how much it may draw.
   */
  warmsStage?: boolean;
  /** Combo badge and beat counter in the header (fruit and shooting games). */
  headerCounters: boolean;
  /**
   * Whether the screen renders on every frame (the fruit game's DOM stage moves with the
   * phase). A 3-D stage reads the phase and position in its own frame loop instead, and the
   * screen then renders only when what it shows changes.
   */
  renderEveryFrame?: boolean;
  onHit: (hit: Hit, feedback: FeedbackSlot) => void;
  onMissedBeat: (beat: MissedBeat, feedback: FeedbackSlot) => void;
  onExtraTap: (feedback: FeedbackSlot) => void;
  children: (context: EngineGameContext) => ReactNode;
}

export function EngineGameShell(props: EngineGameShellProps) {
  const [stageWarm, setStageWarm] = useState(!props.warmsStage);
  const onStageWarm = useCallback(() => setStageWarm(true), []);
  const countdown = useCountdown(undefined, undefined, !stageWarm);
  const held = !stageWarm && countdown > 0;
  const [message, showNow] = useFeedbackMessage();
  const delayed = useRef<DelayedMessage<Feedback> | null>(null);
  if (!delayed.current) delayed.current = new DelayedMessage<Feedback>((m) => showNow(m.text, m.tone, m.ms));
  useEffect(() => () => delayed.current?.cancel(), []);

  const feedback = useMemo<FeedbackSlot>(
    () => ({
      show: (text, tone, ms) => delayed.current!.now({ text, tone, ms }),
      later: (delayMs, text, tone, ms) => delayed.current!.later({ text, tone, ms }, delayMs),
    }),
    [],
  );

  const engine = useRhythmEngine({
    bpm: props.bpm,
    durationSeconds: props.durationSeconds,
    startLevel: props.startLevel,
    soundMode: props.soundMode,
    musicVolume: props.musicVolume,
    countdown,
    autoPause: true,
    renderEveryFrame: props.renderEveryFrame ?? true,
    perfectOnlyCombo: false,
    finish: props.finish,
    onHit: (hit) => props.onHit(hit, feedback),
    onMissedBeat: (beat) => props.onMissedBeat(beat, feedback),
    onExtraTap: () => props.onExtraTap(feedback),
  });

  const running = countdown === 0 && !engine.paused;
  useKeyboardTapInput({
    enabled: running,
    mode: "single",
    eventTiming: true,
    onTap: (_hand, time) => {
      engine.tap(time);
    },
  });

  const tap = useCallback((event: { timeStamp: number }) => void engine.tap(event), [engine.tap]);
  const playArea = useScreenTap(tap, false);
  const tapControl = useScreenTap(tap, true);

  const countdownNode =
    countdown > 0 ? (
      <div className={`vx-engine-game vx-engine-game--countdown${props.warmsStage ? " vx-engine-game--over-stage" : ""}`}>
        {props.countdown(countdown, held)}
      </div>
    ) : null;
  if (!props.warmsStage && countdownNode) return countdownNode;

  const header = (
    <div className="vx-engine-game__header">
      <button type="button" className="vx-button vx-engine-game__pause" onClick={() => engine.pause()}>
        {PAUSE}
      </button>
      {props.headerCounters && (
        <>
          <ComboBadge combo={engine.combo} />
          <BeatCounter done={engine.beat} total={engine.unlimited ? null : engine.totalBeats} />
        </>
      )}
    </div>
  );
  const feedbackNode = message ? <HitFeedback key={message.serial} text={message.text} tone={message.tone} /> : null;
  const pauseOverlay = <PauseOverlay engine={engine} onCancel={props.cancel} active={countdown === 0} />;
  const game = props.children({ engine, playArea, tapControl, feedback, feedbackNode, header, pauseOverlay, onStageWarm });
  if (!props.warmsStage) return <>{game}</>;
  // The game stays in one place of the tree from the countdown on, so that its stage is not built again.
  return (
    <>
      <div className="vx-engine-game__run" inert={countdownNode !== null}>
        {game}
      </div>
      {countdownNode}
    </>
  );
}

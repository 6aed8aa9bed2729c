// The screen shared by beat-hit and beat-vanish: countdown, the beat engine with its
// keyboard and screen taps, top row, stage, feedback slot and pause dialog.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Hit } from "../../rhythm/judging";
import type { BeatTrial, MissedBeat } from "../../rhythm/engine";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { useRhythmEngine } from "../../rhythm/useRhythmEngine";
import { BeatCounter } from "../../play/BeatCounter";
import { ComboBadge } from "../../play/ComboBadge";
import { Countdown, useCountdown } from "../../play/Countdown";
import { HitFeedback, useFeedbackMessage, type FeedbackTone } from "../../play/HitFeedback";
import { PauseOverlay } from "../../play/PauseOverlay";
import { BeatStage } from "./BeatStage";
import { FINISH_NOW, PAUSE } from "./texts";
import "./beat.css";

export const FLASH_MS = 180;

/** The common run settings every beat game receives. */
export interface BeatRunProps {
  startLevel: number;
  bpm: number;
  durationSeconds: number;
  soundMode: string;
  musicVolume: number;
  cancel: () => void;
  finish: (trials: BeatTrial[], startedAt: string) => void;
}

export interface BeatTrainingScreenProps extends BeatRunProps {
  title: string;
  silentBeat?: (index: number) => boolean;
  onHit: (hit: Hit, show: (text: string, tone: FeedbackTone, ms: number) => void) => void;
  onMissedBeat?: (beat: MissedBeat, show: (text: string, tone: FeedbackTone, ms: number) => void) => void;
  onExtraTap: (show: (text: string, tone: FeedbackTone, ms: number) => void) => void;
  /** Called with each new list of trials (to summarise phases). */
  onTrials?: (trials: readonly BeatTrial[], show: (text: string, tone: FeedbackTone, ms: number) => void) => void;
  /** Whether the beat being heard is silent (the stage then shows `silentCue`). */
  silentNow?: (position: number) => boolean;
  silentCue?: string;
}

export function BeatTrainingScreen(props: BeatTrainingScreenProps) {
  const countdown = useCountdown();
  const [message, show] = useFeedbackMessage();
  const [flash, setFlash] = useState(false);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const perfectFlash = useCallback(() => {
    if (flashTimer.current !== null) clearTimeout(flashTimer.current);
    setFlash(true);
    flashTimer.current = setTimeout(() => setFlash(false), FLASH_MS);
  }, []);
  useEffect(() => () => void (flashTimer.current !== null && clearTimeout(flashTimer.current)), []);

  const engine = useRhythmEngine({
    bpm: props.bpm,
    durationSeconds: props.durationSeconds,
    startLevel: props.startLevel,
    soundMode: props.soundMode,
    musicVolume: props.musicVolume,
    countdown,
    autoPause: true,
    perfectOnlyCombo: false,
    finish: props.finish,
    silentBeat: props.silentBeat,
    onHit: (hit) => {
      if (hit.kind === "perfect") perfectFlash();
      props.onHit(hit, show);
    },
    onMissedBeat: props.onMissedBeat ? (beat) => props.onMissedBeat?.(beat, show) : undefined,
    onExtraTap: () => props.onExtraTap(show),
  });

  useKeyboardTapInput({
    enabled: countdown === 0 && !engine.paused,
    mode: "single",
    eventTiming: true,
    onTap: (_hand, time) => {
      engine.tap(time);
    },
  });

  const { onTrials } = props;
  useEffect(() => {
    onTrials?.(engine.trials, show);
  }, [engine.trials, onTrials, show]);

  if (countdown > 0) {
    return (
      <div className="vx-beat-game vx-training">
        <Countdown title={props.title} value={countdown} />
      </div>
    );
  }

  const silent = props.silentNow?.(engine.position) ?? false;
  const heat = Math.min(engine.combo, 10) / 10;
  return (
    <div className="vx-beat-game vx-training" style={{ ["--vx-heat" as string]: String(heat) }}>
      <div className="vx-beat-game__top">
        {engine.unlimited ? (
          <button type="button" className="vx-button" onClick={engine.finishNow}>
            {FINISH_NOW}
          </button>
        ) : (
          <button type="button" className="vx-button" onClick={() => engine.pause()}>
            {PAUSE}
          </button>
        )}
        <ComboBadge combo={engine.combo} />
        {!silent && <BeatCounter done={engine.beat} total={engine.unlimited ? null : engine.totalBeats} />}
      </div>
      <BeatStage
        ballX={engine.ballX}
        beat={engine.beat}
        flash={flash}
        cue={silent ? <span className="vx-beat-stage__cue">{props.silentCue}</span> : undefined}
        onTap={(event) => {
          engine.tap(event);
        }}
      />
      <div className="vx-beat-game__feedback" aria-live="polite">
        {message && <HitFeedback key={message.serial} text={message.text} tone={message.tone} />}
      </div>
      <PauseOverlay engine={engine} onCancel={props.cancel} active={countdown === 0} />
    </div>
  );
}

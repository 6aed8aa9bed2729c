// The cannon and paintball games: fire on the beat at the animal cut-outs passing the
// centre line. One screen, two scenes.
import { useRef, useState } from "react";
import { Countdown } from "../../play/Countdown";
import type { FeedbackTone } from "../../play/HitFeedback";
import { perfectWindowMs } from "../../rhythm/judging";
import { BeatTrack } from "../engine/BeatTrack";
import { EngineGameShell, type BeatRunProps } from "../engine/EngineGameShell";
import { EXTRA_FEEDBACK_MS, hitTone, shownAsHit } from "../engine/feedback";
import { EXTRA_TAP, MISSED_BEAT } from "../engine/texts";
import { useEffectsAudio } from "../engine/useEffectsAudio";
import {
  firedText,
  MISSED_FEEDBACK_MS,
  OTHER_FEEDBACK_MS,
  SCENES,
  SHOT_FEEDBACK_MS,
  shotResultText,
  type RangeScene,
} from "./range";
import { RangeStage, type RangeControl } from "./RangeStage";
import { playFire, playKnockDown } from "./sounds";
import { GAME_NAMES, TRACK_LABEL } from "./texts";
import "./shooting.css";

/** The widget's tone for the "shot on its way" message. */
const SHOT_TONE: FeedbackTone = "info";
const KEPT_HIT_EVENTS = 24;

export interface ShootingTrainingProps extends BeatRunProps {
  scene: RangeScene;
  effectsVolume: number;
  /** Called once the range has drawn its first frame (for timing the opening). */
  onFirstFrame?: () => void;
}

interface HitEvent {
  id: number;
  kind: string;
  error: number;
  absError: number;
  index: number;
}

export function ShootingTraining(props: ShootingTrainingProps) {
  const { scene } = props;
  const name = GAME_NAMES[scene];
  const audio = useEffectsAudio(props.effectsVolume);
  const control = useRef<RangeControl | null>(null);
  const events = useRef<HitEvent[]>([]);
  const serial = useRef(0);
  const [missFlash, setMissFlash] = useState(0);
  const [crosshair, setCrosshair] = useState(0.5);
  const fireSound = () => audio.play((context, v) => playFire(context, scene, v));

  return (
    <EngineGameShell
      {...props}
      headerCounters
      renderEveryFrame={false}
      warmsStage
      countdown={(value, held) => <Countdown title={name} value={value} held={held} />}
      onHit={(hit, feedback) => {
        serial.current += 1;
        events.current = [...events.current.slice(-(KEPT_HIT_EVENTS - 1)), { id: serial.current, kind: hit.kind, error: hit.error, absError: hit.absError, index: hit.index }];
        fireSound();
        // A tap the record keeps as incorrect flies, but lands between two targets.
        const onTarget = shownAsHit(hit, props.startLevel);
        control.current?.fire({ kind: hit.kind, error: hit.error, index: hit.index, onTarget, perfectWindow: perfectWindowMs(props.startLevel) });
        if (hit.kind === "perfect") {
          feedback.show(firedText(scene, hit.error), SHOT_TONE, SCENES[scene].flightMs + SHOT_FEEDBACK_MS);
          feedback.later(SCENES[scene].flightMs, shotResultText(scene, hit, onTarget), "perfect", SHOT_FEEDBACK_MS);
        } else {
          feedback.show(shotResultText(scene, hit, onTarget), hitTone(hit, props.startLevel), OTHER_FEEDBACK_MS);
        }
      }}
      onMissedBeat={(_beat, feedback) => {
        setMissFlash((n) => n + 1);
        feedback.show(MISSED_BEAT, "miss", MISSED_FEEDBACK_MS);
      }}
      onExtraTap={(feedback) => {
        fireSound();
        setMissFlash((n) => n + 1);
        feedback.show(EXTRA_TAP, "miss", EXTRA_FEEDBACK_MS);
      }}
    >
      {({ engine, playArea, tapControl, feedbackNode, header, pauseOverlay, onStageWarm }) => (
        <div className={`vx-engine-game vx-shooting-game vx-shooting-game--${scene}`}>
          <section className="vx-shooting-play" aria-label={name} {...playArea}>
            <RangeStage
              scene={scene}
              intervalMs={engine.intervalMs}
              engine={engine}
              control={control}
              onKnockDown={(perfect) => audio.play((context, v) => playKnockDown(context, scene, perfect, v))}
              onCrosshair={setCrosshair}
              onFirstFrame={props.onFirstFrame}
              onWarm={onStageWarm}
            />
            <div className="vx-shooting-crosshair" style={{ top: `${crosshair * 100}%` }} aria-hidden="true" />
            {engine.beat > 0 && <div key={engine.beat} className="vx-shooting-pulse" style={{ top: `${crosshair * 100}%` }} aria-hidden="true" />}
          </section>
          {missFlash > 0 && <div key={missFlash} className="vx-shooting-miss" aria-hidden="true" />}
          {header}
          <div className="vx-engine-game__feedback" aria-live="polite">
            {feedbackNode}
          </div>
          <BeatTrack label={TRACK_LABEL(name)} engine={engine} handlers={tapControl} />
          {pauseOverlay}
        </div>
      )}
    </EngineGameShell>
  );
}

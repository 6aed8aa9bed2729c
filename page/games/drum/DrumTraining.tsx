// The drum game: one drum on a stage, rings that reach the head on the beat, sticks that
// strike on every tap, a score from the trials and the stage's name every eight beats.
import { useMemo, useState } from "react";
import { Countdown } from "../../play/Countdown";
import { BeatCounter } from "../../play/BeatCounter";
import { ComboMilestone } from "../../rhythm/ComboMilestone";
import type { Hit } from "../../rhythm/judging";
import { EngineGameShell, type BeatRunProps } from "../engine/EngineGameShell";
import { playGlide } from "../engine/effectsAudio";
import { EXTRA_FEEDBACK_MS, hitTone, shownAsHit } from "../engine/feedback";
import { EXTRA_TAP, MISSED_BEAT } from "../engine/texts";
import { useEffectsAudio } from "../engine/useEffectsAudio";
import { DRUM_HIT_MS, DRUM_MISSED_MS, drumHitText, drumHitTone, drumScore, phraseMark, stageName } from "./drumRules";
import { DrumStage } from "./DrumStage";
import {
  DRUM_COUNTDOWN_HINT,
  DRUM_COUNTDOWN_TITLE,
  DRUM_HINT,
  DRUM_HIT_BUTTON,
  DRUM_LINE,
  DRUM_PLAY_AREA,
  DRUM_SCORE_MARK,
  DRUM_STREAK,
} from "./texts";
import "./drum.css";

export interface DrumTrainingProps extends BeatRunProps {
  effectsVolume: number;
}

export function DrumTraining(props: DrumTrainingProps) {
  const audio = useEffectsAudio(props.effectsVolume);
  const [strike, setStrike] = useState(0);
  const [missed, setMissed] = useState(false);
  const sound = (kind: Hit["kind"]) => audio.play((context, gain) => playGlide(context, drumHitTone(kind), gain));
  return (
    <EngineGameShell
      {...props}
      headerCounters={false}
      renderEveryFrame={false}
      warmsStage
      countdown={(value, held) => (
        <div className="vx-drum-countdown">
          <Countdown title={DRUM_COUNTDOWN_TITLE} value={value} held={held} />
          <p className="vx-engine-game__countdown-hint">{DRUM_COUNTDOWN_HINT}</p>
        </div>
      )}
      onHit={(hit, feedback) => {
        setStrike((n) => n + 1);
        // A tap the record keeps as incorrect strikes the drum, but in the miss colour.
        setMissed(!shownAsHit(hit, props.startLevel));
        feedback.show(drumHitText(hit), hitTone(hit, props.startLevel), DRUM_HIT_MS);
        sound(hit.kind);
      }}
      onMissedBeat={(_beat, feedback) => feedback.show(MISSED_BEAT, "miss", DRUM_MISSED_MS)}
      onExtraTap={(feedback) => {
        setStrike((n) => n + 1);
        setMissed(true);
        feedback.show(EXTRA_TAP, "miss", EXTRA_FEEDBACK_MS);
        sound("miss");
      }}
    >
      {({ engine, playArea, tapControl, feedbackNode, header, pauseOverlay, onStageWarm }) => (
        <div className="vx-engine-game vx-drum-game">
          <section className="vx-drum-play" aria-label={DRUM_PLAY_AREA} {...playArea}>
            <DrumStage engine={engine} strike={strike} missed={missed} onWarm={onStageWarm} />
            <button type="button" className="vx-drum-hit" aria-label={DRUM_HIT_BUTTON} {...tapControl} />
          </section>
          {header}
          <DrumHud beat={engine.beat} total={engine.unlimited ? null : engine.totalBeats} trials={engine.trials} perfectWindow={engine.perfectWindow} combo={engine.combo} />
          <div className="vx-engine-game__feedback" aria-live="polite">
            {feedbackNode}
          </div>
          {pauseOverlay}
        </div>
      )}
    </EngineGameShell>
  );
}

interface DrumHudProps {
  beat: number;
  total: number | null;
  trials: readonly { timingErrorMs: number }[];
  perfectWindow: number;
  combo: number;
}

function DrumHud({ beat, total, trials, perfectWindow, combo }: DrumHudProps) {
  const score = useMemo(() => drumScore(trials, perfectWindow), [trials, perfectWindow]);
  const lit = phraseMark(beat);
  return (
    <div className="vx-drum-hud">
      <div className="vx-drum-hud__title">
        <p className="vx-drum-hud__line">{DRUM_LINE}</p>
        <h2 className="vx-drum-hud__stage">{stageName(beat)}</h2>
        <p className="vx-drum-hud__hint">{DRUM_HINT}</p>
      </div>
      <div className="vx-drum-hud__numbers">
        <BeatCounter done={beat} total={total} />
        <p className="vx-drum-hud__score">
          <span aria-hidden="true">{DRUM_SCORE_MARK}</span> {score}
        </p>
      </div>
      <ComboMilestone combo={combo} />
      <div className="vx-drum-hud__streak">
        <span>{DRUM_STREAK}</span> <strong>{combo}</strong>
      </div>
      <ol className="vx-drum-hud__phrase" aria-hidden="true">
        {[1, 2, 3, 4].map((mark, i) => (
          <li key={mark} className={beat > 0 && i === lit ? "vx-drum-hud__mark--lit" : undefined}>
            {mark}
          </li>
        ))}
      </ol>
    </div>
  );
}

// The play screen of the basketball and soccer games: the beat engine judges every tap, each
// judged tap becomes a shot on the 3-D stage, a line of feedback names the result, misses
// flash the screen and good shots set off fireworks. The stage is only a view: when WebGL is
// missing or lost it stays dark while the beat, the judging and the saving go on.
import { Component, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Hit } from "../../rhythm/judging";
import { correctWindowMs, perfectWindowMs } from "../../rhythm/judging";
import { ComboMilestone } from "../../rhythm/ComboMilestone";
import { useKeyboardTapInput } from "../../rhythm/useKeyboardTapInput";
import { useRhythmEngine } from "../../rhythm/useRhythmEngine";
import { BeatCounter } from "../../play/BeatCounter";
import { ComboBadge } from "../../play/ComboBadge";
import { Countdown, useCountdown } from "../../play/Countdown";
import { HitFeedback, type FeedbackTone } from "../../play/HitFeedback";
import { PauseOverlay } from "../../play/PauseOverlay";
import type { BeatRunProps } from "../beat/BeatTrainingScreen";
import { useBeatBall } from "../engine/BeatTrack";
import { useScreenTap } from "../engine/useScreenTap";
import { createSportsBall, preloadBallModels, whenBallModelReady } from "./models/sportsBallModel";
import { SportsStage } from "./stage/SportsStage";
import type { ShotEvent, Sport, SportsBallSource, SportsStageProps, StageStatus } from "./stage/types";
import {
  appendShot,
  EXTRA_CLEAR_MS,
  HIT_CLEAR_MS,
  MISSED_CLEAR_MS,
  shotEventOf,
  sportsFeedbackText,
} from "./SportsGameFeedback";
import { SportsFireworks } from "./SportsGameFireworks";
import { EXTRA_TAP_TEXT, MISSED_BEAT_TEXT, PAUSE_BUTTON, SPORT_WORD, TRACK_LABEL } from "./texts";
import "../../play/widgets.css";
import "./sports.css";

export interface SportsGameProps extends BeatRunProps {
  sport: Sport;
  /** The 3-D stage; the real one unless a test puts another behind the same interface. */
  Stage?: (props: SportsStageProps) => ReactNode;
}

export type SportsTone = FeedbackTone | "shot";

/**
 * Where the beat ball stands: its lane spans the track, so a shift by a share of the lane's own
 * width is that share of the track. A transform moves the ball without laying out or painting
 * the track again on every frame.
 */
const ballAt = (ballX: number) => `translateX(${ballX}%)`;
const placeBallLane = (lane: HTMLElement, ballX: number) => {
  lane.style.transform = ballAt(ballX);
};

export const BALL_SOURCE: SportsBallSource = { createSportsBall, whenBallModelReady, preloadBallModels };

/**
 * 3, 2, 1 at 800 ms steps, then 0; the engine holds its start until then. The count holds at 3
 * while `hold` is set: until the 3-D stage is warm.
 */
export function useSportsCountdown(hold = false): number {
  return useCountdown(undefined, undefined, hold);
}

/** Keeps a stage that throws (no WebGL, a lost context mid-frame) from taking the run down. */
class StageBoundary extends Component<{ children: ReactNode; onFailure: (reason: string) => void }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override componentDidCatch(error: unknown) {
    this.props.onFailure(error instanceof Error ? error.message : String(error));
  }
  override render() {
    return this.state.failed ? <div className="rhythm-3d-stage sports-stage-dark" aria-hidden="true" /> : this.props.children;
  }
}

export default function RhythmSportsGame(props: SportsGameProps) {
  const { sport } = props;
  const Stage = props.Stage ?? SportsStage;
  // No beat is played or judged while the stage is still warming up (a stage that cannot draw
  // has nothing to warm).
  const [stageWarm, setStageWarm] = useState(false);
  const [stageStatus, setStageStatus] = useState<StageStatus["state"]>("starting");
  const stageReady = stageWarm || stageStatus === "unavailable" || stageStatus === "lost";
  const countdown = useSportsCountdown(!stageReady);
  const perfectWindow = perfectWindowMs(props.startLevel);
  const correctWindow = correctWindowMs(props.startLevel);
  const intervalMs = 60000 / props.bpm;

  const [feedback, setFeedback] = useState<{ text: string; tone: SportsTone; serial: number }>({ text: "", tone: "shot", serial: 0 });
  const [events, setEvents] = useState<ShotEvent[]>([]);
  const [missCount, setMissCount] = useState(0);
  const [basketballCelebrations, setBasketballCelebrations] = useState(0);
  const [soccerCelebrations, setSoccerCelebrations] = useState(0);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const say = useCallback((text: string, tone: SportsTone, ms: number) => {
    if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    setFeedback((old) => ({ text, tone, serial: old.serial + 1 }));
    clearTimer.current = setTimeout(() => {
      clearTimer.current = null;
      setFeedback((old) => ({ ...old, text: "" }));
    }, ms);
  }, []);
  useEffect(
    () => () => {
      if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    },
    [],
  );

  const engine = useRhythmEngine({
    bpm: props.bpm,
    durationSeconds: props.durationSeconds,
    startLevel: props.startLevel,
    soundMode: props.soundMode,
    musicVolume: props.musicVolume,
    countdown,
    finish: props.finish,
    perfectOnlyCombo: false,
    autoPause: true,
    // the beat ball follows the engine's frames below, without a render of the screen
    renderEveryFrame: false,
    onHit: (hit: Hit) => {
      setEvents((list) => appendShot(list, shotEventOf(hit, perfectWindow, correctWindow, intervalMs)));
      say(sportsFeedbackText(sport, hit, perfectWindow, correctWindow), hit.kind, HIT_CLEAR_MS);
    },
    onMissedBeat: () => {
      setMissCount((n) => n + 1);
      say(MISSED_BEAT_TEXT, "miss", MISSED_CLEAR_MS);
    },
    onExtraTap: () => {
      setMissCount((n) => n + 1);
      say(EXTRA_TAP_TEXT, "miss", EXTRA_CLEAR_MS);
    },
  });

  const ballLane = useBeatBall<HTMLSpanElement>(engine.watch, placeBallLane);

  const running = countdown === 0 && !engine.paused;
  useKeyboardTapInput({
    enabled: running,
    mode: "single",
    eventTiming: true,
    onTap: (_hand, time) => {
      engine.tap(time);
    },
  });

  const started = countdown === 0;
  const tap = useCallback(
    (event: { timeStamp: number }) => {
      if (started) engine.tap(event);
    },
    [started, engine.tap],
  );
  const playTap = useScreenTap(tap, false);
  const trackTap = useScreenTap(tap, true);

  const onBasketballScore = useCallback(() => setBasketballCelebrations((n) => n + 1), []);
  const onSoccerCenterScore = useCallback(() => setSoccerCelebrations((n) => n + 1), []);
  const onStatus = useCallback((status: StageStatus) => setStageStatus(status.state), []);
  const onStageFailure = useCallback(() => setStageStatus("unavailable"), []);
  const onStageWarm = useCallback(() => setStageWarm(true), []);

  const stage = useMemo(
    () => (
      <StageBoundary onFailure={onStageFailure}>
        <Stage
          scene={sport}
          events={events}
          combo={engine.combo}
          paused={engine.paused}
          onBasketballScore={onBasketballScore}
          onSoccerCenterScore={onSoccerCenterScore}
          onStatus={onStatus}
          onWarm={onStageWarm}
          balls={BALL_SOURCE}
        />
      </StageBoundary>
    ),
    [Stage, sport, events, engine.combo, engine.paused, onBasketballScore, onSoccerCenterScore, onStatus, onStageWarm, onStageFailure],
  );

  const tone: FeedbackTone = feedback.tone === "shot" ? "info" : feedback.tone;
  return (
    <div className={`training-screen rhythm-sports ${sport}`} data-paused={engine.paused} data-stage={stageStatus}>
      <header className="sports-header">
        <button type="button" className="rp-hud-ghost" onClick={() => engine.pause()}>
          {PAUSE_BUTTON}
        </button>
        {sport === "basketball" ? (
          <div className="sports-header__combo">
            <ComboBadge combo={engine.combo} />
          </div>
        ) : (
          <div className="sports-header__combo">
            <ComboMilestone combo={engine.combo} />
          </div>
        )}
        <div className="rhythm-countdown-badge">
          <BeatCounter done={engine.beat} total={engine.unlimited ? null : engine.totalBeats} />
        </div>
      </header>
      <div className="sports-play" {...playTap}>
        {stage}
        {engine.beat > 0 && <span key={`pulse-${engine.beat}`} className="sports-beat-pulse" aria-hidden="true" />}
        <button type="button" className="rhythm-track rhythm-glow-track sports-rhythm-track" aria-label={TRACK_LABEL[sport]} {...trackTap}>
          <span className="sports-track__line" aria-hidden="true" />
          <span className="sports-track__glow" aria-hidden="true" />
          <span className="sports-track__glow sports-track__glow--inner" aria-hidden="true" />
          <span ref={ballLane} className="sports-track__lane" style={{ transform: ballAt(engine.live().ballX) }} aria-hidden="true">
            <span className="sports-track__ball" />
          </span>
        </button>
        {sport === "basketball" && basketballCelebrations > 0 && <SportsFireworks key={`b-${basketballCelebrations}`} sport="basketball" />}
        {sport === "soccer" && soccerCelebrations > 0 && <SportsFireworks key={`s-${soccerCelebrations}`} sport="soccer" />}
        {missCount > 0 && <span key={`miss-${missCount}`} className="sports-miss-flash" aria-hidden="true" />}
        <div className="sports-feedback" aria-live="polite">
          {feedback.text !== "" && <HitFeedback key={feedback.serial} text={feedback.text} tone={tone} />}
        </div>
      </div>
      <PauseOverlay engine={engine} onCancel={props.cancel} active={countdown === 0} />
      {countdown > 0 && (
        <div className="sports-countdown">
          <Countdown title={SPORT_WORD[sport]} value={countdown} held={!stageReady} />
        </div>
      )}
    </div>
  );
}

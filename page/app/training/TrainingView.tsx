// The training view: puts the current task's game screen up and turns its finished run
// into a session record for the application to save.
import { lazy, Suspense, useCallback, useEffect, useRef } from "react";
import { buildBeatRecord, type BeatTask, type SessionRecord } from "../../shell/records";
import type { ColorConfig } from "../../games/color/types";
import type { DriveConfigFields } from "../../games/drive/stats";
import type { DualRhythmConfig } from "../../games/dual/patterns";
import type { BeatTrial } from "../../rhythm/engine";
import type { SoundMode } from "../../rhythm/soundSettings";
import { BeatHitTraining } from "../../games/beat/BeatHitTraining";
import { BeatVanishTraining } from "../../games/beat/BeatVanishTraining";
import { DriveTraining } from "../../games/drive/DriveTraining";
import { ColorTraining } from "../../games/color/ColorTraining";
import { DualTraining } from "../../games/dual/DualTraining";
import { ENGINE_GAME_TASKS, EngineGame } from "../../games/engine/EngineGames";
import { clampBeatBpm } from "../settings/levels";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { NOT_READY_BACK, NOT_READY_HEADING, NOT_READY_LINE, UNKNOWN_GAME_TITLE } from "./texts";
import "../../play/widgets.css";
import "./training.css";

export interface TrainingViewProps {
  /** The catalogue task to play. */
  task: string;
  /** The training subject's id (the record's `participantId`). */
  participantId: string;
  /** Difficulty 1 to 3. */
  level: number;
  bpm: number;
  /** Seconds; 0 = unlimited. */
  durationSeconds: number;
  soundMode: SoundMode;
  /** Per cent, 0 to 300. */
  musicVolume: number;
  effectsVolume: number;
  colorConfig: ColorConfig;
  dualConfig: DualRhythmConfig;
  /** The drive game's replay configuration, when replaying a drive record. */
  driveReplayConfig?: DriveConfigFields | null;
  /** Leave without saving (also when a run ends with no trial to keep). */
  onCancel: () => void;
  /** A finished run's record, to be saved by the application. */
  onSave: (record: SessionRecord) => void;
}

/** The basketball and soccer screen, with its 3-D stage, loads when one of them is opened. */
const RhythmSportsGame = lazy(() => import("../../games/sports/SportsGame"));

/** The record of a finished beat-engine run, or null when no trial was kept (nothing to save). */
export function beatRunRecord(
  task: BeatTask,
  participantId: string,
  trials: readonly BeatTrial[],
  startedAt: string,
  settings: { level: number; bpm: number; durationSeconds: number },
  now: Date = new Date(),
): SessionRecord | null {
  if (trials.length === 0) return null;
  return buildBeatRecord(
    task,
    participantId,
    startedAt,
    trials.map((trial) => ({ ...trial })),
    "practice",
    settings.level,
    settings.bpm,
    settings.durationSeconds,
    now,
  );
}

function clampLevel(level: number): number {
  return Number.isFinite(level) ? Math.min(3, Math.max(1, Math.round(level))) : 2;
}

export function TrainingView(props: TrainingViewProps) {
  const { task, participantId, onCancel, onSave } = props;
  const level = clampLevel(props.level);
  const bpm = clampBeatBpm(props.bpm);
  const durationSeconds = Number.isFinite(props.durationSeconds) && props.durationSeconds > 0 ? props.durationSeconds : 0;
  const done = useRef(false);

  const finishBeat = useCallback(
    (trials: BeatTrial[], startedAt: string) => {
      if (done.current) return;
      done.current = true;
      const record = beatRunRecord(task as BeatTask, participantId, trials, startedAt, { level, bpm, durationSeconds });
      if (record) onSave(record);
      else onCancel();
    },
    [task, participantId, level, bpm, durationSeconds, onSave, onCancel],
  );

  const run = {
    startLevel: level,
    bpm,
    durationSeconds,
    soundMode: props.soundMode,
    musicVolume: props.musicVolume,
    cancel: onCancel,
    finish: finishBeat,
  };

  if (task === "rhythm") return <BeatHitTraining key={task} {...run} />;
  if (task === "rhythmContinue") return <BeatVanishTraining key={task} {...run} />;
  if (task === "rhythmDrive") return <DriveTraining key={task} participantId={participantId} initialConfig={props.driveReplayConfig} onCancel={onCancel} onSave={onSave} />;
  if (task === "rhythmColor") return <ColorTraining key={task} {...props} />;
  if (task === "rhythmDual") return <DualTraining key={task} {...props} bpm={bpm} level={level} durationSeconds={durationSeconds} />;
  if (ENGINE_GAME_TASKS.includes(task)) return <EngineGame key={task} task={task} run={run} effectsVolume={props.effectsVolume} />;
  if (task === "rhythmBasketball" || task === "rhythmSoccer") {
    return (
      <Suspense fallback={<LoadingPlaceholder />}>
        <RhythmSportsGame key={task} sport={task === "rhythmBasketball" ? "basketball" : "soccer"} {...run} />
      </Suspense>
    );
  }
  return <PendingGameNotice title={UNKNOWN_GAME_TITLE} onBack={onCancel} />;
}

/** A game whose screen is not here yet: say so and offer the way back. */
function PendingGameNotice({ title, onBack }: { title: string; onBack: () => void }) {
  const back = useRef<HTMLButtonElement>(null);
  useEffect(() => back.current?.focus(), []);
  return (
    <div className="vx-training-notice" role="alertdialog" aria-labelledby="vx-training-notice-heading">
      <div className="vx-training-notice__card">
        <h2 id="vx-training-notice-heading">{NOT_READY_HEADING}</h2>
        <p>{NOT_READY_LINE(title)}</p>
        <button ref={back} type="button" className="vx-button vx-button--primary" onClick={onBack}>
          {NOT_READY_BACK}
        </button>
      </div>
    </div>
  );
}

// The training view: puts the current task's game screen up and turns its finished run
// into a session record for the application to save.
import type { SessionRecord } from "../../shell/records";
import type { ColorConfig } from "../../shell/rules/color";
import type { DriveConfigFields } from "../../shell/rules/drive";
import type { DualRhythmConfig } from "../../shell/rules/dual";
import type { SoundMode } from "../../rhythm/soundSettings";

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

export function TrainingView(props: TrainingViewProps) {
  return <div className="vx-training" data-task={props.task} />;
}

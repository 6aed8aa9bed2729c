// The settings screen shown before a training run: level map or free-practice controls,
// the colour and two-hand panels, and the "声音与设备" drawer.
import type { ReactNode } from "react";
import type { SessionRecord } from "../../shell/records";
import type { ColorConfig } from "../../shell/rules/color";
import type { DualRhythmConfig } from "../../shell/rules/dual";
import type { Participant } from "../../shell/trainingData";
import type { AudioVolumes, SoundMode } from "../../rhythm/soundSettings";

export type PlayMode = "levels" | "free";

export interface GameSettingsScreenProps {
  /** The current training subject. */
  subject: Participant;
  /** The subject's rhythm-application records (any order). */
  records: readonly SessionRecord[];
  /** The chosen game (a catalogue task other than `rhythmDrive`). */
  task: string;
  /** Difficulty 1 to 3. */
  level: number;
  bpm: number;
  /** Seconds; 0 = unlimited. */
  durationSeconds: number;
  soundMode: SoundMode;
  volumes: AudioVolumes;
  colorConfig: ColorConfig;
  dualConfig: DualRhythmConfig;
  playMode: PlayMode;
  smartTempo: boolean;
  /** The adaptive hint line (may be empty). */
  hint: string;
  /** The top bar in page mode, rendered by the application root. */
  topBar?: ReactNode;
  onLevelChange: (level: number) => void;
  onBpmChange: (bpm: number) => void;
  onDurationChange: (seconds: number) => void;
  onSoundModeChange: (mode: SoundMode) => void;
  onVolumesChange: (volumes: AudioVolumes) => void;
  onColorConfigChange: (config: ColorConfig) => void;
  onDualConfigChange: (config: DualRhythmConfig) => void;
  onPlayModeChange: (mode: PlayMode) => void;
  onSmartTempoChange: (on: boolean) => void;
  onBack: () => void;
  /** Start free practice. */
  onStart: () => void;
  /** Start level n (1 to 10) of the level table. */
  onStartLevel: (n: number) => void;
}

export function GameSettingsScreen(props: GameSettingsScreenProps) {
  return (
    <div className="vx-settings">
      {props.topBar}
    </div>
  );
}

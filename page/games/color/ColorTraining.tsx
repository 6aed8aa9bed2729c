// The colour game as the training view starts it: the round's settings from the run, and
// its finished round turned into the session record.
import { useRef } from "react";
import { buildColorRecord, type SessionRecord } from "../../shell/records";
import { normalizeColorConfig } from "./config";
import { ColorGame } from "./ColorGame";
import type { ColorRoundDeps } from "./round";
import type { ColorConfig, ColorTrial } from "./types";

export interface ColorTrainingProps {
  participantId: string;
  colorConfig: ColorConfig;
  bpm: number;
  durationSeconds: number;
  soundMode: string;
  musicVolume: number;
  effectsVolume: number;
  onCancel: () => void;
  onSave: (record: SessionRecord) => void;
  deps?: Partial<ColorRoundDeps>;
}

/** The tempo of a colour round: 20 to 240 BPM (60 when not a number). */
export const colorTempo = (bpm: number): number => (Number.isFinite(bpm) ? Math.min(240, Math.max(20, Math.round(bpm))) : 60);

/** The record of a finished round, or null when it judged no cue (nothing to save). */
export function colorRunRecord(
  participantId: string,
  config: ColorConfig,
  settings: { bpm: number; durationSeconds: number },
  round: { trials: ColorTrial[]; startedAt: string; elapsedMs: number; seed: number },
  now: Date = new Date(),
): SessionRecord | null {
  if (round.trials.length === 0) return null;
  return buildColorRecord(
    participantId,
    round.startedAt,
    round.trials,
    config,
    settings.bpm,
    settings.durationSeconds,
    round.elapsedMs,
    round.seed,
    now,
  );
}

export function ColorTraining(props: ColorTrainingProps) {
  const { participantId, onCancel, onSave } = props;
  const config = useRef(normalizeColorConfig(props.colorConfig)).current;
  const bpm = colorTempo(props.bpm);
  const durationSeconds = Number.isFinite(props.durationSeconds) && props.durationSeconds > 0 ? props.durationSeconds : 0;
  const done = useRef(false);

  return (
    <ColorGame
      config={config}
      bpm={bpm}
      durationSeconds={durationSeconds}
      soundMode={props.soundMode}
      musicVolume={props.musicVolume}
      effectsVolume={props.effectsVolume}
      cancel={onCancel}
      deps={props.deps}
      finish={(trials, startedAt, elapsedMs, seed) => {
        if (done.current) return;
        done.current = true;
        const record = colorRunRecord(participantId, config, { bpm, durationSeconds }, { trials, startedAt, elapsedMs, seed });
        if (record) onSave(record);
        else onCancel();
      }}
    />
  );
}

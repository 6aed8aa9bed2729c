// The two-hand task as the training view starts it: free drumming, guided practice or the
// scored game by the configuration's practice mode, and a finished game turned into the
// session record.
import { useRef } from "react";
import { buildDualRecord, type DualTrial, type SessionRecord } from "../../shell/records";
import { DualRhythmGame } from "./DualRhythmGame";
import { FreeDrumGame } from "./FreeDrumGame";
import { GuidedDualRhythmGame } from "./GuidedDualRhythmGame";
import { normalizeDualConfig, type DualRhythmConfig } from "./patterns";
import type { GameDeps } from "./session";

export interface DualTrainingProps {
  participantId: string;
  dualConfig: DualRhythmConfig;
  level: number;
  bpm: number;
  /** Seconds; 0 = unlimited. */
  durationSeconds: number;
  effectsVolume: number;
  onCancel: () => void;
  onSave: (record: SessionRecord) => void;
  deps?: Partial<GameDeps>;
}

/** The record of a finished two-hand game, or null when it has no event (nothing to save). */
export function dualRunRecord(
  participantId: string,
  config: DualRhythmConfig,
  settings: { level: number; bpm: number; durationSeconds: number },
  events: readonly DualTrial[],
  startedAt: string,
  now: Date = new Date(),
): SessionRecord | null {
  if (events.length === 0) return null;
  const record = buildDualRecord(
    participantId,
    startedAt,
    events.map((e) => ({ ...e })),
    "practice",
    settings.level,
    settings.bpm,
    settings.durationSeconds,
    config,
    now,
  );
  return record.trials.length > 0 ? record : null;
}

export function DualTraining(props: DualTrainingProps) {
  const { participantId, onCancel, onSave, level, bpm, effectsVolume } = props;
  const config = normalizeDualConfig(props.dualConfig);
  const done = useRef(false);

  if (config.practiceMode === "freePlay") {
    return <FreeDrumGame config={config} effectsVolume={effectsVolume} cancel={onCancel} deps={props.deps} />;
  }
  const guided = config.practiceMode === "guided";
  const durationSeconds = guided ? 0 : props.durationSeconds;
  const finish = (events: DualTrial[], startedAt: string) => {
    if (done.current) return;
    done.current = true;
    const record = dualRunRecord(participantId, props.dualConfig, { level, bpm, durationSeconds }, events, startedAt);
    if (record) onSave(record);
    else onCancel();
  };
  const game = { startLevel: level, bpm, effectsVolume, config, cancel: onCancel, finish, deps: props.deps };
  if (guided) return <GuidedDualRhythmGame {...game} durationSeconds={0} />;
  return <DualRhythmGame {...game} durationSeconds={durationSeconds} />;
}

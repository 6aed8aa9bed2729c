// The drive game inside the training view: its finished round becomes the session record.
import { useCallback, useRef } from "react";
import { buildDriveRecord, type SessionRecord } from "../../shell/records";
import { DriveGame, type DriveGameProps } from "./DriveGame";
import type { DriveSummary } from "./run";
import type { DriveConfig } from "./config";
import type { DriveTrial } from "./stats";

/** The record of a finished round, or null when it judged no target (nothing to keep). */
export function driveRunRecord(
  participantId: string,
  trials: DriveTrial[],
  startedAt: string,
  config: DriveConfig,
  summary: DriveSummary,
  now: Date = new Date(),
): SessionRecord | null {
  if (trials.length === 0) return null;
  const { elapsedMs, ...finish } = summary;
  return buildDriveRecord(participantId, startedAt, trials, { ...config }, finish, elapsedMs, now);
}

export interface DriveTrainingProps {
  participantId: string;
  initialConfig?: unknown;
  onCancel: () => void;
  onSave: (record: SessionRecord) => void;
  deps?: DriveGameProps["deps"];
}

export function DriveTraining({ participantId, initialConfig, onCancel, onSave, deps }: DriveTrainingProps) {
  const done = useRef(false);
  const finish = useCallback(
    (trials: DriveTrial[], startedAt: string, config: DriveConfig, summary: DriveSummary) => {
      if (done.current) return;
      done.current = true;
      const record = driveRunRecord(participantId, trials, startedAt, config, summary);
      if (record) onSave(record);
      else onCancel();
    },
    [participantId, onSave, onCancel],
  );
  return <DriveGame initialConfig={initialConfig ?? undefined} cancel={onCancel} finish={finish} deps={deps} />;
}

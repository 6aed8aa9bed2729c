// The settings dialog: task, control mode, tier, speed, length, tempo, progression, route,
// and the input devices.
import { useEffect, useRef } from "react";
import { keyLabel, loadDualKeyBindings, loadPedalBindings, pedalKeyLabel } from "../../rhythm/keys";
import { RhythmPedalSettings } from "../../rhythm/RhythmPedalSettings";
import { DualSensorPicker } from "../../play/DualSensorPicker";
import { applyDriveDifficulty, freshSeed, normalizeDriveConfig, type DriveConfig } from "./config";
import { BpmField, ChoiceGroup, durationChoices, modeChoices, speedChoices, taskChoices, tierChoices } from "./choices";
import {
  CLOSE,
  DEVICES,
  DIALOG_DURATION,
  DIALOG_HEADING,
  DIALOG_MODE,
  DIALOG_PROGRESSION,
  DIALOG_ROUTE,
  DIALOG_SPEED,
  DIALOG_TASK,
  DIALOG_TIER,
  DONE,
  DRIVE_TITLE,
  GROUP_BPM,
  NEW_ROUTE,
  PROGRESSION_NAMES,
  ROUTE_NAMES,
  SINGLE_INPUT_LINE,
  keysLine,
  pedalsLine,
} from "./texts";

/** Choosing a task also fixes the progression, and gives an unlimited round 60 s. */
export function withTask(config: DriveConfig, task: DriveConfig["task"]): DriveConfig {
  return normalizeDriveConfig({ ...config, task, progression: "fixed", durationSeconds: config.durationSeconds === 0 ? 60 : config.durationSeconds });
}

export function inputLine(mode: DriveConfig["mode"]): string {
  if (mode === "single") return SINGLE_INPUT_LINE;
  if (mode === "pedals") {
    const pedals = loadPedalBindings();
    return pedalsLine(pedalKeyLabel(pedals.left), pedalKeyLabel(pedals.right));
  }
  const keys = loadDualKeyBindings();
  return keysLine(keyLabel(keys.left), keyLabel(keys.right));
}

export function DriveSettingsDialog(props: { config: DriveConfig; locked: boolean; onChange: (config: DriveConfig) => void; onClose: () => void }) {
  const { config, locked, onChange, onClose } = props;
  const set = (fields: Partial<DriveConfig>) => onChange(normalizeDriveConfig({ ...config, ...fields }));
  const done = useRef<HTMLButtonElement>(null);
  useEffect(() => done.current?.focus(), []);
  return (
    <div className="vx-drive-dialog__backdrop" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <section className="vx-drive-dialog" role="dialog" aria-modal="true" aria-labelledby="vx-drive-dialog-heading">
        <header className="vx-drive-dialog__head">
          <div>
            <p className="vx-drive-eyebrow">{DRIVE_TITLE}</p>
            <h2 id="vx-drive-dialog-heading">{DIALOG_HEADING}</h2>
          </div>
          <button type="button" className="vx-drive-icon-button" onClick={onClose}>
            {CLOSE}
          </button>
        </header>
        <div className="vx-drive-dialog__body">
          <ChoiceGroup label={DIALOG_TASK} choices={taskChoices} value={config.task} details disabled={locked} onChoose={(task) => onChange(withTask(config, task))} />
          <ChoiceGroup label={DIALOG_MODE} choices={modeChoices} value={config.mode} details disabled={locked} onChoose={(mode) => set({ mode })} />
          <ChoiceGroup label={DIALOG_TIER} choices={tierChoices} value={config.difficulty} disabled={locked} onChoose={(tier) => onChange(applyDriveDifficulty(tier, config))} />
          <ChoiceGroup label={DIALOG_SPEED} choices={speedChoices} value={config.speed} disabled={locked} onChoose={(speed) => set({ speed })} />
          <ChoiceGroup label={DIALOG_DURATION} choices={durationChoices} value={config.durationSeconds} disabled={locked} onChoose={(durationSeconds) => set({ durationSeconds })} />
          {config.task === "rhythm" ? <BpmField label={GROUP_BPM} value={config.bpm} disabled={locked} onChange={(bpm) => set({ bpm })} /> : null}
          {config.task === "free" ? (
            <ChoiceGroup
              label={DIALOG_PROGRESSION}
              choices={(["fixed", "ramp"] as const).map((value) => ({ value, title: PROGRESSION_NAMES[value] }))}
              value={config.progression}
              disabled={locked}
              onChoose={(progression) => set({ progression })}
            />
          ) : null}
          <ChoiceGroup
            label={DIALOG_ROUTE}
            choices={(["fixed", "random"] as const).map((value) => ({ value, title: ROUTE_NAMES[value] }))}
            value={config.route}
            disabled={locked}
            onChoose={(route) => set({ route })}
          />
          <button type="button" className="vx-button" disabled={locked} onClick={() => set({ seed: freshSeed(), route: "random" })}>
            {NEW_ROUTE}
          </button>
          <details className="vx-drive-devices">
            <summary>{DEVICES}</summary>
            {config.mode === "hands" || config.mode === "dual" ? <DualSensorPicker /> : null}
            <RhythmPedalSettings />
            <p className="vx-drive-devices__line">{inputLine(config.mode)}</p>
          </details>
        </div>
        <footer className="vx-drive-dialog__foot">
          <button ref={done} type="button" className="vx-button vx-button--primary" onClick={onClose}>
            {DONE}
          </button>
        </footer>
      </section>
    </div>
  );
}

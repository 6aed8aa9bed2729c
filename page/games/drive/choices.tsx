// Small shared pieces of the ready screen and the settings dialog: a choice group and the
// option tables.
import { NumberField } from "../../play/NumberField";
import { DRIVE_DURATIONS, DRIVE_MODES, DRIVE_SPEEDS, DRIVE_TASKS, type DriveConfig } from "./config";
import { BPM_UNIT, MODE_TEXTS, SECONDS_SUFFIX, SPEED_NAMES, TASK_TEXTS, TIER_NAMES, UNLIMITED } from "./texts";

export interface Choice<T> {
  value: T;
  title: string;
  detail?: string;
}

export const taskChoices: Choice<DriveConfig["task"]>[] = DRIVE_TASKS.map((value) => ({ value, title: TASK_TEXTS[value].title, detail: TASK_TEXTS[value].detail }));
export const modeChoices: Choice<DriveConfig["mode"]>[] = DRIVE_MODES.map((value) => ({ value, title: MODE_TEXTS[value].title, detail: MODE_TEXTS[value].detail }));
export const tierChoices: Choice<number>[] = TIER_NAMES.map((title, i) => ({ value: i + 1, title }));
export const speedChoices: Choice<DriveConfig["speed"]>[] = DRIVE_SPEEDS.map((value) => ({ value, title: SPEED_NAMES[value] }));
export const durationChoices: Choice<number>[] = DRIVE_DURATIONS.map((value) => ({ value, title: value === 0 ? UNLIMITED : `${value}${SECONDS_SUFFIX}` }));

export function ChoiceGroup<T>(props: {
  label: string;
  choices: readonly Choice<T>[];
  value: T;
  onChoose: (value: T) => void;
  disabled?: boolean;
  details?: boolean;
}) {
  return (
    <fieldset className="vx-drive-choices" disabled={props.disabled}>
      <legend>{props.label}</legend>
      <div className="vx-drive-choices__row">
        {props.choices.map((choice) => (
          <button
            key={String(choice.value)}
            type="button"
            className="vx-drive-choice"
            aria-pressed={choice.value === props.value}
            onClick={() => props.onChoose(choice.value)}
          >
            <span className="vx-drive-choice__title">{choice.title}</span>
            {props.details && choice.detail ? <span className="vx-drive-choice__detail">{choice.detail}</span> : null}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

/** The drum tempo field; a typed tempo is handed over on leaving the field or on Enter, an empty field keeps the tempo. */
export function BpmField(props: { label: string; value: number; onChange: (bpm: number) => void; disabled?: boolean }) {
  return (
    <label className="vx-drive-bpm">
      <span>{props.label}</span>
      <NumberField
        min={30}
        max={100}
        step={1}
        value={props.value}
        disabled={props.disabled}
        onCommit={(typed) => {
          if (typed !== undefined) props.onChange(typed);
        }}
      />
      <span>{BPM_UNIT}</span>
    </label>
  );
}

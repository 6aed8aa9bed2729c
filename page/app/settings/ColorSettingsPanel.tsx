// The colour game's settings: task, target, tempo and length up front, everything else
// under "更多设置". Every change marks the configuration custom and drops its replay seed.
import type { ReactNode } from "react";
import { colorTask, type ColorConfig, type ColorTask } from "../../games/color";
import { FurMonster } from "../../games/color/FurMonster";
import { NumberField } from "../../play/NumberField";
import { COLOR_LEVELS, COLOR_PRESETS, COLOR_TASKS, COLORS, OFFERED_SHARES, colorById, colorPreset } from "../../games/color/config";
import {
  COLOR_ADD,
  COLOR_ALTERNATE,
  COLOR_CUSTOM_NOTE,
  COLOR_DURATION,
  COLOR_FIXED_TARGET,
  COLOR_IN_PALETTE,
  COLOR_INPUT,
  COLOR_INPUT_SIDES,
  COLOR_INPUT_SINGLE,
  COLOR_LEVEL,
  COLOR_MODE,
  COLOR_MODES,
  COLOR_MORE,
  COLOR_PALETTE,
  COLOR_PANEL_NAME,
  COLOR_PLAY,
  COLOR_PLAY_CHALLENGE,
  COLOR_PLAY_PRACTICE,
  COLOR_POSITIONS,
  COLOR_POSITIONS_FIXED,
  COLOR_POSITIONS_RANDOM,
  COLOR_PRESET_NOTE,
  COLOR_REACTION_WINDOW,
  COLOR_RULE,
  COLOR_RULE_INHIBIT,
  COLOR_RULE_REACT,
  COLOR_SECONDS,
  COLOR_SHARE,
  COLOR_SHARE_ADAPTIVE,
  COLOR_SOUND,
  COLOR_SOUND_OFF,
  COLOR_SOUND_ON,
  COLOR_SWITCH_EVERY,
  COLOR_TARGET,
  COLOR_TEMPO_BEAT,
  COLOR_TEMPO_REACTION,
  COLOR_TEMPO_SLIDER,
  COLOR_TOLERANCE,
  COLOR_UNLIMITED,
} from "./texts";

export interface ColorSettingsPanelProps {
  config: ColorConfig;
  bpm: number;
  durationSeconds: number;
  onConfigChange: (config: ColorConfig) => void;
  onBpmChange: (bpm: number) => void;
  onDurationChange: (seconds: number) => void;
}

/** The configuration marked custom and without its replay seed. */
export function customised(config: ColorConfig, change: Partial<ColorConfig>): ColorConfig {
  const next: ColorConfig = { ...config, ...change, difficulty: "custom" };
  delete next.replaySeed;
  return next;
}

/** The palette with `id` toggled; never empty, and the target stays inside it. */
export function togglePaletteColour(config: ColorConfig, id: string): ColorConfig | null {
  const has = config.palette.includes(id);
  if (has && config.palette.length <= 1) return null;
  const palette = has ? config.palette.filter((c) => c !== id) : COLORS.map((c) => c.id).filter((c) => c === id || config.palette.includes(c));
  const target = palette.includes(config.target) ? config.target : palette[0]!;
  return customised(config, { palette, target });
}

/** Choosing a task: "select" also means tapping on target, a fixed target and no rule switching. */
export function chooseColorTask(config: ColorConfig, bpm: number, task: ColorTask): { config: ColorConfig; bpm: number } {
  const change: Partial<ColorConfig> = { task };
  if (task === "select") Object.assign(change, { mode: "react", colorMode: "fixed", alternateRules: false });
  return { config: customised(config, change), bpm: task === "reaction" && bpm > 120 ? 120 : bpm };
}

const clampNumber = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.round(value)));

function Choices<T extends string | number | boolean>({
  label,
  options,
  value,
  onChoose,
}: {
  label: string;
  options: readonly { value: T; label: ReactNode }[];
  value: T | undefined;
  onChoose: (value: T) => void;
}) {
  return (
    <div className="vx-field">
      <h4>{label}</h4>
      <div className="vx-choice-row" role="group" aria-label={label}>
        {options.map((option) => (
          <button
            key={String(option.value)}
            type="button"
            className="vx-choice"
            aria-pressed={option.value === value}
            onClick={() => onChoose(option.value)}
          >
            <span className="vx-choice__title">{option.label}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function ColourSelect({ label, config, onChange }: { label: string; config: ColorConfig; onChange: (id: string) => void }) {
  return (
    <label className="vx-field">
      <span>{label}</span>
      <select value={config.target} onChange={(e) => onChange(e.target.value)}>
        {config.palette.map((id) => (
          <option key={id} value={id}>
            {colorById(id)?.label ?? id}
          </option>
        ))}
      </select>
    </label>
  );
}

export function ColorSettingsPanel({ config, bpm, durationSeconds, onConfigChange, onBpmChange, onDurationChange }: ColorSettingsPanelProps) {
  const task = colorTask(config);
  const reaction = task === "reaction";
  const maxBpm = reaction ? 120 : 240;
  const change = (part: Partial<ColorConfig>) => onConfigChange(customised(config, part));
  const setTempo = (value: number) => {
    if (!Number.isFinite(value)) return;
    onConfigChange(customised(config, {}));
    onBpmChange(clampNumber(value, 20, maxBpm));
  };
  const setSeconds = (value: number) => {
    onConfigChange(customised(config, {}));
    onDurationChange(value);
  };
  const shares = [...new Set([...OFFERED_SHARES, ...(config.targetPercent !== undefined ? [config.targetPercent] : [])])].sort((a, b) => a - b);

  return (
    <section className="vx-color-panel" aria-label={COLOR_PANEL_NAME}>
      <div className="vx-choice-row" role="group">
        {COLOR_TASKS.map((option) => (
          <button
            key={option.value}
            type="button"
            className="vx-choice"
            aria-pressed={task === option.value}
            onClick={() => {
              const next = chooseColorTask(config, bpm, option.value);
              onConfigChange(next.config);
              if (next.bpm !== bpm) onBpmChange(next.bpm);
            }}
          >
            <span className="vx-choice__title">{option.title}</span>
            <span className="vx-choice__detail">{option.detail}</span>
          </button>
        ))}
      </div>

      {task === "select" && config.colorMode === "fixed" && (
        <ColourSelect label={COLOR_TARGET} config={config} onChange={(target) => change({ target })} />
      )}

      <div className="vx-field">
        <label className="vx-field vx-field--row">
          <span>{reaction ? COLOR_TEMPO_REACTION : COLOR_TEMPO_BEAT}</span>
          <NumberField min={20} max={maxBpm} value={bpm} onCommit={(typed) => typed !== undefined && setTempo(typed)} />
        </label>
        <input
          type="range"
          min={20}
          max={maxBpm}
          step={1}
          value={bpm}
          aria-label={COLOR_TEMPO_SLIDER}
          onChange={(e) => setTempo(Number(e.target.value))}
        />
      </div>

      <div className="vx-field">
        <label className="vx-field vx-field--row">
          <span>{COLOR_DURATION}</span>
          <NumberField
            min={10}
            max={3600}
            placeholder={COLOR_UNLIMITED}
            value={durationSeconds > 0 ? durationSeconds : undefined}
            onCommit={(typed) => setSeconds(typed === undefined || Math.round(typed) <= 0 ? 0 : clampNumber(typed, 10, 3600))}
          />
        </label>
        <div className="vx-choice-row">
          {[30, 60, 120, 0].map((seconds) => (
            <button
              key={seconds}
              type="button"
              className="vx-choice"
              aria-pressed={durationSeconds === seconds}
              onClick={() => setSeconds(seconds)}
            >
              <span className="vx-choice__title">{seconds > 0 ? COLOR_SECONDS(seconds) : COLOR_UNLIMITED}</span>
            </button>
          ))}
        </div>
      </div>

      <details className="vx-color-panel__more">
        <summary>{COLOR_MORE}</summary>
        <div className="vx-choice-row" role="group">
          {COLOR_PRESETS.map((preset) => (
            <button
              key={preset.value}
              type="button"
              className="vx-choice"
              aria-pressed={config.difficulty === preset.value}
              onClick={() => {
                const next = colorPreset(config, preset.value);
                onConfigChange(next.config);
                onBpmChange(next.bpm);
                onDurationChange(next.seconds);
              }}
            >
              <span className="vx-choice__title">{preset.title}</span>
              <span className="vx-choice__detail">{preset.detail}</span>
            </button>
          ))}
        </div>
        <p className="vx-note">{config.difficulty === "custom" ? COLOR_CUSTOM_NOTE : COLOR_PRESET_NOTE}</p>

        <Choices
          label={COLOR_PLAY}
          options={[
            { value: "challenge", label: COLOR_PLAY_CHALLENGE },
            { value: "practice", label: COLOR_PLAY_PRACTICE },
          ]}
          value={config.play}
          onChoose={(play) => change({ play })}
        />
        {task !== "sync" && (
          <Choices
            label={COLOR_RULE}
            options={[
              { value: "react", label: COLOR_RULE_REACT },
              { value: "inhibit", label: COLOR_RULE_INHIBIT },
            ]}
            value={config.mode}
            onChoose={(mode) => change({ mode })}
          />
        )}
        {task === "select" && (
          <Choices
            label={COLOR_SHARE}
            options={[{ value: 0, label: COLOR_SHARE_ADAPTIVE }, ...shares.map((share) => ({ value: share, label: `${share}%` }))]}
            value={config.targetPercent ?? 0}
            onChoose={(share) => {
              const next = customised(config, {});
              if (share === 0) delete next.targetPercent;
              else next.targetPercent = share;
              onConfigChange(next);
            }}
          />
        )}
        {task !== "sync" && config.level === 10 && (
          <label className="vx-field vx-field--row">
            <input
              type="checkbox"
              checked={config.alternateRules !== false}
              onChange={(e) => {
                const next = customised(config, {});
                if (e.target.checked) delete next.alternateRules;
                else next.alternateRules = false;
                onConfigChange(next);
              }}
            />
            <span>{COLOR_ALTERNATE}</span>
          </label>
        )}
        {reaction ? (
          <label className="vx-field">
            <span>
              {COLOR_REACTION_WINDOW} <output>{config.reactionWindowMs ?? 1000}</output>
            </span>
            <input
              type="range"
              min={250}
              max={2500}
              step={50}
              value={config.reactionWindowMs ?? 1000}
              onChange={(e) => change({ reactionWindowMs: Number(e.target.value) })}
            />
          </label>
        ) : (
          <label className="vx-field">
            <span>
              {COLOR_TOLERANCE} <output>{config.toleranceMs}</output>
            </span>
            <input
              type="range"
              min={60}
              max={400}
              step={10}
              value={config.toleranceMs}
              onChange={(e) => change({ toleranceMs: Number(e.target.value) })}
            />
          </label>
        )}

        <div className="vx-field">
          <h4>{COLOR_LEVEL}</h4>
          <div className="vx-color-levels">
            {COLOR_LEVELS.map((level) => (
              <button
                key={level.level}
                type="button"
                className="vx-choice"
                aria-pressed={config.level === level.level}
                onClick={() => change({ level: level.level })}
              >
                <span className="vx-choice__symbol">{String(level.level).padStart(2, "0")}</span>
                <span className="vx-choice__title">{level.name}</span>
                <span className="vx-choice__detail">{level.detail}</span>
              </button>
            ))}
          </div>
        </div>

        <Choices
          label={COLOR_POSITIONS}
          options={[
            { value: false, label: COLOR_POSITIONS_FIXED },
            { value: true, label: COLOR_POSITIONS_RANDOM },
          ]}
          value={config.randomPositions}
          onChoose={(randomPositions) => change({ randomPositions })}
        />
        <Choices label={COLOR_MODE} options={COLOR_MODES} value={config.colorMode} onChoose={(colorMode) => change({ colorMode })} />
        {task !== "select" && config.colorMode === "fixed" && (
          <ColourSelect label={COLOR_FIXED_TARGET} config={config} onChange={(target) => change({ target })} />
        )}
        {config.play === "practice" && config.colorMode === "dynamic" && (
          <label className="vx-field">
            <span>
              {COLOR_SWITCH_EVERY} <output>{config.switchEvery}</output>
            </span>
            <input
              type="range"
              min={4}
              max={64}
              step={4}
              value={config.switchEvery}
              onChange={(e) => change({ switchEvery: Number(e.target.value) })}
            />
          </label>
        )}

        <div className="vx-field">
          <h4>{COLOR_PALETTE}</h4>
          <div className="vx-palette">
            {COLORS.map((colour) => {
              const on = config.palette.includes(colour.id);
              return (
                <button
                  key={colour.id}
                  type="button"
                  className="vx-palette__item"
                  aria-pressed={on}
                  onClick={() => {
                    const next = togglePaletteColour(config, colour.id);
                    if (next) onConfigChange(next);
                  }}
                >
                  <FurMonster colorId={colour.id} />
                  <span className="vx-palette__swatch" style={{ background: colour.hex }} aria-hidden="true" />
                  <span>{colour.label}</span>
                  <span aria-hidden="true">{on ? COLOR_IN_PALETTE : COLOR_ADD}</span>
                </button>
              );
            })}
          </div>
        </div>

        <Choices
          label={COLOR_INPUT}
          options={[
            { value: "single", label: COLOR_INPUT_SINGLE },
            { value: "sides", label: COLOR_INPUT_SIDES },
          ]}
          value={config.input}
          onChoose={(input) => change({ input })}
        />
        <Choices
          label={COLOR_SOUND}
          options={[
            { value: true, label: COLOR_SOUND_ON },
            { value: false, label: COLOR_SOUND_OFF },
          ]}
          value={config.feedbackSound}
          onChoose={(feedbackSound) => change({ feedbackSound })}
        />
      </details>
    </section>
  );
}

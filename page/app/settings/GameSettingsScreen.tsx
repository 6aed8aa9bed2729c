// The settings screen shown before a training run: level map or free-practice controls,
// the colour and two-hand panels, and the "声音与设备" drawer.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { cardPicture } from "../../art";
import { perfectWindowMs } from "../../rhythm/judging";
import type { AudioVolumes, SoundMode } from "../../rhythm/soundSettings";
import type { SessionRecord } from "../../shell/records";
import type { ColorConfig } from "../../games/color/types";
import type { DualRhythmConfig } from "../../games/dual/patterns";
import type { Participant } from "../../shell/trainingData";
import { catalogueEntry, isBeatGame } from "../../play/catalogue";
import { ColorSettingsPanel } from "./ColorSettingsPanel";
import { validateColorSettings } from "../../games/color/config";
import { DualSettingsPanel } from "./DualSettingsPanel";
import { LevelMap } from "./LevelMap";
import { clampBeatBpm, levelProgress, MAX_BEAT_BPM, MIN_BEAT_BPM } from "./levels";
import { SoundDevicesDrawer } from "./SoundDevicesDrawer";
import {
  ABOUT_BEATS,
  BPM_SUFFIX,
  DIFFICULTY_LABEL,
  DIFFICULTY_NAMES,
  DUAL_FREE_PLAY_LINE,
  DUAL_PRACTICE_MODES,
  DURATION_CHOICES,
  DURATION_LABEL,
  FASTER_NAME,
  MINUS_SIGN,
  MODE_FREE,
  MODE_LEVELS,
  OPEN_DRAWER,
  PANEL_NAME,
  PERFECT_WINDOW_NOTE,
  PLUS_SIGN,
  PRACTICE_MODE_LABEL,
  SLOWER_NAME,
  SMART_TEMPO,
  START_FREE_PLAY,
  START_LEVEL,
  START_TRAINING,
  TEMPO_LABEL,
  TEMPO_PRESETS,
  UNLIMITED_NOTE,
} from "./texts";
import "../../play/widgets.css";
import "./settings.css";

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

/** The two-hand configuration's practice mode; a configuration without one counts as free. */
export function practiceModeOf(config: DualRhythmConfig): "guided" | "free" | "freePlay" {
  return config.practiceMode === "guided" || config.practiceMode === "freePlay" ? config.practiceMode : "free";
}

export function GameSettingsScreen(props: GameSettingsScreenProps) {
  const { task, records, bpm, onBpmChange } = props;
  const beat = isBeatGame(task);
  const color = task === "rhythmColor";
  const dual = task === "rhythmDual";
  const practice = practiceModeOf(props.dualConfig);
  const levels = beat && props.playMode === "levels";
  const entry = catalogueEntry(task);
  const [drawer, setDrawer] = useState(false);

  const progress = useMemo(() => levelProgress(records, task), [records, task]);
  const [selected, setSelected] = useState(progress.unlocked);
  const selectedLevel = Math.min(selected, progress.unlocked);

  // A tempo carried over from the colour game (up to 240) is brought into this game's range.
  const shownBpm = beat || dual ? clampBeatBpm(bpm) : bpm;
  useEffect(() => {
    if ((beat || dual) && shownBpm !== bpm) onBpmChange(shownBpm);
  }, [beat, dual, shownBpm, bpm, onBpmChange]);

  const colorMessage = color ? validateColorSettings(props.colorConfig, bpm, props.durationSeconds) : null;
  const twoHanded =
    dual || (color && (props.colorConfig.input === "sides" || (props.colorConfig.level ?? 1) >= 9));

  const setTempo = (value: number) => onBpmChange(clampBeatBpm(value));
  const start = () => {
    if (levels) props.onStartLevel(selectedLevel);
    else props.onStart();
  };
  const startLabel = levels ? START_LEVEL(selectedLevel) : dual && practice === "freePlay" ? START_FREE_PLAY : START_TRAINING;
  const description = dual && practice === "freePlay" ? DUAL_FREE_PLAY_LINE : (entry?.description ?? "");

  return (
    <div className="vx-settings">
      <div className="vx-settings__backdrop" style={{ backgroundImage: `url("${cardPicture(task)}")` }} aria-hidden="true" />
      {props.topBar && <div className="vx-settings__top">{props.topBar}</div>}
      <div className="vx-settings__body">
        <header className="vx-settings__title">
          <h1>{entry?.title ?? ""}</h1>
          {entry && <span className="vx-settings__tag">{entry.tag}</span>}
          <p>{description}</p>
        </header>

        <section className="vx-settings__panel" aria-label={PANEL_NAME}>
          {beat && (
            <div className="vx-segmented" role="group">
              {(["levels", "free"] as const).map((mode) => (
                <button
                  key={mode}
                  type="button"
                  aria-pressed={props.playMode === mode}
                  onClick={() => props.onPlayModeChange(mode)}
                >
                  {mode === "levels" ? MODE_LEVELS : MODE_FREE}
                </button>
              ))}
            </div>
          )}

          {levels && (
            <LevelMap stars={progress.stars} unlocked={progress.unlocked} selected={selectedLevel} onSelect={setSelected} />
          )}

          {dual && (
            <div className="vx-field">
              <h3>{PRACTICE_MODE_LABEL}</h3>
              <div className="vx-choice-row">
                {DUAL_PRACTICE_MODES.map((mode) => (
                  <button
                    key={mode.value}
                    type="button"
                    className="vx-choice"
                    aria-pressed={practice === mode.value}
                    onClick={() => props.onDualConfigChange({ ...props.dualConfig, practiceMode: mode.value })}
                  >
                    <span className="vx-choice__title">{mode.title}</span>
                    <span className="vx-choice__detail">{mode.detail}</span>
                  </button>
                ))}
              </div>
            </div>
          )}

          {color && (
            <ColorSettingsPanel
              config={props.colorConfig}
              bpm={bpm}
              durationSeconds={props.durationSeconds}
              onConfigChange={props.onColorConfigChange}
              onBpmChange={onBpmChange}
              onDurationChange={props.onDurationChange}
            />
          )}

          {!levels && !color && !(dual && practice === "freePlay") && (
            <>
              {beat && (
                <div className="vx-field vx-field--row">
                  <button
                    type="button"
                    className="vx-toggle"
                    role="switch"
                    aria-checked={props.smartTempo}
                    onClick={() => props.onSmartTempoChange(!props.smartTempo)}
                  >
                    {SMART_TEMPO}
                  </button>
                  {props.smartTempo && props.hint && <span className="vx-settings__hint">{props.hint}</span>}
                </div>
              )}

              <div className="vx-field">
                <h3>
                  {TEMPO_LABEL} <strong>{shownBpm + BPM_SUFFIX}</strong>
                </h3>
                <div className="vx-tempo">
                  <button type="button" className="vx-step" aria-label={SLOWER_NAME} onClick={() => setTempo(shownBpm - 1)}>
                    {MINUS_SIGN}
                  </button>
                  <input
                    type="range"
                    min={MIN_BEAT_BPM}
                    max={MAX_BEAT_BPM}
                    step={1}
                    value={shownBpm}
                    aria-label={TEMPO_LABEL}
                    onChange={(e) => setTempo(Number(e.target.value))}
                  />
                  <button type="button" className="vx-step" aria-label={FASTER_NAME} onClick={() => setTempo(shownBpm + 1)}>
                    {PLUS_SIGN}
                  </button>
                </div>
                <div className="vx-choice-row">
                  {TEMPO_PRESETS.map((preset) => (
                    <button
                      key={preset.bpm}
                      type="button"
                      className="vx-choice"
                      aria-pressed={shownBpm === preset.bpm}
                      onClick={() => setTempo(preset.bpm)}
                    >
                      <span className="vx-choice__title">{preset.name}</span>
                      <span className="vx-choice__detail">{preset.bpm + BPM_SUFFIX}</span>
                    </button>
                  ))}
                </div>
              </div>

              {!(dual && practice === "guided") && (
                <div className="vx-field">
                  <h3>
                    {DURATION_LABEL}{" "}
                    <small>
                      {props.durationSeconds > 0
                        ? ABOUT_BEATS(Math.round((props.durationSeconds * shownBpm) / 60))
                        : UNLIMITED_NOTE}
                    </small>
                  </h3>
                  <div className="vx-choice-row">
                    {DURATION_CHOICES.map((choice) => (
                      <button
                        key={choice.seconds}
                        type="button"
                        className="vx-choice"
                        aria-pressed={props.durationSeconds === choice.seconds}
                        onClick={() => props.onDurationChange(choice.seconds)}
                      >
                        <span className="vx-choice__title">{choice.label}</span>
                      </button>
                    ))}
                  </div>
                </div>
              )}

              <div className="vx-field">
                <h3>
                  {DIFFICULTY_LABEL} <small>{PERFECT_WINDOW_NOTE(perfectWindowMs(props.level))}</small>
                </h3>
                <div className="vx-choice-row">
                  {[1, 2, 3].map((level) => (
                    <button
                      key={level}
                      type="button"
                      className="vx-choice"
                      aria-pressed={props.level === level}
                      onClick={() => props.onLevelChange(level)}
                    >
                      <span className="vx-choice__title">{DIFFICULTY_NAMES[level]}</span>
                    </button>
                  ))}
                </div>
              </div>
            </>
          )}
        </section>

        {colorMessage && (
          <p className="vx-settings__alert" role="alert">
            {colorMessage}
          </p>
        )}

        <div className="vx-settings__actions">
          <button type="button" className="vx-button vx-button--primary vx-settings__start" disabled={colorMessage !== null} onClick={start}>
            {startLabel}
          </button>
          <button type="button" className="vx-button" onClick={() => setDrawer(true)}>
            {OPEN_DRAWER}
          </button>
        </div>
      </div>

      {drawer && (
        <SoundDevicesDrawer
          task={task}
          volumes={props.volumes}
          soundMode={props.soundMode}
          twoHanded={twoHanded}
          dualPanel={
            dual ? (
              <DualSettingsPanel
                config={props.dualConfig}
                bpm={shownBpm}
                effectsVolume={props.volumes.effects}
                onConfigChange={props.onDualConfigChange}
                onEffectsVolumeChange={(effects) => props.onVolumesChange({ ...props.volumes, effects })}
              />
            ) : undefined
          }
          onVolumesChange={props.onVolumesChange}
          onSoundModeChange={props.onSoundModeChange}
          onClose={() => setDrawer(false)}
        />
      )}
    </div>
  );
}

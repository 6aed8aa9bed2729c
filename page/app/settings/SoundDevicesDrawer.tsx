// The "声音与设备" drawer: volumes, beat sound, combo accompaniment and the input-device
// panels. Closing it tells every key-capturing panel to stop.
import { useEffect, useRef, useState } from "react";
import { INPUT_CAPTURE_EVENT } from "../../rhythm/keys";
import { RhythmPedalSettings } from "../../rhythm/RhythmPedalSettings";
import { loadMusicLayersEnabled, normalizeVolume, saveMusicLayersEnabled, type AudioVolumes, type SoundMode } from "../../rhythm/soundSettings";
import { beatSoundModes, previewBeatClick } from "../../rhythm/sounds";
import { DualSensorPicker } from "../../play/DualSensorPicker";
import { WirelessButtonPanel } from "../../play/WirelessButtonPanel";
import {
  BEAT_SOUND,
  CLOSE_NAME,
  CLOSE_SIGN,
  COMBO_MUSIC,
  COMBO_MUSIC_OFF,
  COMBO_MUSIC_ON,
  DRAWER_TITLE,
  EFFECTS_VOLUME,
  EFFECTS_VOLUME_COLOR,
  MUSIC_VOLUME,
  MUSIC_VOLUME_COLOR,
  TRY_IT,
} from "./texts";
import type { ReactNode } from "react";

export interface SoundDevicesDrawerProps {
  task: string;
  volumes: AudioVolumes;
  soundMode: SoundMode;
  /** Show the two-hand pairing panel and the two-hand wireless panel. */
  twoHanded: boolean;
  /** The two-hand panel (two-hand game only). */
  dualPanel?: ReactNode;
  onVolumesChange: (volumes: AudioVolumes) => void;
  onSoundModeChange: (mode: SoundMode) => void;
  onClose: () => void;
}

/** Tells every key-capturing panel to stop (an input-capture event without a detail). */
export function stopAllCaptures(): void {
  window.dispatchEvent(new CustomEvent(INPUT_CAPTURE_EVENT));
}

export function SoundDevicesDrawer(props: SoundDevicesDrawerProps) {
  const { task, volumes, twoHanded } = props;
  const color = task === "rhythmColor";
  const dual = task === "rhythmDual";
  const [layers, setLayers] = useState(() => loadMusicLayersEnabled());
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    closeButton.current?.focus();
  }, []);

  const close = () => {
    stopAllCaptures();
    props.onClose();
  };

  const volumeSlider = (label: string, field: keyof AudioVolumes) => (
    <label className="vx-drawer__slider">
      <span>{label}</span>
      <input
        type="range"
        min={0}
        max={300}
        step={10}
        value={volumes[field]}
        onChange={(e) => props.onVolumesChange({ ...volumes, [field]: normalizeVolume(e.target.value) })}
      />
      <output>{volumes[field]}%</output>
    </label>
  );

  return (
    <div className="vx-drawer-layer">
      <div className="vx-drawer-mask" onClick={close} aria-hidden="true" />
      <aside className="vx-drawer" role="dialog" aria-modal="true" aria-label={DRAWER_TITLE}>
        <div className="vx-drawer__head">
          <h2>{DRAWER_TITLE}</h2>
          <button ref={closeButton} type="button" className="vx-drawer__close" aria-label={CLOSE_NAME} onClick={close}>
            {CLOSE_SIGN}
          </button>
        </div>
        <section className="vx-drawer__section">
          {volumeSlider(color ? MUSIC_VOLUME_COLOR : MUSIC_VOLUME, "music")}
          {volumeSlider(color ? EFFECTS_VOLUME_COLOR : EFFECTS_VOLUME, "effects")}
        </section>
        {!color && !dual && (
          <section className="vx-drawer__section" aria-label={BEAT_SOUND}>
            <h3>
              {BEAT_SOUND} <small>{TRY_IT}</small>
            </h3>
            <div className="vx-choice-grid">
              {beatSoundModes.map((mode) => (
                <button
                  key={mode.value}
                  type="button"
                  className="vx-choice"
                  aria-pressed={props.soundMode === mode.value}
                  onClick={() => {
                    props.onSoundModeChange(mode.value);
                    void previewBeatClick(mode.value, volumes.music);
                  }}
                >
                  <span className="vx-choice__symbol" aria-hidden="true">
                    {mode.symbol}
                  </span>
                  <span className="vx-choice__title">{mode.label}</span>
                  <span className="vx-choice__detail">{mode.description}</span>
                </button>
              ))}
            </div>
          </section>
        )}
        {!color && (
          <section className="vx-drawer__section vx-drawer__row">
            <h3>{COMBO_MUSIC}</h3>
            <button
              type="button"
              className="vx-toggle"
              role="switch"
              aria-checked={layers}
              onClick={() => {
                saveMusicLayersEnabled(!layers);
                setLayers(!layers);
              }}
            >
              {layers ? COMBO_MUSIC_ON : COMBO_MUSIC_OFF}
            </button>
          </section>
        )}
        <section className="vx-drawer__section vx-drawer__devices">
          {dual && props.dualPanel}
          {twoHanded && <DualSensorPicker />}
          <WirelessButtonPanel dual={twoHanded} />
          <RhythmPedalSettings />
        </section>
      </aside>
    </div>
  );
}

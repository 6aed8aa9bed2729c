// Stored sound settings: the two volumes, the beat click's sound mode and the music-layer
// switch. Reads never fail (defaults stand in); failed writes are ignored.
import { readStorage, readStorageText, writeStorage } from "../shell/pageStorage";
import { isPlainObject, parseJson } from "../shell/plainData";

export const AUDIO_VOLUMES_KEY = "lumora-audio-volumes-v1";
export const SOUND_MODE_KEY = "rhythm-sound-mode-v1";
export const MUSIC_LAYERS_KEY = "vx-rhythm-music-layers";

export const MAX_VOLUME = 300;
export const DEFAULT_VOLUME = 300;

export interface AudioVolumes {
  effects: number;
  music: number;
}

/** A volume in whole per cent, 0-300; anything that is not a number (or numeric text) is 0. */
export function normalizeVolume(value: unknown): number {
  const number = typeof value === "number" ? value : typeof value === "string" ? Number(value) : NaN;
  if (!Number.isFinite(number)) return 0;
  return Math.min(MAX_VOLUME, Math.max(0, Math.round(number)));
}

/** The gain factor of a volume: 100 is unity. */
export function volumeGain(value: unknown): number {
  return normalizeVolume(value) / 100;
}

export function loadAudioVolumes(): AudioVolumes {
  const defaults = { effects: DEFAULT_VOLUME, music: DEFAULT_VOLUME };
  const read = readStorage(AUDIO_VOLUMES_KEY);
  if (!read.ok) return defaults;
  const parsed = parseJson(read.value);
  if (!isPlainObject(parsed)) return defaults;
  return {
    effects: parsed.effects === undefined ? DEFAULT_VOLUME : normalizeVolume(parsed.effects),
    music: parsed.music === undefined ? DEFAULT_VOLUME : normalizeVolume(parsed.music),
  };
}

export function saveAudioVolumes(volumes: AudioVolumes): void {
  writeStorage(
    AUDIO_VOLUMES_KEY,
    JSON.stringify({ effects: normalizeVolume(volumes.effects), music: normalizeVolume(volumes.music) }),
  );
}

export const SOUND_MODES = ["classic", "bright", "wood", "strong", "soft"] as const;
export type SoundMode = (typeof SOUND_MODES)[number];

export function isSoundMode(value: unknown): value is SoundMode {
  return typeof value === "string" && (SOUND_MODES as readonly string[]).includes(value);
}

export function loadSoundMode(): SoundMode {
  const stored = readStorageText(SOUND_MODE_KEY);
  return isSoundMode(stored) ? stored : "classic";
}

export function saveSoundMode(mode: SoundMode): void {
  writeStorage(SOUND_MODE_KEY, mode);
}

/** Whether the combo music layers play (on unless "off" is stored). */
export function loadMusicLayersEnabled(): boolean {
  return readStorageText(MUSIC_LAYERS_KEY) !== "off";
}

export function saveMusicLayersEnabled(enabled: boolean): void {
  writeStorage(MUSIC_LAYERS_KEY, enabled ? "on" : "off");
}

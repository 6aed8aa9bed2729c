import { beforeEach, describe, expect, it } from "vitest";
import {
  AUDIO_VOLUMES_KEY,
  MUSIC_LAYERS_KEY,
  SOUND_MODE_KEY,
  loadAudioVolumes,
  loadMusicLayersEnabled,
  loadSoundMode,
  normalizeVolume,
  saveAudioVolumes,
  saveMusicLayersEnabled,
  saveSoundMode,
  volumeGain,
} from "./soundSettings";
import { installFakeStorage, type FakeStorage } from "../shell/testing/fakeStorage";

let storage: FakeStorage;
beforeEach(() => {
  storage = installFakeStorage();
});

describe("volumes", () => {
  it.each<[unknown, number]>([
    [150, 150],
    ["150", 150],
    [512, 300],
    [-3, 0],
    [99.5, 100],
    ["loud", 0],
    [NaN, 0],
    [null, 0],
    [true, 0],
  ])("normalizeVolume(%j) = %s", (value, expected) => {
    expect(normalizeVolume(value)).toBe(expected);
  });

  it("a volume of 300 is three times unity gain", () => {
    expect(volumeGain(300)).toBe(3);
    expect(volumeGain("50")).toBe(0.5);
  });

  it.each<[string | null, { effects: number; music: number }]>([
    [null, { effects: 300, music: 300 }],
    ['{"effects":"150"}', { effects: 150, music: 300 }],
    ['{"effects":512,"music":-3}', { effects: 300, music: 0 }],
    ['{"effects":null,"music":80}', { effects: 0, music: 80 }],
    ["[1,2]", { effects: 300, music: 300 }],
    ["42", { effects: 300, music: 300 }],
    ["{broken", { effects: 300, music: 300 }],
  ])("stored %s loads as %j", (stored, expected) => {
    if (stored !== null) storage.setItem(AUDIO_VOLUMES_KEY, stored);
    expect(loadAudioVolumes()).toEqual(expected);
  });

  it("saves the normalised pair; storage failures fall back and are ignored", () => {
    saveAudioVolumes({ effects: 512, music: 99.6 });
    expect(storage.getItem(AUDIO_VOLUMES_KEY)).toBe('{"effects":300,"music":100}');
    storage.failAllReads = true;
    expect(loadAudioVolumes()).toEqual({ effects: 300, music: 300 });
    storage.failAllWrites = true;
    expect(() => saveAudioVolumes({ effects: 1, music: 1 })).not.toThrow();
  });
});

describe("sound mode and music layers", () => {
  it.each([
    [null, "classic"],
    ["wood", "wood"],
    ["soft", "soft"],
    ["Wood", "classic"],
    ["kazoo", "classic"],
  ])("stored sound mode %s reads as %s", (stored, expected) => {
    if (stored !== null) storage.setItem(SOUND_MODE_KEY, stored);
    expect(loadSoundMode()).toBe(expected);
  });

  it("sound mode round-trips and survives storage failures", () => {
    saveSoundMode("strong");
    expect(loadSoundMode()).toBe("strong");
    storage.failAllReads = true;
    expect(loadSoundMode()).toBe("classic");
  });

  it.each([
    [null, true],
    ["on", true],
    ["off", false],
    ["OFF", true],
    ["0", true],
  ])("stored music layers %s reads as %s", (stored, expected) => {
    if (stored !== null) storage.setItem(MUSIC_LAYERS_KEY, stored);
    expect(loadMusicLayersEnabled()).toBe(expected);
  });

  it("music layers switch round-trips; an unreadable store means on", () => {
    saveMusicLayersEnabled(false);
    expect(storage.getItem(MUSIC_LAYERS_KEY)).toBe("off");
    expect(loadMusicLayersEnabled()).toBe(false);
    storage.failAllReads = true;
    expect(loadMusicLayersEnabled()).toBe(true);
  });
});

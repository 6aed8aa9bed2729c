import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BEAT_CLICK_VOICES,
  beatSoundModes,
  drumVoices,
  noiseBuffer,
  scheduleBeatClick,
  scheduleDrumVoice,
  scheduleMusicLayer,
} from "./sounds";
import { FakeAudioContext, FakeBufferSource, FakeOscillator } from "./testing/fakeAudio";
import { audioSeconds } from "../wexel/clocks";
import { ABANDONED_CHECK_MS, resetAudioStall } from "./audioStall";

function fake(currentTime = 0, sampleRate = 48000) {
  return new FakeAudioContext({ currentTime, sampleRate, state: "running" });
}

describe("beat click", () => {
  it.each(Object.entries(BEAT_CLICK_VOICES))("%s: every voice as in its table, at volume 300", (mode, voices) => {
    const context = fake();
    const sources = scheduleBeatClick(context.asAudioContext(), mode, audioSeconds(2), undefined, 300);
    expect(sources).toHaveLength(voices.length);
    voices.forEach((voice, i) => {
      const osc = context.oscillators[i]!;
      const at = 2 + (voice.offset ?? 0);
      const start = at - 0.004;
      expect(osc.type).toBe(voice.type);
      expect(osc.startTime).toBeCloseTo(start, 12);
      expect(osc.stopTime).toBeCloseTo(at + voice.duration + 0.01, 12);
      // The pitch is the voice's own from the first sample: no default-pitch blip, also where
      // the browser takes a source's first samples from the intrinsic value.
      expect(osc.frequency.value).toBe(voice.startFrequency);
      expect(osc.frequency.valueAt(start)).toBeCloseTo(voice.startFrequency, 6);
      expect(osc.frequency.valueAt((start + at) / 2)).toBeCloseTo(voice.startFrequency, 6);
      expect(osc.frequency.valueAt(at + voice.duration)).toBeCloseTo(voice.endFrequency, 6);
      const gain = context.gainOf(osc).gain;
      expect(gain.value).toBe(0.001);
      expect(gain.valueAt(start)).toBeCloseTo(0.001, 9);
      expect(gain.valueAt(at + voice.attack)).toBeCloseTo(voice.peak * 3, 9);
      expect(gain.valueAt(at + voice.duration)).toBeCloseTo(0.001, 9);
      expect(context.gainOf(osc).connections[0]).toBe(context.destination);
    });
  });

  it("plays classic for an unknown mode, and nothing at volume 0", () => {
    const context = fake();
    scheduleBeatClick(context.asAudioContext(), "kazoo", audioSeconds(1));
    expect(context.oscillators.map((o) => o.frequency.valueAt(0.996))).toEqual([145]);
    expect(scheduleBeatClick(context.asAudioContext(), "bright", audioSeconds(1), undefined, 0)).toEqual([]);
    expect(scheduleBeatClick(context.asAudioContext(), "bright", audioSeconds(1), undefined, -20)).toEqual([]);
    expect(context.oscillators).toHaveLength(1);
  });

  it("a click already due starts at the current time, not 4 ms before", () => {
    const context = fake(5.0);
    scheduleBeatClick(context.asAudioContext(), "classic", audioSeconds(4.999));
    const osc = context.oscillators[0]!;
    expect(osc.startTime).toBe(5.0);
    expect(osc.frequency.valueAt(5.0)).toBe(145);
    expect(context.gainOf(osc).gain.valueAt(5.0)).toBeCloseTo(0.001, 9);
  });

  it("offers the five modes and four drum voices for the settings screen", () => {
    expect(beatSoundModes.map((m) => [m.value, m.label, m.symbol])).toEqual([
      ["classic", "原声鼓点", "●"],
      ["bright", "明亮铃音", "✦"],
      ["wood", "清脆木鱼", "◆"],
      ["strong", "有力节拍", "◉"],
      ["soft", "柔和轻拍", "○"],
    ]);
    expect(drumVoices.map((v) => `${v.value}:${v.label}:${v.description}`)).toEqual([
      "kick:底鼓:低沉、有力",
      "snare:军鼓:清脆、醒目",
      "hihat:闭镲:短促、明亮",
      "tom:桶鼓:浑厚、有弹性",
    ]);
  });
});

describe("drum voices", () => {
  it.each([
    ["hihat", true, 0.14],
    ["hihat", false, 0.075],
    ["snare", false, 0.16],
  ])("%s (accent %s) has %s s of noise", (voice, accent, seconds) => {
    const context = fake(0, 44100);
    scheduleDrumVoice(context.asAudioContext(), voice, audioSeconds(1), undefined, 100, accent);
    const source = context.bufferSources[0]!;
    expect(source.buffer!.length).toBe(Math.ceil(44100 * seconds));
    expect(source.startTime).toBeCloseTo(0.996, 12);
    expect(source.stopTime).toBeCloseTo(0.996 + seconds + 0.012, 12);
    const data = source.buffer!.getChannelData(0);
    expect(Math.max(...data)).toBeLessThan(1);
    expect(Math.min(...data)).toBeGreaterThanOrEqual(-1);
  });

  it.each([
    [true, 1],
    [false, 0.62],
  ])("kick peaks scale with the accent (accent %s)", (accent, factor) => {
    const context = fake();
    const sources = scheduleDrumVoice(context.asAudioContext(), "kick", audioSeconds(1), undefined, 200, accent);
    expect(sources).toHaveLength(2);
    const [body, click] = context.oscillators;
    expect(context.gainOf(body!).gain.valueAt(1.002)).toBeCloseTo(0.74 * factor * 2, 9);
    expect(context.gainOf(click!).gain.valueAt(1.001)).toBeCloseTo(0.15 * factor * 2, 9);
  });

  it("noise passes its high-pass filter; unknown voices play the tom; volume 0 plays nothing", () => {
    const context = fake();
    scheduleDrumVoice(context.asAudioContext(), "snare", audioSeconds(1));
    expect(context.filters[0]!.type).toBe("highpass");
    expect(context.filters[0]!.frequency.valueAt(1)).toBe(960);
    expect(context.filters[0]!.Q.valueAt(1)).toBe(0.7);
    const toms = fake();
    scheduleDrumVoice(toms.asAudioContext(), "cowbell", audioSeconds(1));
    expect(toms.oscillators.map((o) => o.frequency.valueAt(0.996))).toEqual([245, 390]);
    expect(scheduleDrumVoice(toms.asAudioContext(), "kick", audioSeconds(1), undefined, 0)).toEqual([]);
  });
});

describe("music layers", () => {
  function layer(level: number, beat: number, volume = 100) {
    const context = fake();
    const sources = scheduleMusicLayer(context.asAudioContext(), level, beat, audioSeconds(10), 0.5, volume);
    const notes = sources
      .filter((s): s is FakeOscillator & AudioScheduledSourceNode => s instanceof FakeOscillator)
      .map((o) => ({ type: o.type, frequency: o.frequency.valueAt(10), start: o.startTime, stop: o.stopTime }));
    const hats = sources.filter((s) => s instanceof FakeBufferSource) as unknown as FakeBufferSource[];
    return { context, sources, notes, hats };
  }

  it("beat 6 at level 3: hat, bass 82.41 Hz and the odd chord", () => {
    const { notes, hats, context } = layer(3, 6);
    expect(hats).toHaveLength(1);
    expect(hats[0]!.startTime).toBe(10.25);
    expect(hats[0]!.stopTime).toBeCloseTo(10.31, 12);
    expect(context.filters[0]!.frequency.valueAt(10.25)).toBe(7000);
    expect(notes.map((n) => [n.type, n.frequency])).toEqual([
      ["sine", 82.41],
      ["triangle", 196],
      ["triangle", 246.94],
      ["triangle", 293.66],
    ]);
    expect(notes[0]!.stop).toBeCloseTo(10 + 0.4 + 0.02, 12);
    expect(notes[1]!.stop).toBeCloseTo(10 + 0.8 + 0.02, 12);
  });

  it.each([
    [3, 5, ["sine:55"]],
    [3, 4, ["sine:55", "triangle:220", "triangle:277.18", "triangle:329.63"]],
    [2, 6, ["sine:82.41"]],
    [2, 7, ["sine:73.42"]],
    [1, 6, []],
  ])("level %s, beat %s: hat plus %j", (level, beat, expected) => {
    const { notes, hats } = layer(level, beat);
    expect(hats).toHaveLength(1);
    expect(notes.map((n) => `${n.type}:${n.frequency}`)).toEqual(expected);
  });

  it("layer gain follows the music volume, capped at three times", () => {
    const at300 = layer(2, 0, 300);
    const at900 = layer(2, 0, 900);
    const bassGain = (c: FakeAudioContext) => c.gainOf(c.oscillators[0]!).gain.valueAt(10.01);
    expect(bassGain(at300.context)).toBeCloseTo(0.9 * 0.66, 9);
    expect(bassGain(at900.context)).toBeCloseTo(0.9 * 0.66, 9);
    const hatGain = at300.context.gainOf(at300.hats[0]!).gain;
    expect(hatGain.valueAt(10.25)).toBeCloseTo(0.5 * 0.66, 9);
    expect(hatGain.valueAt(10.3)).toBeCloseTo(0.0001, 9);
  });

  it.each([
    [0, 100],
    [-1, 100],
    [3, 0],
  ])("level %s at volume %s plays nothing", (level, volume) => {
    expect(layer(level, 6, volume).sources).toEqual([]);
  });

  it("noise for the layers is made once per sample rate", () => {
    const a = fake(0, 48000);
    const first = noiseBuffer(a.asAudioContext());
    expect(first.length).toBe(9600);
    expect(noiseBuffer(fake(0, 48000).asAudioContext())).toBe(first);
    const other = noiseBuffer(fake(0, 44100).asAudioContext());
    expect(other).not.toBe(first);
    expect(other.length).toBe(8820);
  });
});

describe("previews and fanfare", () => {
  const original = (globalThis as { AudioContext?: unknown }).AudioContext;
  // Previews and the fanfare keep page-wide contexts: every test gets a fresh module.
  let sounds: typeof import("./sounds");
  beforeEach(async () => {
    vi.resetModules();
    sounds = await import("./sounds");
    FakeAudioContext.instances = [];
    (globalThis as { AudioContext?: unknown }).AudioContext = FakeAudioContext;
  });
  afterEach(() => {
    (globalThis as { AudioContext?: unknown }).AudioContext = original;
  });

  it("a second preview cuts the first; previews share one interactive context", async () => {
    await sounds.previewBeatClick("bright", 100);
    const context = FakeAudioContext.instances[0]!;
    expect(context.options).toEqual({ latencyHint: "interactive" });
    const first = [...context.oscillators];
    expect(first).toHaveLength(2);
    expect(first[0]!.startTime).toBeCloseTo(context.currentTime + 0.025 - 0.004, 12);
    await sounds.previewDrumVoice("kick");
    expect(first.every((o) => o.stoppedEarly)).toBe(true);
    expect(FakeAudioContext.instances).toHaveLength(1);
    // The drum preview is accented.
    expect(context.gainOf(context.oscillators[2]!).gain.valueAt(context.currentTime + 0.025 + 0.002)).toBeCloseTo(0.74, 9);
  });

  it("a preview started while an earlier one still waits for the audio replaces it, whichever resume settles first", async () => {
    await sounds.previewBeatClick("classic");
    const context = FakeAudioContext.instances[0]!;
    const warmUp = context.oscillators.length;
    const pending: Array<() => void> = [];
    context.resume = () => new Promise<void>((resolve) => pending.push(resolve));
    const first = sounds.previewBeatClick("bright");
    const second = sounds.previewDrumVoice("kick");
    pending[1]!();
    await second;
    pending[0]!();
    await first;
    const played = context.oscillators.slice(warmUp).filter((o) => !o.stoppedEarly);
    // Only the kick sounds (its two voices: sine 154 Hz and triangle 820 Hz).
    expect(played.map((o) => o.frequency.valueAt(o.startTime!))).toEqual([154, 820]);
  });

  it("a preview whose context will not resume plays nothing", async () => {
    await sounds.previewBeatClick("classic");
    const context = FakeAudioContext.instances[0]!;
    const before = context.oscillators.length;
    context.failResume = true;
    await expect(sounds.previewBeatClick("classic")).resolves.toBeUndefined();
    expect(context.oscillators.length).toBe(before);
  });

  it.each([
    [10, [523.25, 659.25, 783.99]],
    [50, [523.25, 659.25, 783.99, 1046.5]],
  ])("fanfare at combo %s", (combo, notes) => {
    sounds.playComboFanfare(combo);
    expect(FakeAudioContext.instances).toHaveLength(1);
    const used = FakeAudioContext.instances[0]!;
    expect(used.resumeCalls).toBe(1);
    const played = used.oscillators;
    expect(played.map((o) => o.frequency.valueAt(o.startTime!))).toEqual(notes);
    const start = played[0]!.startTime!;
    played.forEach((o, i) => {
      expect(o.startTime).toBeCloseTo(start + 0.07 * i, 12);
      expect(used.gainOf(o).gain.valueAt(o.startTime! + 0.01)).toBeCloseTo(0.25, 9);
    });
  });

  it("closes the fanfare's context after its last note; the next milestone opens a new one", () => {
    vi.useFakeTimers();
    try {
      sounds.playComboFanfare(10);
      sounds.playComboFanfare(20);
      const first = FakeAudioContext.instances[0]!;
      // three notes, 70 ms apart from 20 ms on, 400 ms each: the last ends at 560 ms
      vi.advanceTimersByTime(560 + sounds.FANFARE_CLOSE_AFTER_MS - 50);
      expect(first.closed).toBe(false);
      vi.advanceTimersByTime(100);
      // closed once its clock is seen moving
      first.currentTime += 0.05;
      vi.advanceTimersByTime(ABANDONED_CHECK_MS);
      expect(first.closed).toBe(true);
      sounds.playComboFanfare(30);
      expect(FakeAudioContext.instances).toHaveLength(2);
      expect(FakeAudioContext.instances[1]!.closed).toBe(false);
    } finally {
      resetAudioStall();
      vi.useRealTimers();
    }
  });

  it("fanfare failures are silent", () => {
    (globalThis as { AudioContext?: unknown }).AudioContext = undefined;
    expect(() => sounds.playComboFanfare(100)).not.toThrow();
  });
});

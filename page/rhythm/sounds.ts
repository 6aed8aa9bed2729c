// Synthesised click and cue sounds (no recorded samples): the beat click in its five
// modes, the four drum voices, the combo music layers, the milestone fanfare and the
// settings previews. Everything is scheduled at an exact audio time; envelopes open 4 ms
// early (never before the context's current time) so the attack peaks on the beat.
import { audioSeconds, type AudioSeconds } from "../wexel/clocks";
import { markBeatSound } from "./clock";
import { volumeGain, type SoundMode } from "./soundSettings";
import { BEAT_SOUND_MODE_TEXTS, DRUM_VOICE_TEXTS } from "./texts";
import { closeWhenAnswering } from "./audioStall";

export interface ToneSpec {
  type: OscillatorType;
  startFrequency: number;
  endFrequency: number;
  peak: number;
  attack: number;
  duration: number;
  offset?: number;
}

export type ScheduledSource = AudioScheduledSourceNode;

/**
 * Sets a parameter's value from `time` on, and as its intrinsic value too: a source that
 * starts part-way through a render quantum may otherwise take its first samples from the
 * intrinsic value (an oscillator's default 440 Hz, a gain of 1) rather than the timeline.
 */
function holdFrom(param: AudioParam, value: number, time: number): void {
  param.value = value;
  param.setValueAtTime(value, time);
}

/** Envelopes open this long before the nominal time (s). */
export const ENVELOPE_LEAD_SECONDS = 0.004;
const ENVELOPE_FLOOR = 0.001;

/** One oscillator voice; returns the oscillator. */
export function scheduleTone(
  context: BaseAudioContext,
  time: number,
  destination: AudioNode,
  tone: ToneSpec,
  volume: number,
): OscillatorNode {
  const at = time + (tone.offset ?? 0);
  const start = Math.max(context.currentTime, at - ENVELOPE_LEAD_SECONDS);
  const end = at + tone.duration;
  const oscillator = context.createOscillator();
  oscillator.type = tone.type;
  // The pitch is the voice's own from the first sample of the envelope, not the default.
  holdFrom(oscillator.frequency, tone.startFrequency, start);
  if (at > start) oscillator.frequency.setValueAtTime(tone.startFrequency, at);
  oscillator.frequency.exponentialRampToValueAtTime(tone.endFrequency, end);
  const gain = context.createGain();
  holdFrom(gain.gain, ENVELOPE_FLOOR, start);
  gain.gain.exponentialRampToValueAtTime(Math.max(ENVELOPE_FLOOR, tone.peak * volumeGain(volume)), at + tone.attack);
  gain.gain.exponentialRampToValueAtTime(ENVELOPE_FLOOR, end);
  oscillator.connect(gain);
  gain.connect(destination);
  oscillator.start(start);
  oscillator.stop(end + 0.01);
  return oscillator;
}

function whiteNoise(context: BaseAudioContext, frames: number): AudioBuffer {
  const buffer = context.createBuffer(1, frames, context.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < data.length; i += 1) data[i] = Math.random() * 2 - 1;
  return buffer;
}

/** One noise voice through a high-pass filter; returns the buffer source. */
export function scheduleNoiseBurst(
  context: BaseAudioContext,
  time: number,
  destination: AudioNode,
  volume: number,
  peak: number,
  duration: number,
  highPassFrequency: number,
): AudioBufferSourceNode {
  const start = Math.max(context.currentTime, time - ENVELOPE_LEAD_SECONDS);
  const source = context.createBufferSource();
  source.buffer = whiteNoise(context, Math.max(1, Math.ceil(context.sampleRate * duration)));
  const filter = context.createBiquadFilter();
  filter.type = "highpass";
  holdFrom(filter.frequency, highPassFrequency, start);
  holdFrom(filter.Q, 0.7, start);
  const gain = context.createGain();
  holdFrom(gain.gain, ENVELOPE_FLOOR, start);
  gain.gain.exponentialRampToValueAtTime(Math.max(ENVELOPE_FLOOR, peak * volumeGain(volume)), start + 0.002);
  gain.gain.exponentialRampToValueAtTime(ENVELOPE_FLOOR, start + duration);
  source.connect(filter);
  filter.connect(gain);
  gain.connect(destination);
  source.start(start);
  source.stop(start + duration + 0.012);
  return source;
}

const tone = (
  type: OscillatorType,
  startFrequency: number,
  endFrequency: number,
  peak: number,
  attack: number,
  duration: number,
  offset?: number,
): ToneSpec => ({ type, startFrequency, endFrequency, peak, attack, duration, ...(offset === undefined ? {} : { offset }) });

/** The voices of each beat click mode. */
export const BEAT_CLICK_VOICES: Readonly<Record<SoundMode, readonly ToneSpec[]>> = {
  classic: [tone("sine", 145, 48, 0.6, 0.004, 0.14)],
  bright: [tone("triangle", 1320, 880, 0.5, 0.006, 0.17), tone("sine", 1760, 1320, 0.16, 0.004, 0.12, 0.004)],
  wood: [tone("square", 760, 430, 0.34, 0.003, 0.075), tone("sine", 390, 270, 0.16, 0.002, 0.095, 0.003)],
  strong: [tone("sawtooth", 230, 72, 0.44, 0.006, 0.16), tone("sine", 112, 46, 0.34, 0.009, 0.21)],
  soft: [tone("sine", 210, 145, 0.17, 0.025, 0.24), tone("triangle", 420, 310, 0.05, 0.018, 0.19, 0.006)],
};

/** The beat click; none when the volume is 0. Unknown modes play "classic". */
export function scheduleBeatClick(
  context: BaseAudioContext,
  mode: string,
  time: AudioSeconds,
  destination: AudioNode = context.destination,
  volume = 300,
): ScheduledSource[] {
  if (volumeGain(volume) === 0) return [];
  markBeatSound(context, time);
  const voices = BEAT_CLICK_VOICES[mode as SoundMode] ?? BEAT_CLICK_VOICES.classic;
  return voices.map((voice) => scheduleTone(context, time, destination, voice, volume));
}

export const DRUM_VOICES = ["kick", "snare", "hihat", "tom"] as const;
export type DrumVoice = (typeof DRUM_VOICES)[number];

const ACCENT_FACTOR = 0.62;

/** A drum voice; none when the volume is 0. Unknown voices play "tom". */
export function scheduleDrumVoice(
  context: BaseAudioContext,
  voice: string,
  time: AudioSeconds,
  destination: AudioNode = context.destination,
  volume = 100,
  accent = false,
): ScheduledSource[] {
  if (volumeGain(volume) === 0) return [];
  markBeatSound(context, time);
  const a = accent ? 1 : ACCENT_FACTOR;
  const play = (spec: ToneSpec) => scheduleTone(context, time, destination, spec, volume);
  const noise = (peak: number, duration: number, highPass: number) =>
    scheduleNoiseBurst(context, time, destination, volume, peak, duration, highPass);
  switch (voice) {
    case "kick":
      return [play(tone("sine", 154, 46, 0.74 * a, 0.002, 0.25)), play(tone("triangle", 820, 105, 0.15 * a, 0.001, 0.035))];
    case "snare":
      return [noise(0.52 * a, 0.16, 960), play(tone("triangle", 230, 92, 0.18 * a, 0.002, 0.13))];
    case "hihat":
      return [noise(0.42 * a, accent ? 0.14 : 0.075, 6800), play(tone("square", 4800, 2800, 0.05 * a, 0.001, 0.06))];
    default:
      return [play(tone("sine", 245, 82, 0.58 * a, 0.002, 0.29)), play(tone("triangle", 390, 125, 0.14 * a, 0.002, 0.19))];
  }
}

const NOISE_SECONDS = 0.2;
let sharedNoise: { rate: number; buffer: AudioBuffer } | null = null;

/** 0.2 s of white noise at the context's rate, made once per sample rate. */
export function noiseBuffer(context: BaseAudioContext): AudioBuffer {
  if (sharedNoise && sharedNoise.rate === context.sampleRate) return sharedNoise.buffer;
  const buffer = whiteNoise(context, Math.round(context.sampleRate * NOISE_SECONDS));
  sharedNoise = { rate: context.sampleRate, buffer };
  return buffer;
}

const LAYER_FLOOR = 0.0001;
const BASS_NOTES = [55, 55, 82.41, 73.42] as const;
const CHORD_EVEN = [220, 277.18, 329.63] as const;
const CHORD_ODD = [196, 246.94, 293.66] as const;

function layerNote(
  context: BaseAudioContext,
  type: OscillatorType,
  frequency: number,
  time: number,
  duration: number,
  peak: number,
): OscillatorNode {
  const oscillator = context.createOscillator();
  oscillator.type = type;
  holdFrom(oscillator.frequency, frequency, time);
  const gain = context.createGain();
  holdFrom(gain.gain, LAYER_FLOOR, time);
  gain.gain.exponentialRampToValueAtTime(peak, time + 0.01);
  gain.gain.exponentialRampToValueAtTime(LAYER_FLOOR, time + duration);
  oscillator.connect(gain);
  gain.connect(context.destination);
  oscillator.start(time);
  oscillator.stop(time + duration + 0.02);
  return oscillator;
}

/** The music layer of one beat at a combo level (1-3). */
export function scheduleMusicLayer(
  context: BaseAudioContext,
  level: number,
  beatIndex: number,
  time: AudioSeconds,
  interval: number,
  musicVolume: number,
): ScheduledSource[] {
  if (level <= 0 || !(musicVolume > 0)) return [];
  const layerGain = Math.min(3, Math.max(0, musicVolume / 100)) * 0.22;
  const sources: ScheduledSource[] = [];

  const hatStart = time + interval / 2;
  const hat = context.createBufferSource();
  hat.buffer = noiseBuffer(context);
  const filter = context.createBiquadFilter();
  filter.type = "highpass";
  holdFrom(filter.frequency, 7000, hatStart);
  const hatGain = context.createGain();
  holdFrom(hatGain.gain, 0.5 * layerGain, hatStart);
  hatGain.gain.exponentialRampToValueAtTime(LAYER_FLOOR, hatStart + 0.05);
  hat.connect(filter);
  filter.connect(hatGain);
  hatGain.connect(context.destination);
  hat.start(hatStart);
  hat.stop(hatStart + 0.06);
  sources.push(hat);

  if (level >= 2) {
    const bass = BASS_NOTES[((beatIndex % 4) + 4) % 4] ?? 55;
    sources.push(layerNote(context, "sine", bass, time, Math.min(0.45, 0.8 * interval), 0.9 * layerGain));
  }
  if (level >= 3 && beatIndex % 2 === 0) {
    const chord = Math.floor(beatIndex / 2) % 2 === 0 ? CHORD_EVEN : CHORD_ODD;
    const duration = Math.min(1.2, 1.6 * interval);
    for (const note of chord) sources.push(layerNote(context, "triangle", note, time, duration, 0.18 * layerGain));
  }
  return sources;
}

function createInteractiveContext(): AudioContext {
  const Context = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
  if (!Context) throw new Error("Web Audio is not available");
  return new Context({ latencyHint: "interactive" });
}

const FANFARE_NOTES = [523.25, 659.25, 783.99] as const;
const FANFARE_TOP_NOTE = 1046.5;
let fanfareContext: AudioContext | null = null;
let fanfareClose: ReturnType<typeof setTimeout> | null = null;
/** The fanfare's context is closed this long after its last note has ended (ms). */
export const FANFARE_CLOSE_AFTER_MS = 1000;

/** Plays the combo milestone fanfare at once; failures are silent. */
export function playComboFanfare(combo: number): void {
  try {
    fanfareContext ??= createInteractiveContext();
    const context = fanfareContext;
    if (context.state !== "running") void context.resume().catch(() => {});
    const start = context.currentTime + 0.02;
    const notes: number[] = combo >= 50 ? [...FANFARE_NOTES, FANFARE_TOP_NOTE] : [...FANFARE_NOTES];
    notes.forEach((frequency, i) => {
      const at = start + 0.07 * i;
      const oscillator = context.createOscillator();
      oscillator.type = "triangle";
      holdFrom(oscillator.frequency, frequency, at);
      const gain = context.createGain();
      holdFrom(gain.gain, LAYER_FLOOR, at);
      gain.gain.exponentialRampToValueAtTime(0.25, at + 0.01);
      gain.gain.exponentialRampToValueAtTime(LAYER_FLOOR, at + 0.35);
      oscillator.connect(gain);
      gain.connect(context.destination);
      oscillator.start(at);
      oscillator.stop(at + 0.4);
    });
    // A milestone is rare: the context is not kept open (and its sound stream running) between them.
    if (fanfareClose !== null) clearTimeout(fanfareClose);
    const endMs = (start + 0.07 * (notes.length - 1) + 0.4 - context.currentTime) * 1000;
    fanfareClose = setTimeout(() => {
      fanfareClose = null;
      if (fanfareContext !== context) return;
      fanfareContext = null;
      closeWhenAnswering(context);
    }, endMs + FANFARE_CLOSE_AFTER_MS);
  } catch {
    // The fanfare is decoration: a failure plays nothing.
  }
}

let previewContext: AudioContext | null = null;
let previewSources: ScheduledSource[] = [];
/** The latest preview asked for; an earlier one still waiting for the audio then plays nothing. */
let latestPreview = 0;

async function playPreview(schedule: (context: AudioContext, time: number) => ScheduledSource[]): Promise<void> {
  const ticket = ++latestPreview;
  try {
    previewContext ??= createInteractiveContext();
    const context = previewContext;
    await context.resume();
    if (ticket !== latestPreview) return;
    for (const source of previewSources) {
      try {
        source.stop();
      } catch {
        // Already stopped.
      }
    }
    previewSources = schedule(context, context.currentTime + 0.025);
  } catch {
    // A preview that cannot play stays silent.
  }
}

/** Plays one beat click at once for the settings screen, cutting a preview still sounding. */
export function previewBeatClick(mode: string, volume = 300): Promise<void> {
  return playPreview((context, time) => scheduleBeatClick(context, mode, audioSeconds(time), context.destination, volume));
}

/** Plays one accented drum voice at once for the settings screen. */
export function previewDrumVoice(voice: string, volume = 100): Promise<void> {
  return playPreview((context, time) => scheduleDrumVoice(context, voice, audioSeconds(time), context.destination, volume, true));
}

export interface SoundChoice<T extends string> {
  value: T;
  label: string;
  description: string;
  symbol: string;
}

export const beatSoundModes: readonly SoundChoice<SoundMode>[] = (
  ["classic", "bright", "wood", "strong", "soft"] as const
).map((value) => ({ value, ...BEAT_SOUND_MODE_TEXTS[value] }));

export const drumVoices: readonly SoundChoice<DrumVoice>[] = DRUM_VOICES.map((value) => ({
  value,
  ...DRUM_VOICE_TEXTS[value],
}));

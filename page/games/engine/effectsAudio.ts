// One audio context per game view for its effect sounds: made on the first sound that
// has a volume above 0 (never while the effects volume is 0), closed with the view.
import { volumeGain } from "../../rhythm/soundSettings";
import { closeWhenAnswering } from "../../rhythm/audioStall";

export type ContextFactory = () => AudioContext;

export class EffectsAudio {
  private context: AudioContext | null = null;
  private closed = false;

  constructor(
    private readonly volume: () => number,
    private readonly create: ContextFactory = () => new AudioContext({ latencyHint: "interactive" }),
  ) {}

  /** The gain factor of the effects volume (0 = silent). */
  gain(): number {
    return volumeGain(this.volume());
  }

  /**
   * Runs `play` with the context and the gain factor, unless the volume is 0, the view is
   * closed or no context can be made. Failures of the sound never reach the game.
   */
  play(play: (context: AudioContext, gain: number) => void): void {
    const gain = this.gain();
    if (gain <= 0 || this.closed) return;
    try {
      if (!this.context) this.context = this.create();
      const context = this.context;
      if (context.state === "suspended") void context.resume().catch(() => undefined);
      play(context, gain);
    } catch {
      // A sound that cannot start is skipped.
    }
  }

  /** Whether a context has been made (for tests and benchmarks). */
  get started(): boolean {
    return this.context !== null;
  }

  get isClosed(): boolean {
    return this.closed;
  }

  close(): void {
    this.closed = true;
    const context = this.context;
    this.context = null;
    if (context) closeWhenAnswering(context);
  }
}

export interface GlideTone {
  type: OscillatorType;
  from: number;
  to: number;
  /** Peak gain before the volume factor. */
  peak: number;
  /** Seconds. */
  length: number;
  /** Seconds after now. */
  delay?: number;
  /** Glide time (s); the whole length when absent. */
  glide?: number;
  /** Rise time (s); 4 ms when absent. */
  attack?: number;
}

const FLOOR = 0.0001;

/** A tone rising from 0.0001 to its level (in 4 ms unless said) and falling to 0.0001 at its length. */
export function playGlide(context: AudioContext, tone: GlideTone, gain: number): void {
  const at = context.currentTime + (tone.delay ?? 0);
  const oscillator = context.createOscillator();
  oscillator.type = tone.type;
  oscillator.frequency.setValueAtTime(tone.from, at);
  oscillator.frequency.exponentialRampToValueAtTime(tone.to, at + (tone.glide ?? tone.length));
  const amp = context.createGain();
  amp.gain.setValueAtTime(FLOOR, at);
  amp.gain.exponentialRampToValueAtTime(Math.max(FLOOR, tone.peak * gain), at + (tone.attack ?? 0.004));
  amp.gain.exponentialRampToValueAtTime(FLOOR, at + tone.length);
  oscillator.connect(amp).connect(context.destination);
  oscillator.start(at);
  oscillator.stop(at + tone.length + 0.02);
}

export interface NoiseBurst {
  /** Seconds. */
  length: number;
  power: number;
  filter: BiquadFilterType;
  frequency: number;
  q?: number;
  peak: number;
}

/** White noise shaped by (1 − i / n)^power through one filter. */
export function playNoise(context: AudioContext, burst: NoiseBurst, gain: number): void {
  const frames = Math.max(1, Math.round(context.sampleRate * burst.length));
  const buffer = context.createBuffer(1, frames, context.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < frames; i += 1) data[i] = (Math.random() * 2 - 1) * (1 - i / frames) ** burst.power;
  const source = context.createBufferSource();
  source.buffer = buffer;
  const filter = context.createBiquadFilter();
  filter.type = burst.filter;
  filter.frequency.value = burst.frequency;
  if (burst.q !== undefined) filter.Q.value = burst.q;
  const amp = context.createGain();
  amp.gain.value = burst.peak * gain;
  source.connect(filter).connect(amp).connect(context.destination);
  source.start();
}

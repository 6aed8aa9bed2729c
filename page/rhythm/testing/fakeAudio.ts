// Test doubles for the Web Audio API and animation frames. The fake context records every
// node it creates, every parameter automation event and every start and stop, and lets a
// test set its clock, its state and its output timestamps.

import { vi } from "vitest";
import { resetAudioStall } from "../audioStall";

export type ParamEvent = { kind: "set" | "exp" | "linear"; value: number; time: number };

/** Web Audio refuses a time that is not a finite number (TypeError) or negative (RangeError). */
function checkTime(time: number): void {
  if (!Number.isFinite(time)) throw new TypeError("The provided double value is non-finite.");
  if (time < 0) throw new RangeError("The time must not be negative.");
}

export class FakeParam {
  value: number;
  readonly events: ParamEvent[] = [];
  constructor(readonly defaultValue: number) {
    this.value = defaultValue;
  }
  setValueAtTime(value: number, time: number): this {
    checkTime(time);
    this.events.push({ kind: "set", value, time });
    return this;
  }
  exponentialRampToValueAtTime(value: number, time: number): this {
    checkTime(time);
    if (!(value > 0)) throw new RangeError("exponential ramp needs a positive value");
    this.events.push({ kind: "exp", value, time });
    return this;
  }
  linearRampToValueAtTime(value: number, time: number): this {
    checkTime(time);
    this.events.push({ kind: "linear", value, time });
    return this;
  }
  /** The automated value at time `t` (set and ramp events, in time order). */
  valueAt(t: number): number {
    const events = [...this.events].sort((a, b) => a.time - b.time);
    let value = this.value;
    let time = 0;
    for (const event of events) {
      if (event.time <= t) {
        value = event.value;
        time = event.time;
        continue;
      }
      if (event.kind === "set") return value;
      const f = (t - time) / (event.time - time);
      if (event.kind === "linear") return value + (event.value - value) * f;
      return value * Math.pow(event.value / value, f);
    }
    return value;
  }
}

export class FakeNode {
  readonly connections: unknown[] = [];
  constructor(readonly context: FakeAudioContext) {}
  connect(destination: unknown): unknown {
    this.connections.push(destination);
    return destination;
  }
  disconnect(): void {
    this.connections.length = 0;
  }
}

export class FakeSource extends FakeNode {
  startTime: number | undefined;
  stopTime: number | undefined;
  stoppedEarly = false;
  start(time = 0): void {
    checkTime(time);
    if (this.startTime !== undefined) throw new Error("started twice");
    this.startTime = time;
  }
  stop(time?: number): void {
    if (time !== undefined) checkTime(time);
    if (time === undefined) this.stoppedEarly = true;
    else this.stopTime = time;
  }
}

export class FakeOscillator extends FakeSource {
  type: OscillatorType = "sine";
  readonly frequency = new FakeParam(440);
  readonly detune = new FakeParam(0);
}

export class FakeBufferSource extends FakeSource {
  buffer: FakeBuffer | null = null;
}

export class FakeGain extends FakeNode {
  readonly gain = new FakeParam(1);
}

export class FakeFilter extends FakeNode {
  type: BiquadFilterType = "lowpass";
  readonly frequency = new FakeParam(350);
  readonly Q = new FakeParam(1);
}

export class FakeBuffer {
  readonly channels: Float32Array[];
  constructor(
    readonly numberOfChannels: number,
    readonly length: number,
    readonly sampleRate: number,
  ) {
    this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }
  get duration(): number {
    return this.length / this.sampleRate;
  }
  getChannelData(channel: number): Float32Array {
    return this.channels[channel]!;
  }
}

export interface FakeContextOptions {
  sampleRate?: number;
  currentTime?: number;
  state?: AudioContextState;
  baseLatency?: number;
  outputLatency?: number;
  failResume?: boolean;
}

/** A scriptable stand-in for an AudioContext. */
export class FakeAudioContext {
  static instances: FakeAudioContext[] = [];
  currentTime: number;
  state: AudioContextState;
  sampleRate: number;
  baseLatency: number | undefined;
  outputLatency: number | undefined;
  readonly destination: FakeNode;
  readonly options: unknown;
  /** The next output timestamp(s); a function is called on each read. */
  outputStamp: (() => AudioTimestamp) | null = null;
  failResume = false;
  failSuspend = false;
  closed = false;
  readonly oscillators: FakeOscillator[] = [];
  readonly bufferSources: FakeBufferSource[] = [];
  readonly gains: FakeGain[] = [];
  readonly filters: FakeFilter[] = [];
  readonly buffers: FakeBuffer[] = [];
  resumeCalls = 0;
  suspendCalls = 0;
  /** A sound output that stopped answering: the clock stands still while the state says running. */
  frozen = false;

  constructor(options: FakeContextOptions | AudioContextOptions = {}) {
    const o = options as FakeContextOptions;
    this.options = options;
    this.sampleRate = o.sampleRate ?? 48000;
    this.currentTime = o.currentTime ?? 0;
    this.state = o.state ?? "suspended";
    this.baseLatency = o.baseLatency;
    this.outputLatency = o.outputLatency;
    this.failResume = o.failResume ?? false;
    this.destination = new FakeNode(this);
    FakeAudioContext.instances.push(this);
  }

  getOutputTimestamp?: () => AudioTimestamp = () =>
    this.outputStamp ? this.outputStamp() : { contextTime: 0, performanceTime: 0 };

  private heldResume: Promise<void> | null = null;

  /**
   * Holds the next resumes pending until the returned function is called (as a real
   * context does while the output device starts). Released with `false`, they fail.
   */
  holdResume(): (succeed?: boolean) => void {
    let release: (succeed: boolean) => void = () => {};
    this.heldResume = new Promise<boolean>((resolve) => {
      release = resolve;
    }).then((succeed) => {
      this.heldResume = null;
      if (!succeed) throw new Error("resume failed");
    });
    this.heldResume.catch(() => {});
    return (succeed = true) => release(succeed);
  }

  async resume(): Promise<void> {
    this.resumeCalls += 1;
    if (this.heldResume) await this.heldResume;
    if (this.failResume) throw new Error("resume failed");
    if (this.state !== "closed") this.state = "running";
  }
  async suspend(): Promise<void> {
    this.suspendCalls += 1;
    if (this.failSuspend) throw new Error("suspend failed");
    if (this.state !== "closed") this.state = "suspended";
  }
  async close(): Promise<void> {
    this.closed = true;
    this.state = "closed";
  }

  createOscillator(): FakeOscillator {
    const node = new FakeOscillator(this);
    this.oscillators.push(node);
    return node;
  }
  createGain(): FakeGain {
    const node = new FakeGain(this);
    this.gains.push(node);
    return node;
  }
  createBiquadFilter(): FakeFilter {
    const node = new FakeFilter(this);
    this.filters.push(node);
    return node;
  }
  createBufferSource(): FakeBufferSource {
    const node = new FakeBufferSource(this);
    this.bufferSources.push(node);
    return node;
  }
  createBuffer(channels: number, length: number, sampleRate: number): FakeBuffer {
    const buffer = new FakeBuffer(channels, length, sampleRate);
    this.buffers.push(buffer);
    return buffer;
  }

  /** Every source (oscillator or buffer source) in creation order. */
  get sources(): FakeSource[] {
    return [...this.oscillators, ...this.bufferSources];
  }

  /** The gain node an oscillator or source feeds. */
  gainOf(source: FakeNode): FakeGain {
    let node: unknown = source.connections[0];
    while (node instanceof FakeFilter) node = node.connections[0];
    if (!(node instanceof FakeGain)) throw new Error("source does not feed a gain");
    return node;
  }

  asAudioContext(): AudioContext {
    return this as unknown as AudioContext;
  }
}

/** Animation frames run by hand. */
export class FakeFrames {
  private pending = new Map<number, () => void>();
  private nextId = 1;
  request = (step: () => void): number => {
    const id = this.nextId++;
    this.pending.set(id, step);
    return id;
  };
  cancel = (id: number): void => {
    this.pending.delete(id);
  };
  get count(): number {
    return this.pending.size;
  }
  /** Runs the frames requested so far (not those they request). */
  step(): void {
    const due = [...this.pending.values()];
    this.pending.clear();
    for (const step of due) step();
  }
}

/** A performance clock and an audio context that advance together. */
export class FakeWorld {
  now = 1000;
  readonly frames = new FakeFrames();
  readonly contexts: FakeAudioContext[] = [];
  contextOptions: FakeContextOptions = {};
  ids = 0;

  createContext = (): AudioContext => {
    const context = new FakeAudioContext(this.contextOptions);
    this.contexts.push(context);
    return context.asAudioContext();
  };

  get context(): FakeAudioContext {
    const last = this.contexts[this.contexts.length - 1];
    if (!last) throw new Error("no context yet");
    return last;
  }

  /**
   * Makes this world the page's: fake timeouts, its clock as `performance.now`, its contexts
   * (made by `createContext`) as `AudioContext` and its frames as the animation frames. Undone
   * by `FakeWorld.uninstall`.
   */
  install(createContext: () => AudioContext = this.createContext): this {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.spyOn(performance, "now").mockImplementation(() => this.now);
    vi.stubGlobal("AudioContext", function FakeContext() {
      return createContext();
    });
    vi.stubGlobal("requestAnimationFrame", this.frames.request);
    vi.stubGlobal("cancelAnimationFrame", this.frames.cancel);
    return this;
  }

  /** Undoes `install`, with every other stub and spy of the test. */
  static uninstall(): void {
    resetAudioStall();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  }

  /** Moves both clocks on by `ms` (the audio clock only while its context runs) and runs one frame. */
  advance(ms: number, frame = true): void {
    this.now += ms;
    for (const context of this.contexts) if (context.state === "running" && !context.frozen) context.currentTime += ms / 1000;
    if (frame) this.frames.step();
  }

  deps() {
    return {
      createContext: this.createContext,
      now: () => this.now,
      requestFrame: this.frames.request,
      cancelFrame: this.frames.cancel,
      randomId: () => `id-${++this.ids}`,
      isoNow: () => new Date(Date.UTC(2026, 0, 1) + this.now).toISOString(),
      musicLayersEnabled: () => true,
    };
  }
}

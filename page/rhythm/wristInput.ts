// Wrist sensor taps: the native side reports every detected tap as a "motion-tap" event with
// the sensor's detection latency; this places the tap that much earlier on the performance
// clock, drops repeats, filters by sensor and hands it on. It also keeps the USB receiver
// connected, remembers which Bluetooth sensor is which hand, and labels battery reports.
import { compensateTapTime } from "./compensation";
import { loadWirelessButtonKey } from "./keys";
import { readStorageText } from "../shell/pageStorage";
import { isPlainObject, parseJson } from "../shell/plainData";
import { BATTERY_CHARGING_TEXT, BATTERY_SEPARATOR, BATTERY_UNKNOWN_TEXT } from "./texts";

export const MOTION_TAP_EVENT = "motion-tap";
export const MOTION_DEVICE_STATUS_EVENT = "motion-device-status";
export const CONNECT_MOTION_DEVICE_COMMAND = "connect_motion_device";
export const DUAL_HAND_DEVICES_KEY = "vx-rhythm-dual-hand-bindings";

/** The receiver is asked again this long after it was not found or dropped out (ms). */
export const RECONNECT_DELAY_MS = 2000;
/** Latencies are clamped to this range (ms). */
export const MAX_WRIST_LATENCY_MS = 250;
export const DEDUPLICATION_MEMORY = 64;
/** An event emitted longer ago than this (ms) is placed at its arrival in the page. */
const MAX_EVENT_DELAY_MS = 1000;

export type WristTransport = "usb" | "bluetooth";

export interface MotionTapEvent {
  peakUs: number;
  detectedUs: number;
  latencyMs: number;
  source: string;
  sequence?: number;
  deviceId?: string;
  deviceName?: string;
}

export interface MotionDeviceStatus {
  connected: boolean;
  portName: string | null;
  deviceName: string | null;
}

export interface WristTapDetails {
  inputSource: "wrist";
  inputLatencyMs: number;
  inputDeviceId: string | undefined;
  inputDeviceName: string | undefined;
  inputTransport: WristTransport | undefined;
  inputConnectionInterrupted: boolean;
}

export interface WristTapOptions {
  enabled: boolean;
  onTap: (time: number, details: WristTapDetails) => void;
  allowWithWirelessButton?: boolean;
  onStatus?: (status: MotionDeviceStatus) => void;
  transport?: WristTransport;
  deviceId?: string;
  compensateAudio?: boolean;
}

/** Remembers the peak times of the latest accepted taps, to drop a tap delivered twice. */
export class TapDeduplicator {
  readonly seen = new Set<number>();
  readonly order: number[] = [];

  accept(peak: unknown): boolean {
    if (typeof peak !== "number" || !Number.isFinite(peak) || peak < 0 || this.seen.has(peak)) return false;
    this.seen.add(peak);
    this.order.push(peak);
    while (this.order.length > DEDUPLICATION_MEMORY) this.seen.delete(this.order.shift()!);
    return true;
  }

  reset(): void {
    this.seen.clear();
    this.order.length = 0;
  }
}

/** Whether a tap comes through the wanted transport (and sensor). */
export function matchesTransport(
  tap: Pick<MotionTapEvent, "deviceId">,
  transport: WristTransport | undefined,
  deviceId: string | undefined,
): boolean {
  if (!transport) return true;
  if (transport === "usb") return tap.deviceId === undefined || tap.deviceId === null;
  return deviceId !== undefined && deviceId === tap.deviceId;
}

export interface SensorStatusLike {
  connected?: boolean;
  deviceId?: string | null;
}

/** Whether a sensor status event concerns the sensor with this id. */
export function statusMatchesDevice(status: SensorStatusLike, deviceId: string | undefined): boolean {
  if (status.deviceId !== undefined && status.deviceId !== null && status.deviceId === deviceId) return true;
  return !status.connected && (status.deviceId === undefined || status.deviceId === null);
}

export interface DualHandDevices {
  left?: string;
  right?: string;
}

export function loadDualHandDevices(): DualHandDevices {
  const parsed = parseJson(readStorageText(DUAL_HAND_DEVICES_KEY));
  if (!isPlainObject(parsed)) return {};
  const bindings: DualHandDevices = {};
  if (typeof parsed.left === "string") bindings.left = parsed.left;
  if (typeof parsed.right === "string") bindings.right = parsed.right;
  return bindings;
}

/** Stores the hand bindings; a storage failure is thrown to the caller. */
export function saveDualHandDevices(bindings: DualHandDevices): void {
  localStorage.setItem(DUAL_HAND_DEVICES_KEY, JSON.stringify(bindings));
}

const BATTERY_CURVE: readonly (readonly [number, number])[] = [
  [3400, 0],
  [3600, 5],
  [3700, 10],
  [3750, 20],
  [3790, 30],
  [3830, 40],
  [3870, 50],
  [3910, 60],
  [3950, 70],
  [3980, 75],
  [4020, 80],
  [4080, 85],
  [4110, 90],
  [4150, 95],
  [4200, 100],
];

export function batteryPercentFromMillivolts(millivolts: number): number {
  const mv = Math.round(millivolts);
  if (mv <= 3400) return 0;
  if (mv >= 4200) return 100;
  const upper = BATTERY_CURVE.findIndex(([point]) => point >= mv);
  const [mv1, p1] = BATTERY_CURVE[upper]!;
  const [mv0, p0] = BATTERY_CURVE[upper - 1]!;
  return Math.round(p0 + ((mv - mv0) / (mv1 - mv0)) * (p1 - p0));
}

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The percentage to show, from the voltage when it is plausible, else the reported percent. */
export function displayBatteryPercent(percent: unknown, millivolts: unknown): number | undefined {
  if (finite(millivolts) && millivolts >= 2500 && millivolts <= 4500) return batteryPercentFromMillivolts(millivolts);
  if (finite(percent) && percent > 0 && percent <= 100) return Math.round(percent);
  return undefined;
}

export interface BatteryReport {
  batteryPercent?: number | null;
  batteryMillivolts?: number | null;
  batteryCharging?: boolean | null;
}

export function batteryLabel(report: BatteryReport): string {
  const percent = displayBatteryPercent(report.batteryPercent, report.batteryMillivolts);
  if (percent === undefined) return BATTERY_UNKNOWN_TEXT;
  return `${percent}%` + (report.batteryCharging === true ? BATTERY_SEPARATOR + BATTERY_CHARGING_TEXT : "");
}

// ---- the event session --------------------------------------------------------------------

export interface WristBridge {
  isInsideShell(): boolean;
  invoke<T>(command: string): Promise<T>;
  listen<T>(event: string, handler: (event: { payload: T; emittedAt?: number }) => void): Promise<() => void>;
}

export interface WristDeps {
  bridge: WristBridge;
  now: () => number;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

/** What one hook instance keeps across restarts of its event session. */
export class WristInputMemory {
  deviceName: string | undefined;
  portName: string | undefined;
  interrupted = false;
  readonly duplicates = new TapDeduplicator();

  remember(status: Partial<MotionDeviceStatus>): void {
    if (typeof status.deviceName === "string" && status.deviceName !== "") this.deviceName = status.deviceName;
    this.portName = typeof status.portName === "string" ? status.portName : undefined;
  }
}

/**
 * When a wrist tap's event reached the application (page clock, ms): when the native side
 * emitted it (`emittedAt`, page clock), which the page may take up much later on a busy frame;
 * `now` when that time is missing or not plausible.
 */
export function wristTapArrival(emittedAt: unknown, now: number): number {
  if (!finite(emittedAt)) return now;
  const at = emittedAt;
  return at <= now && at >= now - MAX_EVENT_DELAY_MS ? at : now;
}

function clampLatency(latency: unknown): number {
  if (!finite(latency)) return 0;
  return Math.min(MAX_WRIST_LATENCY_MS, Math.max(0, latency));
}

/**
 * One subscription to the wrist events and the receiver connection it keeps alive; the
 * options are read whenever an event arrives.
 */
export class WristTapSession {
  private torn = false;
  private retry: unknown = null;
  private readonly unlisten: (() => void)[] = [];

  constructor(
    private readonly options: () => WristTapOptions,
    private readonly memory: WristInputMemory,
    private readonly deps: WristDeps,
  ) {}

  private get bluetooth(): boolean {
    return this.options().transport === "bluetooth";
  }

  start(): void {
    const { bridge } = this.deps;
    if (!bridge.isInsideShell()) return;
    if (this.options().allowWithWirelessButton !== true && loadWirelessButtonKey() !== null) return;
    void this.subscribe();
  }

  stop(): void {
    this.torn = true;
    if (this.retry !== null) this.deps.clearTimer(this.retry);
    this.retry = null;
    for (const end of this.unlisten.splice(0)) end();
  }

  private async subscribe(): Promise<void> {
    const { bridge } = this.deps;
    try {
      for (const [event, handler] of [
        [MOTION_TAP_EVENT, (e: { payload: unknown; emittedAt?: number }) => this.onTap(e.payload, e.emittedAt)],
        [MOTION_DEVICE_STATUS_EVENT, (e: { payload: unknown }) => this.onStatus(e.payload)],
      ] as const) {
        const end = await bridge.listen(event, handler);
        if (this.torn) {
          end();
          return;
        }
        this.unlisten.push(end);
      }
    } catch {
      this.scheduleRetry();
      return;
    }
    this.connect();
  }

  private connect(): void {
    if (this.torn || this.bluetooth) return;
    this.deps.bridge.invoke<MotionDeviceStatus>(CONNECT_MOTION_DEVICE_COMMAND).then(
      (status) => {
        if (this.torn) return;
        const reply = isPlainObject(status) ? (status as unknown as MotionDeviceStatus) : null;
        if (!reply) {
          this.scheduleRetry();
          return;
        }
        this.memory.remember(reply);
        this.options().onStatus?.(reply);
        if (!reply.connected) this.scheduleRetry();
      },
      () => this.scheduleRetry(),
    );
  }

  private scheduleRetry(): void {
    if (this.torn || this.bluetooth || this.retry !== null) return;
    this.retry = this.deps.setTimer(() => {
      this.retry = null;
      this.connect();
    }, RECONNECT_DELAY_MS);
  }

  private onStatus(payload: unknown): void {
    if (this.torn || this.bluetooth || !isPlainObject(payload)) return;
    const status = payload as unknown as MotionDeviceStatus;
    const options = this.options();
    options.onStatus?.(status);
    this.memory.remember(status);
    if (!status.connected) {
      if (options.enabled) this.memory.interrupted = true;
      this.scheduleRetry();
    }
  }

  private onTap(payload: unknown, emittedAt?: unknown): void {
    if (this.torn || !isPlainObject(payload)) return;
    const tap = payload as unknown as MotionTapEvent;
    const options = this.options();
    if (!options.enabled || !matchesTransport(tap, options.transport, options.deviceId)) return;
    if (!this.memory.duplicates.accept(tap.peakUs)) return;
    const latency = clampLatency(tap.latencyMs);
    const arrived = wristTapArrival(emittedAt, this.deps.now());
    const time = compensateTapTime(arrived - latency, "wrist", options.compensateAudio !== false);
    options.onTap(time, {
      inputSource: "wrist",
      inputLatencyMs: latency,
      inputDeviceId: typeof tap.deviceId === "string" ? tap.deviceId : this.memory.portName,
      inputDeviceName: typeof tap.deviceName === "string" ? tap.deviceName : this.memory.deviceName,
      inputTransport: options.transport,
      inputConnectionInterrupted: this.memory.interrupted,
    });
  }
}

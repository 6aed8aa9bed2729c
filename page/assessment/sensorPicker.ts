// The wrist-sensor picker's state machine: scanning, selecting, releasing and reconnecting the
// remembered sensor by itself. The React drop-down (AssessmentSensorPicker) only renders it.
import { userErrorText } from "../shell/userError";
import type { BluetoothMotionDevice, BluetoothMotionStatus } from "../play/sensors";
import { PICKER_TEXTS } from "./texts";

export const REMEMBERED_SENSOR_KEY = "vx-rhythm-selected-device";
export const STATUS_EVENT = "bluetooth-motion-status";
export const RETRY_AFTER_STATUS_MS = 1200;
export const RETRY_AFTER_FAILURE_MS = 2500;
export const MAX_FAILED_ATTEMPTS = 4;
export const RELEASE_MARK = "disconnect";

export const PICKER_COMMANDS = {
  scan: "scan_bluetooth_motion_devices",
  select: "select_bluetooth_motion_device",
  release: "disconnect_bluetooth_motion_devices",
  status: "bluetooth_motion_status",
} as const;

export interface PickerBridge {
  isInsideShell(): boolean;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (event: { payload: T }) => void): Promise<() => void>;
}

export interface PickerDeps {
  bridge: PickerBridge;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
}

export interface PickerState {
  open: boolean;
  devices: BluetoothMotionDevice[];
  status: BluetoothMotionStatus;
  scanning: boolean;
  connectingId: string;
  message: string;
  releasing: boolean;
}

export const initialPickerState = (): PickerState => ({
  open: false,
  devices: [],
  status: { connected: false },
  scanning: false,
  connectingId: "",
  message: "",
  releasing: false,
});

export function errorMessage(error: unknown): string {
  return userErrorText(error, PICKER_TEXTS.failed);
}

export class SensorPickerController {
  state: PickerState = initialPickerState();
  private listeners = new Set<(state: PickerState) => void>();
  private timer: unknown = null;
  private busy = false;
  private failures = 0;
  /** Goes up with every release, so an attempt that scanned across one does not select. */
  private releases = 0;
  private unlisten: (() => void) | null = null;
  private mounted = false;

  constructor(private readonly deps: PickerDeps) {}

  subscribe(listener: (state: PickerState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<PickerState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener(this.state);
  }

  get failedAttempts(): number {
    return this.failures;
  }

  remembered(): string | null {
    try {
      return this.deps.storage.getItem(REMEMBERED_SENSOR_KEY) || null;
    } catch {
      return null;
    }
  }

  private remember(id: string | null): void {
    try {
      if (id) this.deps.storage.setItem(REMEMBERED_SENSOR_KEY, id);
      else this.deps.storage.removeItem(REMEMBERED_SENSOR_KEY);
    } catch {
      // storage refused: the sensor is simply not remembered
    }
  }

  /** Shown: listen to status events, ask the current status, reconnect when not connected. */
  async mount(): Promise<void> {
    this.mounted = true;
    this.failures = 0;
    const { bridge } = this.deps;
    if (!bridge.isInsideShell()) return;
    try {
      const unlisten = await bridge.listen<BluetoothMotionStatus>(STATUS_EVENT, (event) => this.onStatus(event.payload));
      if (!this.mounted) unlisten();
      else this.unlisten = unlisten;
    } catch {
      // without events the picker still works by hand
    }
    let status: BluetoothMotionStatus;
    try {
      status = await bridge.invoke<BluetoothMotionStatus>(PICKER_COMMANDS.status);
    } catch {
      status = { connected: false };
    }
    if (!this.mounted) return;
    this.set({ status: status ?? { connected: false } });
    if (!status?.connected) this.schedule(0);
  }

  unmount(): void {
    this.mounted = false;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
    this.unlisten?.();
    this.unlisten = null;
  }

  private onStatus(status: BluetoothMotionStatus): void {
    if (!this.mounted || !status) return;
    const devices = this.state.devices.map((row) =>
      row.id === status.deviceId
        ? {
            ...row,
            selected: status.connected,
            connected: status.connected,
            batteryPercent: status.batteryPercent,
            batteryMillivolts: status.batteryMillivolts,
            batteryCharging: status.batteryCharging,
            externalPower: status.externalPower,
          }
        : { ...row, selected: false },
    );
    if (status.connected) {
      if (this.timer !== null) this.deps.clearTimer(this.timer);
      this.timer = null;
      this.failures = 0;
      this.set({ status, devices, message: "" });
    } else {
      this.set({ status, devices, ...(status.message ? { message: status.message } : {}) });
      this.schedule(RETRY_AFTER_STATUS_MS);
    }
  }

  /** Schedules a reconnection attempt, unless one is due or running, or there is nothing to reconnect. */
  private schedule(ms: number): void {
    if (!this.mounted || this.busy || this.timer !== null || this.state.releasing) return;
    if (!this.remembered() || this.failures >= MAX_FAILED_ATTEMPTS) return;
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.attempt();
    }, ms);
  }

  private async attempt(): Promise<void> {
    if (!this.mounted || this.busy || this.state.releasing) return;
    const id = this.remembered();
    if (!id) return;
    this.busy = true;
    const releases = this.releases;
    let ok = false;
    try {
      const found = await this.scan();
      // a release while scanning means the user no longer wants this sensor
      if (!this.mounted || this.releases !== releases || !this.remembered()) return;
      const candidate = found.find((d) => d.id === id) ?? (found.length === 1 ? found[0] : undefined);
      if (candidate) ok = await this.connect(candidate);
    } finally {
      this.busy = false;
    }
    if (!this.mounted || this.releases !== releases) return;
    if (ok) this.failures = 0;
    else {
      this.failures += 1;
      if (this.failures < MAX_FAILED_ATTEMPTS) this.schedule(RETRY_AFTER_FAILURE_MS);
    }
  }

  async scan(): Promise<BluetoothMotionDevice[]> {
    const { bridge } = this.deps;
    if (!bridge.isInsideShell()) {
      this.set({ message: PICKER_TEXTS.outsideShell, devices: [] });
      return [];
    }
    this.set({ scanning: true, message: "" });
    try {
      const found = await bridge.invoke<BluetoothMotionDevice[]>(PICKER_COMMANDS.scan);
      const devices = Array.isArray(found) ? found : [];
      this.set({ devices, scanning: false });
      return devices;
    } catch (error) {
      this.set({ message: errorMessage(error), scanning: false });
      return [];
    }
  }

  /** A sensor chosen by hand: a new choice starts a fresh count of failed attempts. */
  choose(device: BluetoothMotionDevice): Promise<boolean> {
    this.failures = 0;
    return this.connect(device);
  }

  private async connect(device: BluetoothMotionDevice): Promise<boolean> {
    this.set({ connectingId: device.id, message: "" });
    try {
      const status = await this.deps.bridge.invoke<BluetoothMotionStatus>(PICKER_COMMANDS.select, {
        deviceId: device.id,
      });
      this.remember(device.id);
      const devices = this.state.devices.map((row) =>
        row.id === device.id
          ? {
              ...row,
              selected: true,
              connected: true,
              batteryPercent: status?.batteryPercent,
              batteryMillivolts: status?.batteryMillivolts,
              batteryCharging: status?.batteryCharging,
              externalPower: status?.externalPower,
            }
          : { ...row, selected: false },
      );
      this.set({ status: status ?? { connected: true, deviceId: device.id }, devices, open: false, connectingId: "" });
      return true;
    } catch (error) {
      this.set({ message: errorMessage(error), connectingId: "" });
      return false;
    }
  }

  async release(): Promise<void> {
    this.releases += 1;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
    this.set({ releasing: true, connectingId: this.state.status.deviceId || RELEASE_MARK, message: "" });
    try {
      const status = await this.deps.bridge.invoke<BluetoothMotionStatus>(PICKER_COMMANDS.release);
      this.remember(null);
      this.set({
        status: status ?? { connected: false },
        devices: this.state.devices.map((row) => ({ ...row, selected: false })),
      });
    } catch (error) {
      this.set({ message: errorMessage(error) });
    }
    this.set({ releasing: false, connectingId: "" });
  }

  toggle(): void {
    const open = !this.state.open;
    this.set({ open });
    if (open) void this.scan();
  }

  close(): void {
    if (this.state.open) this.set({ open: false });
  }
}

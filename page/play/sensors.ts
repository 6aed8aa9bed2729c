// Scan rows and status records of the wrist sensors as the pairing panel shows them.
import { userErrorText } from "../shell/userError";
import { SENSOR_FAILED, SIGNAL_MEDIUM, SIGNAL_STRONG, SIGNAL_UNKNOWN, SIGNAL_WEAK } from "./texts";

export interface BluetoothMotionDevice {
  id: string;
  name?: string | null;
  shortId?: string | null;
  batteryPercent?: number | null;
  batteryMillivolts?: number | null;
  batteryCharging?: boolean | null;
  externalPower?: boolean | null;
  rssi?: number | null;
  connected?: boolean;
  selected?: boolean;
}

export interface BluetoothMotionStatus {
  connected: boolean;
  deviceId?: string | null;
  deviceName?: string | null;
  batteryPercent?: number | null;
  batteryMillivolts?: number | null;
  batteryCharging?: boolean | null;
  externalPower?: boolean | null;
  message?: string | null;
}

export function signalText(rssi: number | null | undefined): string {
  if (typeof rssi !== "number" || !Number.isFinite(rssi)) return SIGNAL_UNKNOWN;
  if (rssi >= -60) return SIGNAL_STRONG;
  if (rssi >= -75) return SIGNAL_MEDIUM;
  return SIGNAL_WEAK;
}

/** The short id to show: the row's `shortId`, else the id's last four characters in capitals. */
export function shortIdOf(device: Pick<BluetoothMotionDevice, "id" | "shortId">): string {
  return device.shortId ? device.shortId : device.id.slice(-4).toUpperCase();
}

/** The status list with `status` in place of the record with its id (or added). */
export function withStatus(list: readonly BluetoothMotionStatus[], status: BluetoothMotionStatus): BluetoothMotionStatus[] {
  const at = list.findIndex((s) => s.deviceId === status.deviceId);
  if (at < 0) return [...list, status];
  return list.map((s, i) => (i === at ? status : s));
}

/** Scan rows with the connection and battery fields of a status event copied to its row. */
export function withRowStatus(rows: readonly BluetoothMotionDevice[], status: BluetoothMotionStatus): BluetoothMotionDevice[] {
  return rows.map((row) =>
    row.id === status.deviceId
      ? {
          ...row,
          connected: status.connected,
          batteryPercent: status.batteryPercent,
          batteryMillivolts: status.batteryMillivolts,
          batteryCharging: status.batteryCharging,
          externalPower: status.externalPower,
        }
      : row,
  );
}

export type HandSide = "left" | "right";

/** Binds a sensor to a hand; the other hand loses it when it had the same sensor. */
export function bindHand(bindings: { left?: string; right?: string }, hand: HandSide, id: string) {
  const other: HandSide = hand === "left" ? "right" : "left";
  const next = { ...bindings, [hand]: id };
  if (next[other] === id) delete next[other];
  return next;
}

export function errorText(error: unknown): string {
  return userErrorText(error, SENSOR_FAILED);
}

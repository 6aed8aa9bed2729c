// Taps of the two paired wrist sensors (control modes "hands" and "dual"): the sensor's id
// decides the hand, a repeated peak time of the same sensor is dropped, and the tap is
// placed earlier by the sensor's latency.
import { MAX_WRIST_LATENCY_MS, type DualHandDevices } from "../../rhythm/wristInput";
import { isPlainObject } from "../../shell/plainData";
import type { Hand, SensorDetails } from "./session";

export interface PairedTap {
  hand: Hand;
  at: number;
  details: SensorDetails;
}

export class PairedTapFilter {
  private readonly lastPeak = new Map<string, unknown>();

  /** The tap a "motion-tap" payload stands for at performance time `now`, or null. */
  accept(payload: unknown, bindings: DualHandDevices, now: number): PairedTap | null {
    if (!isPlainObject(payload)) return null;
    const deviceId = payload.deviceId;
    if (typeof deviceId !== "string" || deviceId === "") return null;
    const hand: Hand | null = deviceId === bindings.left ? "left" : deviceId === bindings.right ? "right" : null;
    if (!hand) return null;
    if (this.lastPeak.has(deviceId) && this.lastPeak.get(deviceId) === payload.peakUs) return null;
    this.lastPeak.set(deviceId, payload.peakUs);
    const raw = typeof payload.latencyMs === "number" && Number.isFinite(payload.latencyMs) ? payload.latencyMs : 0;
    const latencyMs = Math.min(MAX_WRIST_LATENCY_MS, Math.max(0, raw));
    const details: SensorDetails = { latencyMs };
    if (typeof payload.deviceName === "string") details.deviceName = payload.deviceName;
    return { hand, at: now - latencyMs, details };
  }
}

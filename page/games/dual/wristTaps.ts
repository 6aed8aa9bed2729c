// Wrist-sensor strikes of the two hands: a "motion-tap" event of the sensor bound to a hand
// is a strike of that hand. A native event delivered twice is one tap: each sensor keeps
// the peak times it has accepted.
import { useEffect, useRef } from "react";
import { isInsideShell } from "../../wexel/core";
import { listen } from "../../wexel/event";
import { loadWirelessButtonKey } from "../../rhythm/keys";
import { MAX_WRIST_LATENCY_MS, MOTION_TAP_EVENT, TapDeduplicator, loadDualHandDevices, wristTapArrival, type DualHandDevices } from "../../rhythm/wristInput";
import type { Hand } from "./patterns";

export interface DualWristTap {
  hand: Hand;
  latencyMs: number;
  deviceId: string;
  deviceName?: string;
}

/** Turns motion-tap payloads into strikes of the bound hands, once per peak and sensor. */
export class DualWristFilter {
  private readonly seen = new Map<string, TapDeduplicator>();

  constructor(private readonly bindings: DualHandDevices) {}

  accept(payload: unknown): DualWristTap | null {
    if (typeof payload !== "object" || payload === null) return null;
    const tap = payload as { deviceId?: unknown; deviceName?: unknown; latencyMs?: unknown; peakUs?: unknown };
    if (typeof tap.deviceId !== "string" || tap.deviceId === "") return null;
    const hand: Hand | null =
      tap.deviceId === this.bindings.left ? "left" : tap.deviceId === this.bindings.right ? "right" : null;
    if (!hand) return null;
    let seen = this.seen.get(tap.deviceId);
    if (!seen) {
      seen = new TapDeduplicator();
      this.seen.set(tap.deviceId, seen);
    }
    if (!seen.accept(tap.peakUs)) return null;
    const latency = typeof tap.latencyMs === "number" && Number.isFinite(tap.latencyMs) ? tap.latencyMs : 0;
    return {
      hand,
      latencyMs: Math.min(MAX_WRIST_LATENCY_MS, Math.max(0, latency)),
      deviceId: tap.deviceId,
      ...(typeof tap.deviceName === "string" ? { deviceName: tap.deviceName } : {}),
    };
  }
}

/**
 * Listens to the wrist sensors bound to the two hands while mounted: only inside the
 * desktop shell and only when no wireless button key is set.
 */
export function useDualWristTaps(onTap: (tap: DualWristTap & { arrivedAt: number }) => void): void {
  const latest = useRef(onTap);
  latest.current = onTap;
  useEffect(() => {
    if (!isInsideShell() || loadWirelessButtonKey() !== null) return undefined;
    const filter = new DualWristFilter(loadDualHandDevices());
    let ended = false;
    let unlisten: (() => void) | null = null;
    listen<unknown>(MOTION_TAP_EVENT, (event) => {
      const tap = filter.accept(event.payload);
      if (tap) latest.current({ ...tap, arrivedAt: wristTapArrival(event.emittedAt, performance.now()) });
    }).then(
      (end) => {
        if (ended) end();
        else unlisten = end;
      },
      () => {},
    );
    return () => {
      ended = true;
      unlisten?.();
    };
  }, []);
}

// The drive game's wrist-sensor inputs: any sensor as the one hand in control mode
// "single", and the two paired sensors by hand in modes "hands" and "dual".
import { memo, useEffect, useRef } from "react";
import { useWristTapInput } from "../../rhythm/useWristTapInput";
import { MOTION_TAP_EVENT, loadDualHandDevices, wristTapArrival, type WristDeps } from "../../rhythm/wristInput";
import { isInsideShell } from "../../wexel/core";
import { listen } from "../../wexel/event";
import { PairedTapFilter } from "./pairedTaps";
import type { Hand, SensorDetails } from "./session";

type TapHandler = (hand: Hand, details: SensorDetails, at: number) => void;

export const SingleWristInput = memo(function SingleWristInput(props: { enabled: boolean; onTap: TapHandler; deps?: WristDeps }) {
  const onTap = useRef(props.onTap);
  onTap.current = props.onTap;
  useWristTapInput(
    {
      enabled: props.enabled,
      compensateAudio: false,
      onTap: (time, details) => {
        const sensor: SensorDetails = { latencyMs: details.inputLatencyMs };
        if (details.inputDeviceName !== undefined) sensor.deviceName = details.inputDeviceName;
        onTap.current("left", sensor, time);
      },
    },
    props.deps,
  );
  return null;
});

export interface PairedBridge {
  isInsideShell: () => boolean;
  listen: (event: string, handler: (event: { payload: unknown; emittedAt?: number }) => void) => Promise<() => void>;
  now: () => number;
}

const shellBridge: PairedBridge = {
  isInsideShell,
  listen: (event, handler) => listen<unknown>(event, handler),
  now: () => performance.now(),
};

export const PairedWristInput = memo(function PairedWristInput(props: { enabled: boolean; onTap: TapHandler; onFailure: () => void; bridge?: PairedBridge }) {
  const latest = useRef(props);
  latest.current = props;
  const bridge = props.bridge ?? shellBridge;
  useEffect(() => {
    if (!bridge.isInsideShell()) return undefined;
    const filter = new PairedTapFilter();
    let stop: (() => void) | null = null;
    let gone = false;
    bridge
      .listen(MOTION_TAP_EVENT, (event) => {
        const tap = filter.accept(event.payload, loadDualHandDevices(), wristTapArrival(event.emittedAt, bridge.now()));
        if (tap && latest.current.enabled) latest.current.onTap(tap.hand, tap.details, tap.at);
      })
      .then(
        (end) => {
          if (gone) end();
          else stop = end;
        },
        () => {
          if (!gone) latest.current.onFailure();
        },
      );
    return () => {
      gone = true;
      stop?.();
    };
  }, [bridge]);
  return null;
});

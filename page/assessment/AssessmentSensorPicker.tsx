// The wrist-sensor drop-down of the assessment: finds, connects, shows and releases one sensor.
import { useEffect, useMemo, useRef, useState } from "react";
import { shortIdOf, signalText, type BluetoothMotionDevice, type BluetoothMotionStatus } from "../play/sensors";
import { batteryLabel, loadDualHandDevices } from "../rhythm/wristInput";
import { invoke, isInsideShell } from "../wexel/core";
import { listen } from "../wexel/event";
import { SensorPickerController, type PickerDeps, type PickerState } from "./sensorPicker";
import { PICKER_TEXTS as T } from "./texts";
import "./assessment.css";

export function shellPickerDeps(): PickerDeps {
  return {
    bridge: {
      isInsideShell,
      invoke: <R,>(command: string, args?: Record<string, unknown>) => invoke<R>(command, args ?? {}),
      listen: <R,>(event: string, handler: (event: { payload: R }) => void) => listen<R>(event, handler),
    },
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    storage: localStorage,
  };
}

export interface AssessmentSensorPickerProps {
  /** Told every status the picker takes (selection, release, events). */
  onStatus?: (status: BluetoothMotionStatus) => void;
  deps?: PickerDeps;
}

/**
 * Whether the assessment listens to this sensor. Two sensors paired for two-hand play are both
 * selected, but the assessment takes the taps of one: the one the status names.
 */
function inUse(device: BluetoothMotionDevice, status: BluetoothMotionStatus): boolean {
  if (!device.selected) return false;
  return !(status.connected && status.deviceId) || status.deviceId === device.id;
}

function rowState(device: BluetoothMotionDevice, state: PickerState): string {
  if (state.connectingId === device.id) return T.rowConnecting;
  if (inUse(device, state.status)) return T.rowSelected;
  if (device.connected) return T.rowAvailable;
  return T.rowConnect;
}

export function AssessmentSensorPicker({ onStatus, deps }: AssessmentSensorPickerProps) {
  const controller = useMemo(() => new SensorPickerController(deps ?? shellPickerDeps()), []); // eslint-disable-line react-hooks/exhaustive-deps
  const [state, setState] = useState<PickerState>(controller.state);
  const root = useRef<HTMLDivElement>(null);
  const statusSink = useRef(onStatus);
  statusSink.current = onStatus;

  useEffect(() => {
    let last = controller.state.status;
    const off = controller.subscribe((next) => {
      setState(next);
      if (next.status !== last) {
        last = next.status;
        statusSink.current?.(next.status);
      }
    });
    void controller.mount();
    return () => {
      off();
      controller.unmount();
    };
  }, [controller]);

  useEffect(() => {
    if (!state.open) return undefined;
    const onPointer = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) controller.close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") controller.close();
    };
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [state.open, controller]);

  const hands = loadDualHandDevices();
  const connected = state.status.connected;
  const connecting = state.connectingId !== "";
  return (
    <div className="as-picker" ref={root}>
      <button
        type="button"
        className="as-picker-trigger"
        aria-expanded={state.open}
        aria-haspopup="true"
        onClick={() => controller.toggle()}
      >
        <span className={`as-dot${connected ? " is-on" : ""}`} aria-hidden="true" />
        <span className="as-picker-label">
          {connected ? (
            <>
              <strong>{state.status.deviceName || T.defaultName}</strong>
              <small>{T.connectedPrefix + batteryLabel(state.status)}</small>
            </>
          ) : (
            <>
              <strong>{T.connectTitle}</strong>
              <small>{T.connectSubtitle}</small>
            </>
          )}
        </span>
        <span aria-hidden="true">{T.chevron}</span>
      </button>
      {state.open && (
        <div className="as-picker-menu" role="group" aria-label={T.menuLabel}>
          <div className="as-picker-head">
            <div>
              <strong>{T.heading}</strong>
              <small>{T.oneDevice}</small>
            </div>
            <button
              type="button"
              className="as-icon-button"
              aria-label={T.rescanLabel}
              title={T.rescanLabel}
              disabled={state.scanning}
              onClick={() => void controller.scan()}
            >
              {T.rescan}
            </button>
          </div>
          {state.message && <p className="as-picker-message" role="alert">{state.message}</p>}
          {state.scanning ? (
            <p className="as-picker-note">
              {T.scanning}
              <br />
              {T.scanningHint}
            </p>
          ) : state.devices.length === 0 && !state.message ? (
            <p className="as-picker-note">{T.nothingFound}</p>
          ) : (
            <ul className="as-picker-list">
              {state.devices.map((device) => (
                <li key={device.id}>
                  <button
                    type="button"
                    className={`as-picker-row${inUse(device, state.status) ? " is-selected" : ""}`}
                    disabled={connecting}
                    onClick={() => void controller.choose(device)}
                  >
                    <strong>
                      {hands.left === device.id ? T.leftHand : hands.right === device.id ? T.rightHand : ""}
                      {device.name || T.defaultName}
                    </strong>
                    <small>
                      {T.idPrefix + shortIdOf(device) + T.separator + signalText(device.rssi)}
                    </small>
                    <small>{batteryLabel(device)}</small>
                    <em>{rowState(device, state)}</em>
                  </button>
                </li>
              ))}
            </ul>
          )}
          {connected && (
            <button type="button" className="as-button as-picker-release" disabled={connecting} onClick={() => void controller.release()}>
              {T.release}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

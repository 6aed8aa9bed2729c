// Pairing two wrist sensors with the left and right hand: scan, bind a sensor to each hand,
// and select the pair on the native side whenever both hands are bound to different sensors.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, isInsideShell } from "../wexel/core";
import { listen } from "../wexel/event";
import { batteryLabel, loadDualHandDevices, saveDualHandDevices, type DualHandDevices } from "../rhythm/wristInput";
import {
  bindHand,
  errorText,
  shortIdOf,
  signalText,
  withRowStatus,
  withStatus,
  type BluetoothMotionDevice,
  type BluetoothMotionStatus,
  type HandSide,
} from "./sensors";
import {
  PAIRING_CONNECTED,
  PAIRING_CONNECTING,
  PAIRING_DISCONNECTED,
  PAIRING_EMPTY,
  PAIRING_HEADING,
  PAIRING_ID,
  PAIRING_LEFT,
  PAIRING_PICK,
  PAIRING_READY,
  PAIRING_RESCAN,
  PAIRING_RIGHT,
  PAIRING_SCANNING,
  PAIRING_TITLE,
} from "./texts";
import "./widgets.css";

export const SCAN_COMMAND = "scan_bluetooth_motion_devices";
export const SELECT_PAIR_COMMAND = "select_bluetooth_motion_devices";
export const STATUS_EVENT = "bluetooth-motion-status";

const HANDS: readonly { side: HandSide; name: string }[] = [
  { side: "left", name: PAIRING_LEFT },
  { side: "right", name: PAIRING_RIGHT },
];

export function DualSensorPicker() {
  if (!isInsideShell()) {
    return (
      <section className="vx-panel vx-pairing" aria-label={PAIRING_TITLE}>
        <h4>{PAIRING_TITLE}</h4>
      </section>
    );
  }
  return <ShellSensorPicker />;
}

function ShellSensorPicker() {
  const [devices, setDevices] = useState<BluetoothMotionDevice[]>([]);
  const [binding, setBinding] = useState<DualHandDevices>(() => loadDualHandDevices());
  const [statuses, setStatuses] = useState<BluetoothMotionStatus[]>([]);
  const [scanning, setScanning] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const [error, setError] = useState("");
  const [scans, setScans] = useState(0);
  const alive = useRef(true);
  const scanRequest = useRef(0);
  const selectRequest = useRef(0);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const scan = useCallback(async () => {
    const request = ++scanRequest.current;
    setScanning(true);
    setError("");
    try {
      const reply = await invoke<BluetoothMotionDevice[]>(SCAN_COMMAND);
      if (!alive.current || request !== scanRequest.current) return;
      setDevices(Array.isArray(reply) ? reply : []);
      setScans((n) => n + 1);
    } catch (caught) {
      if (!alive.current || request !== scanRequest.current) return;
      setError(errorText(caught));
    } finally {
      if (alive.current && request === scanRequest.current) setScanning(false);
    }
  }, []);

  useEffect(() => {
    void scan();
  }, [scan]);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    listen<BluetoothMotionStatus>(STATUS_EVENT, (event) => {
      const status = event.payload;
      if (!status || typeof status.deviceId !== "string") return;
      setStatuses((list) => withStatus(list, status));
      setDevices((rows) => withRowStatus(rows, status));
    })
      .then((unlisten) => {
        if (ended) unlisten();
        else stop = unlisten;
      })
      .catch(() => {});
    return () => {
      ended = true;
      stop?.();
    };
  }, []);

  const { left, right } = binding;
  useEffect(() => {
    const request = ++selectRequest.current;
    if (!left || !right || left === right) {
      setStatuses([]);
      setConnecting(false);
      return;
    }
    setConnecting(true);
    invoke<BluetoothMotionStatus[]>(SELECT_PAIR_COMMAND, { deviceIds: [left, right] })
      .then((reply) => {
        if (!alive.current || request !== selectRequest.current) return;
        setStatuses(Array.isArray(reply) ? reply : []);
      })
      .catch((caught: unknown) => {
        if (!alive.current || request !== selectRequest.current) return;
        setStatuses([]);
        setError(errorText(caught));
      })
      .finally(() => {
        if (alive.current && request === selectRequest.current) setConnecting(false);
      });
  }, [left, right, scans]);

  const bind = (hand: HandSide, id: string) => {
    const next = bindHand(binding, hand, id);
    setBinding(next);
    try {
      saveDualHandDevices(next);
    } catch (caught) {
      setError(errorText(caught));
    }
  };

  const statusOf = (id: string | undefined) => (id ? statuses.find((s) => s.deviceId === id) : undefined);
  const connected = (id: string | undefined) => statusOf(id)?.connected === true;
  const complete = Boolean(left && right);

  return (
    <section className="vx-panel vx-pairing" aria-label={PAIRING_TITLE}>
      <div className="vx-panel__head">
        <h4>{PAIRING_HEADING}</h4>
        <button
          type="button"
          className="vx-button vx-button--small"
          disabled={scanning || connecting}
          onClick={() => void scan()}
        >
          {scanning ? PAIRING_SCANNING : PAIRING_RESCAN}
        </button>
      </div>
      <p className="vx-pairing__hands">
        {HANDS.map(({ side, name }) => (
          <span key={side}>
            {name + " "}
            {connected(binding[side]) ? PAIRING_CONNECTED : PAIRING_DISCONNECTED}
          </span>
        ))}
      </p>
      {error && (
        <p className="vx-panel__message vx-panel__message--error" role="alert">
          {error}
        </p>
      )}
      {devices.length === 0 && !scanning && !error && <p className="vx-panel__message">{PAIRING_EMPTY}</p>}
      <ul className="vx-pairing__list">
        {devices.map((device) => {
          const status = statusOf(device.id);
          const isConnected = status ? status.connected : device.connected === true;
          return (
            <li key={device.id} className={`vx-pairing__row${isConnected ? " vx-pairing__row--connected" : ""}`}>
              <span>
                <strong>{device.name ?? device.id}</strong>
                <br />
                <span className="vx-pairing__meta">
                  {PAIRING_ID(shortIdOf(device))} · {signalText(device.rssi)} · {batteryLabel(status ?? device)}
                </span>
              </span>
              <span className="vx-panel__actions">
                {HANDS.map(({ side, name }) => (
                  <button
                    key={side}
                    type="button"
                    className="vx-button vx-button--small"
                    aria-pressed={binding[side] === device.id}
                    onClick={() => bind(side, device.id)}
                  >
                    {name}
                  </button>
                ))}
              </span>
            </li>
          );
        })}
      </ul>
      <p className="vx-pairing__footer">{connecting ? PAIRING_CONNECTING : complete ? PAIRING_READY : PAIRING_PICK}</p>
    </section>
  );
}

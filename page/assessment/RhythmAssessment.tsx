// The 60-second timing assessment: the ready screen with its settings, the count-in and the run.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import type { BluetoothMotionStatus } from "../play/sensors";
import { WirelessButtonPanel, wirelessKeyLabel } from "../play/WirelessButtonPanel";
import { browserResumeTimers, resumeBounded } from "../rhythm/audioResume";
import { askSoundOutput, closeWhenAnswering } from "../rhythm/audioStall";
import { compensateTapTime, eventTimeToPerformanceMs } from "../rhythm/compensation";
import { keyLabel, pedalKeyLabel, singleTapKeys, type SingleTapKey } from "../rhythm/keys";
import { RhythmPedalSettings } from "../rhythm/RhythmPedalSettings";
import { previewBeatClick } from "../rhythm/sounds";
import { useKeyboardTapInput } from "../rhythm/useKeyboardTapInput";
import { useWristTapInput } from "../rhythm/useWristTapInput";
import { statusMatchesDevice, type MotionDeviceStatus, type WristTapDetails } from "../rhythm/wristInput";
import { invoke, isInsideShell } from "../wexel/core";
import { listen } from "../wexel/event";
import { AssessmentSensorPicker } from "./AssessmentSensorPicker";
import {
  AssessmentRun,
  COUNT_IN_SECONDS,
  browserRunDeps,
  scheduleAssessmentClicks,
  type RunDeps,
  type RunEnding,
  type RunPhase,
  type WristSource,
} from "./assessmentRun";
import { buildAssessmentRecord, type AssessmentRecord } from "./record";
import type { AssessmentInputMode, AssessmentRawResult, AssessmentTransport } from "./scoring";
import { INTERRUPTIONS, RUN_TEXTS as T, START_FAILURES, USB_TEXTS as U } from "./texts";
import "./assessment.css";

export interface AssessmentParticipant {
  id: string;
  name: string;
}

export interface RhythmAssessmentProps {
  participant: AssessmentParticipant;
  soundMode: string;
  volume: number;
  initialAssessment?: AssessmentRawResult;
  onComplete: (record: AssessmentRecord) => void;
  onCancel: () => void;
  /** Frame and clock functions; the browser's by default. */
  runDeps?: RunDeps;
}

interface SelectedSensor {
  connected: boolean;
  deviceId: string;
  deviceName: string;
}

type Phase = "ready" | RunPhase;

/** A start check that failed, with the text to show. */
class StartFailure {
  constructor(readonly text: string) {}
}

const BLE_STATUS_EVENT = "bluetooth-motion-status";
const BLE_STATUS_COMMAND = "bluetooth_motion_status";
const USB_CONNECT_COMMAND = "connect_motion_device";
const RING_RADIUS = 180;
const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

/** The line that names the keys tapping in keyboard mode, e.g. "拍击键：空格／左踏板 F19". */
export function tapKeysText(keys: readonly SingleTapKey[]): string {
  const named = keys.map(({ code, kind }) => {
    if (kind === "wireless") return T.wirelessButton + wirelessKeyLabel(code);
    if (kind === "leftPedal") return T.leftPedal + pedalKeyLabel(code);
    if (kind === "rightPedal") return T.rightPedal + pedalKeyLabel(code);
    return keyLabel(code);
  });
  return T.tapKeysPrefix + named.join(T.tapKeySeparator);
}

export function RhythmAssessment(props: RhythmAssessmentProps) {
  const { participant, soundMode, volume, initialAssessment, onCancel } = props;
  const inShell = isInsideShell();
  const [inputMode, setInputMode] = useState<AssessmentInputMode>(initialAssessment?.inputMode ?? "keyboard");
  const [transport, setTransport] = useState<AssessmentTransport>(initialAssessment?.inputTransport ?? "bluetooth");
  const [sensor, setSensor] = useState<SelectedSensor>({
    connected: false,
    deviceId: initialAssessment?.inputTransport === "bluetooth" ? (initialAssessment.inputDeviceId ?? "") : "",
    deviceName: initialAssessment?.inputTransport === "bluetooth" ? (initialAssessment.inputDeviceName ?? "") : "",
  });
  const [usb, setUsb] = useState<MotionDeviceStatus>({ connected: false, portName: null, deviceName: null });
  const [clickVolume, setClickVolume] = useState(volume > 0 ? volume : 100);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [message, setMessage] = useState("");
  const [starting, setStarting] = useState(false);
  const [phase, setPhase] = useState<Phase>("ready");
  const [countdown, setCountdown] = useState(3);
  const [progress, setProgress] = useState(0);

  const run = useRef<AssessmentRun | null>(null);
  const startingRef = useRef(false);
  const interrupted = useRef(false);
  const mounted = useRef(true);
  /** The BLE sensor of the run, or of the start under way. */
  const sensorInUse = useRef<string | null>(null);
  /** The USB port of the run, or of the start under way. */
  const usbInUse = useRef<string | null>(null);
  const drawer = useRef<HTMLDivElement>(null);
  const drawerHeading = useRef<HTMLButtonElement>(null);
  const latest = useRef(props);
  latest.current = props;

  // read again when the drawer (where keys are bound) closes and when the run starts, as the
  // key input itself does
  const tapKeys = useMemo(() => tapKeysText(singleTapKeys()), [phase, drawerOpen]); // eslint-disable-line react-hooks/exhaustive-deps

  const wristReady = transport === "bluetooth" ? sensor.connected && sensor.deviceId !== "" : usb.connected;

  const onBleStatus = (status: BluetoothMotionStatus) => {
    if (!status || typeof status !== "object") return;
    const inUse = sensorInUse.current;
    if (inUse !== null) {
      if (!statusMatchesDevice(status, inUse) || status.connected) return;
      setSensor((s) => ({ ...s, connected: false }));
      interrupted.current = true;
      run.current?.interrupt(INTERRUPTIONS.bluetoothDropped);
      return;
    }
    setSensor({ connected: !!status.connected, deviceId: status.deviceId ?? "", deviceName: status.deviceName ?? "" });
  };
  const bleStatus = useRef(onBleStatus);
  bleStatus.current = onBleStatus;

  useEffect(() => {
    mounted.current = true;
    if (!isInsideShell()) return undefined;
    let unlisten: (() => void) | null = null;
    let live = true;
    listen<BluetoothMotionStatus>(BLE_STATUS_EVENT, (event) => bleStatus.current(event.payload)).then(
      (off) => (live ? (unlisten = off) : off()),
      () => undefined,
    );
    invoke<BluetoothMotionStatus>(BLE_STATUS_COMMAND).then(
      (status) => live && bleStatus.current(status),
      () => live && setSensor((s) => ({ ...s, connected: false })),
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  useEffect(
    () => () => {
      mounted.current = false;
      run.current?.stop();
      run.current = null;
    },
    [],
  );

  const onUsbStatus = (status: MotionDeviceStatus) => {
    setUsb(status);
    const port = usbInUse.current;
    if (port === null) return;
    if (!status.connected || (status.portName ?? null) !== port) {
      interrupted.current = true;
      run.current?.interrupt(INTERRUPTIONS.usbDropped);
    }
  };

  const running = phase === "running";
  const tap = (source: AssessmentInputMode, time: number, details?: WristTapDetails) =>
    run.current?.tap(
      source,
      time,
      details && {
        latencyMs: details.inputLatencyMs,
        ...(details.inputDeviceId !== undefined ? { deviceId: details.inputDeviceId } : {}),
        ...(details.inputDeviceName !== undefined ? { deviceName: details.inputDeviceName } : {}),
        ...(details.inputTransport !== undefined ? { transport: details.inputTransport } : {}),
        connectionInterrupted: details.inputConnectionInterrupted,
      },
    );

  useKeyboardTapInput({
    enabled: running && inputMode === "keyboard",
    mode: "single",
    eventTiming: true,
    onTap: (_hand, time) => tap("keyboard", time ?? performance.now()),
  });
  useWristTapInput({
    enabled: running && inputMode === "wrist",
    transport,
    deviceId: transport === "bluetooth" ? sensor.deviceId || undefined : undefined,
    allowWithWirelessButton: true,
    onTap: (time, details) => tap("wrist", time, details),
    onStatus: onUsbStatus,
  });

  const ended = (ending: RunEnding) => {
    const current = run.current;
    run.current = null;
    sensorInUse.current = null;
    usbInUse.current = null;
    if (!mounted.current) return;
    setPhase("ready");
    setProgress(0);
    if (!ending.started || !current) {
      setMessage(ending.reason ?? "");
      return;
    }
    const built = buildAssessmentRecord(latest.current.participant.id, ending.raw, new Date(current.wallStart));
    if (built.ok) latest.current.onComplete(built.record);
    else setMessage(built.error);
  };

  // Endings that can come at any time while a run exists.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") run.current?.interrupt(INTERRUPTIONS.hidden);
    };
    const onBlur = () => run.current?.interrupt(INTERRUPTIONS.blurred);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (run.current) {
        event.preventDefault();
        run.current.interrupt(INTERRUPTIONS.userEnded);
      }
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("blur", onBlur);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  // The settings drawer closes on Escape (focus back to its heading) and on a press outside it.
  useEffect(() => {
    if (!drawerOpen) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !run.current) {
        setDrawerOpen(false);
        drawerHeading.current?.focus();
      }
    };
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (drawer.current?.contains(target) || drawerHeading.current?.contains(target)) return;
      // the picker's menu and panels live inside the drawer; anything else closes it
      setDrawerOpen(false);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer);
    };
  }, [drawerOpen]);

  const start = async () => {
    if (run.current || startingRef.current) return;
    if (inputMode === "wrist" && !wristReady) {
      setMessage(START_FAILURES.wristNotReady);
      return;
    }
    setDrawerOpen(false);
    setMessage("");
    startingRef.current = true;
    setStarting(true);
    interrupted.current = false;
    let context: AudioContext | null = null;
    try {
      let wrist: WristSource | null = null;
      if (inputMode === "wrist" && transport === "bluetooth") {
        const status = await invoke<BluetoothMotionStatus>(BLE_STATUS_COMMAND);
        if (!mounted.current) return;
        const next = { connected: !!status?.connected, deviceId: status?.deviceId ?? "", deviceName: status?.deviceName ?? "" };
        setSensor(next);
        if (!next.connected || !next.deviceId) throw new StartFailure(START_FAILURES.bluetoothNotConnected);
        wrist = { transport: "bluetooth", deviceId: next.deviceId, deviceName: next.deviceName };
        sensorInUse.current = next.deviceId;
      } else if (inputMode === "wrist") {
        const status = await invoke<MotionDeviceStatus>(USB_CONNECT_COMMAND);
        if (!mounted.current) return;
        setUsb(status);
        if (!status?.connected) throw new StartFailure(START_FAILURES.usbNotConnected);
        wrist = { transport: "usb", ...(status.portName ? { deviceId: status.portName } : {}), ...(status.deviceName ? { deviceName: status.deviceName } : {}) };
        usbInUse.current = status.portName ?? null;
      }
      // a sound server that does not answer would hold the page inside the new context
      if (!(await askSoundOutput())) throw new StartFailure(START_FAILURES.audioNotReady);
      if (!mounted.current) return;
      context = new AudioContext({ latencyHint: "interactive" });
      // a device that never answers leaves the context suspended: the check below then fails
      await resumeBounded(context, browserResumeTimers());
      if (!mounted.current) {
        closeWhenAnswering(context);
        return;
      }
      if (interrupted.current) throw new StartFailure(START_FAILURES.interruptedWhilePreparing);
      if (context.state !== "running") throw new StartFailure(START_FAILURES.audioNotReady);
      const begin = context.currentTime + COUNT_IN_SECONDS;
      const wallStart = Date.now() + COUNT_IN_SECONDS * 1000;
      const sources = scheduleAssessmentClicks(context, begin, soundMode, clickVolume);
      const created = new AssessmentRun(
        context,
        begin,
        wallStart,
        sources,
        inputMode,
        wrist,
        {
          phase: (p) => mounted.current && setPhase(p),
          countdown: (n) => mounted.current && setCountdown(n),
          progress: (f) => mounted.current && setProgress(f),
          ended,
        },
        props.runDeps ?? browserRunDeps(),
      );
      context = null;
      run.current = created;
      setCountdown(3);
      setProgress(0);
      setPhase("countdown");
      created.begin();
    } catch (error) {
      sensorInUse.current = null;
      usbInUse.current = null;
      if (context) closeWhenAnswering(context);
      if (mounted.current) {
        setPhase("ready");
        setMessage(error instanceof StartFailure ? error.text : START_FAILURES.generic);
      }
    } finally {
      startingRef.current = false;
      if (mounted.current) setStarting(false);
    }
  };

  const endNow = () => run.current?.interrupt(INTERRUPTIONS.userEnded);

  const onStagePointer = (event: ReactPointerEvent<HTMLButtonElement>) => {
    if (inputMode !== "screen" || !event.isPrimary || event.button !== 0) return;
    tap("screen", eventTimeToPerformanceMs(event));
  };
  const onStageKey = (event: ReactKeyboardEvent<HTMLButtonElement>) => {
    if (inputMode !== "screen") return;
    if (event.key !== " " && event.key !== "Enter") return;
    event.preventDefault();
    if (event.repeat) return;
    tap("screen", compensateTapTime(eventTimeToPerformanceMs(event), "button"));
  };

  if (phase !== "ready") {
    const offset = RING_CIRCUMFERENCE * (1 - Math.min(1, Math.max(0, progress)));
    return (
      <main className="as-screen as-running">
        <header className="as-run-head">
          <div>
            <strong>{participant.name}</strong>
            <span>{T.title}</span>
          </div>
          <button type="button" className="as-button" onClick={endNow}>
            {phase === "countdown" ? T.cancel : T.end}
          </button>
        </header>
        <button
          type="button"
          className="as-stage"
          aria-label={T.stageLabel}
          tabIndex={inputMode === "screen" ? 0 : -1}
          aria-disabled={inputMode === "screen" ? undefined : true}
          onPointerDown={onStagePointer}
          onKeyDown={onStageKey}
        >
          <svg viewBox="0 0 400 400" className="as-ring" aria-hidden="true">
            <circle cx="200" cy="200" r={RING_RADIUS} className="as-ring-track" />
            <circle
              cx="200"
              cy="200"
              r={RING_RADIUS}
              className="as-ring-fill"
              strokeDasharray={RING_CIRCUMFERENCE}
              strokeDashoffset={offset}
              transform="rotate(-90 200 200)"
            />
          </svg>
          <span className="as-stage-text">
            {phase === "countdown" ? (
              <>
                <strong className="as-countdown">{countdown}</strong>
                <span>{T.listen}</span>
              </>
            ) : (
              <>
                <strong>{T.follow}</strong>
                <span>{inputMode === "screen" ? T.screenHint : T.otherHint}</span>
                {inputMode === "keyboard" && <span className="as-keys">{tapKeys}</span>}
              </>
            )}
          </span>
        </button>
      </main>
    );
  }

  const locked = starting;
  return (
    <main className="as-screen as-ready">
      <header className="as-ready-head">
        <div className="as-brand">
          <svg viewBox="0 0 48 24" width="48" height="24" aria-hidden="true">
            <polyline points="0,12 12,12 17,3 23,21 29,8 33,12 48,12" fill="none" stroke="currentColor" strokeWidth="2.5" />
          </svg>
          <strong>{T.productName}</strong>
        </div>
        <div className="as-head-actions">
          <button type="button" className="as-button" onClick={onCancel}>
            {T.back}
          </button>
          <button type="button" className="as-button" onClick={() => void previewBeatClick(soundMode, clickVolume)}>
            {T.preview}
          </button>
          <button
            type="button"
            className="as-button"
            ref={drawerHeading}
            aria-expanded={drawerOpen}
            aria-controls="as-settings"
            onClick={() => setDrawerOpen((open) => !open)}
          >
            {T.moreSettings}
          </button>
        </div>
      </header>
      {drawerOpen && (
        <div className="as-drawer" id="as-settings" ref={drawer}>
          <fieldset disabled={locked}>
            <legend>{T.inputHeading}</legend>
            <div role="radiogroup" aria-label={T.inputLabel} className="as-choices">
              {(
                [
                  ["keyboard", T.inputKeyboard],
                  ["screen", T.inputScreen],
                  ["wrist", inShell ? T.inputWrist : T.inputWrist + T.needsDesktop],
                ] as const
              ).map(([mode, label]) => (
                <label key={mode} className="as-choice">
                  <input
                    type="radio"
                    name="as-input"
                    checked={inputMode === mode}
                    disabled={mode === "wrist" && !inShell}
                    onChange={() => setInputMode(mode)}
                  />
                  {label}
                </label>
              ))}
            </div>
          </fieldset>
          {inputMode === "keyboard" && (
            <div className="as-panels">
              <WirelessButtonPanel />
              <RhythmPedalSettings />
            </div>
          )}
          {inputMode === "wrist" && (
            <fieldset disabled={locked}>
              <legend>{T.transportLabel}</legend>
              <div role="radiogroup" aria-label={T.transportLabel} className="as-choices">
                {(
                  [
                    ["bluetooth", T.transportBluetooth],
                    ["usb", T.transportUsb],
                  ] as const
                ).map(([value, label]) => (
                  <label key={value} className="as-choice">
                    <input type="radio" name="as-transport" checked={transport === value} onChange={() => setTransport(value)} />
                    {label}
                  </label>
                ))}
              </div>
              {transport === "bluetooth" && <AssessmentSensorPicker onStatus={(status) => bleStatus.current(status)} />}
              {transport === "usb" && <UsbReceiverPanel status={usb} onStatus={setUsb} />}
            </fieldset>
          )}
          <label className="as-volume">
            <span>{T.volumeLabel}</span>
            <input
              type="range"
              min={20}
              max={300}
              step={10}
              value={clickVolume}
              onChange={(event) => setClickVolume(Number(event.target.value))}
            />
            <output>
              {clickVolume}
              {T.percent}
            </output>
          </label>
        </div>
      )}
      <section className="as-ready-main">
        <h1>{T.title}</h1>
        <p>
          {T.currentUser}
          {participant.name}
        </p>
        {inputMode === "keyboard" && <p className="as-keys">{tapKeys}</p>}
        <button
          type="button"
          className="as-button as-primary"
          disabled={starting || (inputMode === "wrist" && !wristReady)}
          onClick={() => void start()}
        >
          {starting ? T.starting : T.start}
        </button>
        {message && (
          <p className="as-message" role="alert">
            {message}
          </p>
        )}
      </section>
      {inputMode === "wrist" && !wristReady && (
        <footer className="as-ready-foot">
          <span>{T.wristNotConnected}</span>
          <button type="button" className="as-button" onClick={() => setDrawerOpen(true)}>
            {T.connectDevice}
          </button>
        </footer>
      )}
    </main>
  );
}

/**
 * The USB receiver of "USB 腕带": what the connection is, and a search at once (the screen
 * also looks for the receiver by itself every 2 s). A failure is said in the user's words;
 * the shell's own wording goes to the console.
 */
function UsbReceiverPanel({ status, onStatus }: { status: MotionDeviceStatus; onStatus: (status: MotionDeviceStatus) => void }) {
  const [searching, setSearching] = useState(false);
  const [failed, setFailed] = useState(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const search = async () => {
    setSearching(true);
    try {
      const reply = await invoke<MotionDeviceStatus>(USB_CONNECT_COMMAND);
      if (!mounted.current) return;
      setFailed(false);
      if (reply && typeof reply === "object") onStatus(reply);
    } catch (failure) {
      console.warn("connect_motion_device failed:", failure);
      if (mounted.current) setFailed(true);
    } finally {
      if (mounted.current) setSearching(false);
    }
  };
  const line = status.connected
    ? U.connected(status.deviceName ?? U.heading, status.portName ?? "")
    : failed
      ? U.openFailed
      : U.notFound;
  return (
    <div className="as-usb" role="group" aria-label={U.heading}>
      <p className={status.connected ? "as-usb-line is-on" : "as-usb-line"} role="status">
        <span className={status.connected ? "as-dot is-on" : "as-dot"} aria-hidden="true" />
        {line}
      </p>
      {!status.connected && (
        <button type="button" className="as-button" disabled={searching} onClick={() => void search()}>
          {searching ? U.searching : U.search}
        </button>
      )}
    </div>
  );
}

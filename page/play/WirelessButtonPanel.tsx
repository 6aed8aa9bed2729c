// The wireless-button panel: bind the button by pressing it, test it, or unbind it. While
// capturing or testing every key press and release on the window is swallowed before any
// other handler sees it.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  announceInputCapture,
  INPUT_CAPTURE_EVENT,
  isWirelessButtonKey,
  loadWirelessButtonKey,
  pedalKeyLabel,
  saveWirelessButtonKey,
} from "../rhythm/keys";
import {
  WIRELESS_BOUND,
  WIRELESS_CANCEL,
  WIRELESS_CAPTURE,
  WIRELESS_COUNT,
  WIRELESS_ENTER_LABEL,
  WIRELESS_LEFT_HAND,
  WIRELESS_NOT_SAVED,
  WIRELESS_PRESS_PROMPT,
  WIRELESS_RECAPTURE,
  WIRELESS_RELEASE,
  WIRELESS_SAVED,
  WIRELESS_SINGLE_KEY,
  WIRELESS_TEST,
  WIRELESS_TEST_END,
  WIRELESS_TEST_PROMPT,
  WIRELESS_TITLE,
  WIRELESS_UNBIND,
  WIRELESS_UNBIND_FAILED,
  WIRELESS_UNBOUND,
  WIRELESS_WAITING,
  WIRELESS_WRONG_KEY,
} from "./texts";
import "./widgets.css";

/** The label of a wireless button key: Enter reads "回车", other keys as pedal keys. */
export function wirelessKeyLabel(code: string): string {
  return code === "Enter" || code === "NumpadEnter" ? WIRELESS_ENTER_LABEL : pedalKeyLabel(code);
}

type Mode = "idle" | "capturing" | "testing";

export function WirelessButtonPanel({ dual = false }: { dual?: boolean }) {
  const [key, setKey] = useState<string | null>(() => loadWirelessButtonKey());
  const [mode, setMode] = useState<Mode>("idle");
  const [pressed, setPressed] = useState(false);
  const [count, setCount] = useState(0);
  const [message, setMessage] = useState("");
  const held = useRef(new Set<string>());
  const pending = useRef<string | null>(null);
  const modeRef = useRef(mode);
  modeRef.current = mode;
  const keyRef = useRef(key);
  keyRef.current = key;

  const stop = useCallback(() => {
    setMode("idle");
    setPressed(false);
    pending.current = null;
    held.current.clear();
  }, []);

  const start = (next: "capturing" | "testing") => {
    announceInputCapture("wireless");
    held.current.clear();
    pending.current = null;
    setPressed(false);
    setCount(0);
    setMode(next);
    setMessage(next === "capturing" ? WIRELESS_PRESS_PROMPT : WIRELESS_TEST_PROMPT);
  };

  useEffect(() => {
    const onCapture = (event: Event) => {
      if ((event as CustomEvent<unknown>).detail !== "wireless") stop();
    };
    const onBlur = () => stop();
    window.addEventListener(INPUT_CAPTURE_EVENT, onCapture);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener(INPUT_CAPTURE_EVENT, onCapture);
      window.removeEventListener("blur", onBlur);
    };
  }, [stop]);

  useEffect(() => {
    if (mode === "idle") return undefined;
    const swallow = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      swallow(event);
      if (event.code === "Escape" || event.key === "Escape") {
        stop();
        setMessage("");
        return;
      }
      if (event.repeat || held.current.has(event.code)) return;
      held.current.add(event.code);
      if (event.ctrlKey || event.altKey || event.metaKey || !isWirelessButtonKey(event.code)) {
        setMessage(WIRELESS_SINGLE_KEY);
        return;
      }
      if (modeRef.current === "capturing") {
        if (pending.current !== null) return;
        pending.current = event.code;
        setPressed(true);
        setMessage(WIRELESS_RELEASE);
        return;
      }
      if (event.code === keyRef.current) {
        setCount((c) => c + 1);
        setPressed(true);
      } else {
        setMessage(WIRELESS_WRONG_KEY);
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      swallow(event);
      held.current.delete(event.code);
      if (modeRef.current === "capturing" && event.code === pending.current) {
        const code = pending.current;
        pending.current = null;
        setPressed(false);
        if (saveWirelessButtonKey(code)) {
          setKey(code);
          setCount(0);
          setMessage(WIRELESS_SAVED);
          setMode("testing");
        } else {
          setMessage(WIRELESS_NOT_SAVED);
          stop();
        }
        return;
      }
      if (modeRef.current === "testing" && event.code === keyRef.current) setPressed(false);
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
  }, [mode, stop]);

  const unbind = () => {
    stop();
    if (saveWirelessButtonKey(null)) {
      setKey(null);
      setMessage("");
    } else {
      setMessage(WIRELESS_UNBIND_FAILED);
    }
  };

  const state = key ? WIRELESS_BOUND(wirelessKeyLabel(key)) + (dual ? WIRELESS_LEFT_HAND : "") : WIRELESS_UNBOUND;
  return (
    <section className="vx-panel vx-wireless" aria-label={WIRELESS_TITLE}>
      <div className="vx-panel__head">
        <h4>{WIRELESS_TITLE}</h4>
        <span className={`vx-panel__state${pressed ? " vx-panel__pressed" : ""}`}>{state}</span>
      </div>
      <div className="vx-panel__actions">
        <button
          type="button"
          className="vx-button vx-button--small"
          aria-pressed={mode === "capturing"}
          onClick={() => (mode === "capturing" ? undefined : start("capturing"))}
        >
          {mode === "capturing" ? WIRELESS_WAITING : key ? WIRELESS_RECAPTURE : WIRELESS_CAPTURE}
        </button>
        <button
          type="button"
          className="vx-button vx-button--small"
          disabled={!key}
          aria-pressed={mode === "testing"}
          onClick={() => {
            if (mode === "testing") {
              stop();
              setMessage("");
            } else start("testing");
          }}
        >
          {mode === "testing" ? WIRELESS_TEST_END : WIRELESS_TEST}
        </button>
        {mode === "capturing" && (
          <button
            type="button"
            className="vx-button vx-button--small vx-button--quiet"
            onClick={() => {
              stop();
              setMessage("");
            }}
          >
            {WIRELESS_CANCEL}
          </button>
        )}
        {key && (
          <button type="button" className="vx-button vx-button--small vx-button--quiet" onClick={unbind}>
            {WIRELESS_UNBIND}
          </button>
        )}
      </div>
      {mode === "testing" && <p className="vx-panel__count">{WIRELESS_COUNT(count)}</p>}
      <p className="vx-panel__message" role="status" aria-live="polite">
        {message}
      </p>
    </section>
  );
}

// The pedal settings panel: a collapsible section in which each pedal is bound by pressing
// it, then tested, swapped or reset to the default F19/F20.
import { useEffect, useState, useSyncExternalStore } from "react";
import { INPUT_CAPTURE_EVENT, isDefaultPedalBindings, pedalKeyLabel, type Hand } from "./keys";
import { PedalPanelModel } from "./pedalPanel";
import {
  PEDAL_CANCEL,
  PEDAL_CAPTURE_LABEL,
  PEDAL_PANEL_TITLE,
  PEDAL_PRESS_NOW,
  PEDAL_RESET,
  PEDAL_SIDE_NAMES,
  PEDAL_SUMMARY_LEFT,
  PEDAL_SUMMARY_RIGHT,
  PEDAL_SWAP,
  PEDAL_TEST,
  PEDAL_TEST_END,
  PEDAL_TEST_GROUP,
  PEDAL_TEST_TIMES,
} from "./texts";
import "./rhythm.css";

const SIDES: readonly Hand[] = ["left", "right"];

export function RhythmPedalSettings({ defaultOpen = false }: { defaultOpen?: boolean }) {
  const [model] = useState(() => new PedalPanelModel());
  const state = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  const [open, setOpen] = useState(defaultOpen);
  const active = state.capturing !== null || state.testing;

  useEffect(() => {
    const onCapture = (event: Event) => {
      if ((event as CustomEvent<unknown>).detail !== "pedal") model.stop();
    };
    const onBlur = () => model.blur();
    window.addEventListener(INPUT_CAPTURE_EVENT, onCapture);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener(INPUT_CAPTURE_EVENT, onCapture);
      window.removeEventListener("blur", onBlur);
    };
  }, [model]);

  useEffect(() => {
    if (!active || !open) return undefined;
    const swallow = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (model.keydown(event)) swallow(event);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (model.keyup(event)) swallow(event);
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
  }, [model, active, open]);

  const toggleOpen = () => {
    if (open) model.stop();
    setOpen(!open);
  };

  const { pedals, capturing, testing, counts, pressed, message, isError } = state;
  const anySet = pedals.left !== undefined || pedals.right !== undefined;
  const bothSet = pedals.left !== undefined && pedals.right !== undefined;

  return (
    <section className={`rps${open ? " rps-open" : ""}`}>
      <button type="button" className="rps-head" aria-expanded={open} onClick={toggleOpen}>
        <span className="rps-marker" aria-hidden="true">
          {open ? "−" : "＋"}
        </span>
        <span className="rps-title">{PEDAL_PANEL_TITLE}</span>
        <span className="rps-summary">
          {PEDAL_SUMMARY_LEFT + pedalKeyLabel(pedals.left) + PEDAL_SUMMARY_RIGHT + pedalKeyLabel(pedals.right)}
        </span>
      </button>
      {open && (
        <div className="rps-body">
          <div className="rps-cards">
            {SIDES.map((side) => (
              <button
                key={side}
                type="button"
                className={`rps-card rps-${side}${capturing === side || pressed[side] ? " rps-active" : ""}`}
                aria-label={PEDAL_CAPTURE_LABEL + PEDAL_SIDE_NAMES[side]}
                onClick={() => model.startCapture(side)}
              >
                <span className="rps-card-name">{PEDAL_SIDE_NAMES[side]}</span>
                <span className="rps-card-hint">{capturing === side ? PEDAL_PRESS_NOW : PEDAL_CAPTURE_LABEL}</span>
                <span className="rps-card-key">{pedalKeyLabel(pedals[side])}</span>
              </button>
            ))}
          </div>
          <div className="rps-actions">
            <button type="button" disabled={!anySet} onClick={() => model.toggleTest()}>
              {testing ? PEDAL_TEST_END : PEDAL_TEST}
            </button>
            <button type="button" disabled={!bothSet} onClick={() => model.swap()}>
              {PEDAL_SWAP}
            </button>
            <button type="button" disabled={isDefaultPedalBindings(pedals)} onClick={() => model.restoreDefault()}>
              {PEDAL_RESET}
            </button>
            {capturing !== null && (
              <button type="button" onClick={() => model.cancel()}>
                {PEDAL_CANCEL}
              </button>
            )}
          </div>
          {testing && (
            <div className="rps-tiles" role="group" aria-label={PEDAL_TEST_GROUP}>
              {SIDES.map((side) => (
                <div key={side} className={`rps-tile${pressed[side] ? " rps-pressed" : ""}`}>
                  <span>{PEDAL_SIDE_NAMES[side]}</span>
                  <strong>{counts[side]}</strong>
                  <span>{PEDAL_TEST_TIMES}</span>
                </div>
              ))}
            </div>
          )}
          <p className={`rps-message${isError ? " rps-error" : ""}`} role="status" aria-live="polite">
            {message}
          </p>
        </div>
      )}
    </section>
  );
}

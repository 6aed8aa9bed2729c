// The pause dialog of a beat game: Escape pauses a running run; while paused a modal dialog
// keeps the focus among its three buttons and keeps clicks from the game below.
import { useEffect } from "react";
import { useFocusTrap } from "./focusTrap";
import { LeadInBadge } from "./LeadInBadge";
import {
  PAUSE_CANCEL,
  PAUSE_FINISH,
  PAUSE_HEADING,
  PAUSE_HITS,
  PAUSE_LINE,
  PAUSE_RESUME,
  PAUSE_SIGN,
} from "./texts";
import "./widgets.css";

/** The parts of the beat engine the pause overlay uses. */
export interface PausableEngine {
  paused: boolean;
  pauseReason: string;
  leadIn: number;
  trials: readonly { correct: boolean }[];
  pause: (reason?: string) => void;
  resume: () => void | Promise<void>;
  finishNow: () => void;
}

export interface PauseOverlayProps {
  engine: PausableEngine;
  onCancel: () => void;
  /** False until the run is under way (during the countdown Escape does nothing). */
  active?: boolean;
}

export function PauseOverlay({ engine, onCancel, active = true }: PauseOverlayProps) {
  const { paused, pause } = engine;
  const { dialog, onKeyDown } = useFocusTrap(paused);

  useEffect(() => {
    if (!active || paused) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.repeat) pause();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, paused, pause]);

  if (!paused) return <LeadInBadge leadIn={engine.leadIn} />;

  const hits = engine.trials.filter((t) => t.correct).length;
  return (
    <div className="vx-pause-mask" onClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
      <div
        ref={dialog}
        className="vx-pause"
        role="dialog"
        aria-modal="true"
        aria-labelledby="vx-pause-heading"
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div className="vx-pause__sign" aria-hidden="true">
          {PAUSE_SIGN}
        </div>
        <p className="vx-pause__line">{PAUSE_LINE}</p>
        <h2 id="vx-pause-heading">{PAUSE_HEADING}</h2>
        {engine.pauseReason && <p className="vx-pause__reason">{engine.pauseReason}</p>}
        <p className="vx-pause__hits">
          <span>{PAUSE_HITS}</span> <strong>{hits}</strong>
        </p>
        <div className="vx-pause__actions">
          <button type="button" className="vx-button vx-button--primary" onClick={() => void engine.resume()}>
            {PAUSE_RESUME}
          </button>
          <button type="button" className="vx-button" disabled={engine.trials.length === 0} onClick={engine.finishNow}>
            {PAUSE_FINISH}
          </button>
          <button type="button" className="vx-button vx-button--quiet" onClick={onCancel}>
            {PAUSE_CANCEL}
          </button>
        </div>
      </div>
    </div>
  );
}

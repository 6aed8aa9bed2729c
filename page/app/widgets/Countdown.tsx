// The visual countdown before a beat-hit or beat-vanish run: 3, 2, 1 at 800 ms steps.
import { useEffect, useState } from "react";
import { COUNTDOWN_SUFFIX } from "./texts";
import "./widgets.css";

export const COUNTDOWN_START = 3;
export const COUNTDOWN_STEP_MS = 800;

/** The countdown number: 3 at mount, one less every 800 ms, then 0. */
export function useCountdown(start = COUNTDOWN_START, stepMs = COUNTDOWN_STEP_MS): number {
  const [value, setValue] = useState(start);
  useEffect(() => {
    if (value <= 0) return undefined;
    const timer = setTimeout(() => setValue((v) => Math.max(0, v - 1)), stepMs);
    return () => clearTimeout(timer);
  }, [value, stepMs]);
  return value;
}

export function Countdown({ title, value }: { title: string; value: number }) {
  return (
    <div className="vx-countdown" role="status" aria-live="polite">
      <p className="vx-countdown__title">{title + COUNTDOWN_SUFFIX}</p>
      <p className="vx-countdown__number" key={value}>
        {value}
      </p>
    </div>
  );
}

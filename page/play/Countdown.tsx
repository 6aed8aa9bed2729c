// The visual countdown before a beat-hit or beat-vanish run: 3, 2, 1 at 800 ms steps.
import { useEffect, useState } from "react";
import { COUNTDOWN_SUFFIX } from "./texts";
import "./widgets.css";

export const COUNTDOWN_START = 3;
export const COUNTDOWN_STEP_MS = 800;

/**
 * The countdown number: `start` at mount, one less every `stepMs`, then 0. While `hold` is
 * set (a 3-D stage still warming up) it stays at `start`; from its release every step is timed
 * from that moment, so a late step (a long frame) does not make the later ones late too.
 */
export function useCountdown(start = COUNTDOWN_START, stepMs = COUNTDOWN_STEP_MS, hold = false): number {
  const [value, setValue] = useState(start);
  const counting = !hold || value < start;
  useEffect(() => {
    if (!counting) return undefined;
    const timers = Array.from({ length: start }, (_, i) => setTimeout(() => setValue((v) => Math.min(v, start - i - 1)), (i + 1) * stepMs));
    return () => timers.forEach(clearTimeout);
  }, [counting, start, stepMs]);
  return value;
}

export function Countdown({ title, value, held = false }: { title: string; value: number; held?: boolean }) {
  return (
    <div className="vx-countdown" role="status" aria-live="polite" data-held={held}>
      <p className="vx-countdown__title">{title + COUNTDOWN_SUFFIX}</p>
      <p className="vx-countdown__number" key={value}>
        {value}
      </p>
    </div>
  );
}

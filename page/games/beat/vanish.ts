// The beat-vanish cycle (beats with clicks, then silent beats) and the summary of one
// silent phase.
import { PHASE_FASTER, PHASE_HITS, PHASE_SLOWER, PHASE_STEADY } from "./texts";

export interface VanishCycle {
  sync: number;
  silent: number;
}

export function vanishCycle(startLevel: number): VanishCycle {
  if (startLevel <= 1) return { sync: 8, silent: 4 };
  if (startLevel === 2) return { sync: 8, silent: 8 };
  return { sync: 6, silent: 12 };
}

export function isSilentBeat(index: number, startLevel: number): boolean {
  const { sync, silent } = vanishCycle(startLevel);
  const at = ((index % (sync + silent)) + (sync + silent)) % (sync + silent);
  return at >= sync;
}

/** True for the last (silent) beat of its cycle. */
export function endsCycle(index: number, startLevel: number): boolean {
  const { sync, silent } = vanishCycle(startLevel);
  return index >= 0 && index % (sync + silent) === sync + silent - 1;
}

export function cycleOf(index: number, startLevel: number): number {
  const { sync, silent } = vanishCycle(startLevel);
  return Math.floor(index / (sync + silent));
}

export type Tendency = "faster" | "slower" | "steady";

export interface PhaseSummary {
  hits: number;
  total: number;
  drift: number;
  tendency: Tendency;
  text: string;
  good: boolean;
}

interface PhaseTrial {
  correct: boolean;
  inputSource: string;
  timingErrorMs: number;
}

const mean = (values: number[]) => values.reduce((s, v) => s + v, 0) / values.length;

/** The summary of one cycle's silent trials (in beat order). */
export function phaseSummary(trials: readonly PhaseTrial[]): PhaseSummary {
  const hits = trials.filter((t) => t.correct).length;
  const total = trials.length;
  const tapped = trials.filter((t) => t.inputSource !== "none").map((t) => t.timingErrorMs);
  let drift = 0;
  if (tapped.length >= 2) {
    const half = Math.floor(tapped.length / 2);
    drift = Math.round(mean(tapped.slice(tapped.length - half)) - mean(tapped.slice(0, half)));
  }
  const tendency: Tendency = drift <= -40 ? "faster" : drift >= 40 ? "slower" : "steady";
  const suffix = tendency === "faster" ? PHASE_FASTER : tendency === "slower" ? PHASE_SLOWER : PHASE_STEADY;
  return {
    hits,
    total,
    drift,
    tendency,
    text: PHASE_HITS(hits, total) + suffix,
    good: tendency === "steady" && hits >= Math.ceil(total * 0.7),
  };
}

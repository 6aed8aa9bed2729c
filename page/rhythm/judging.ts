// Timing windows, grades and combo rules of a judged tap.

export type Grade = "perfect" | "early" | "late" | "far" | "miss";

/** Grades that are neither perfect nor a miss end at this error (ms). */
export const EARLY_LATE_LIMIT_MS = 80;
/** Errors above this (ms) are a miss. */
export const FAR_LIMIT_MS = 150;

export function perfectWindowMs(level: number): number {
  if (level <= 1) return 80;
  if (level >= 3) return 30;
  return 50;
}

export function correctWindowMs(level: number): number {
  if (level <= 1) return 150;
  if (level >= 3) return 80;
  return 110;
}

/** Grade of a signed timing error (ms, negative is early). */
export function judgeTiming(error: number, perfectWindow: number): Grade {
  const abs = Math.abs(error);
  if (abs <= perfectWindow) return "perfect";
  if (abs <= EARLY_LATE_LIMIT_MS) return error < 0 ? "early" : "late";
  if (abs <= FAR_LIMIT_MS) return "far";
  return "miss";
}

export function isHit(grade: Grade): boolean {
  return grade !== "miss";
}

export function countsForCombo(grade: Grade, perfectOnly = false): boolean {
  return perfectOnly ? grade === "perfect" : grade !== "miss";
}

export type ComboTier = "rainbow" | "red" | "orange" | "gold" | "yellow" | "plain";

export function comboTier(combo: number): ComboTier {
  if (combo >= 50) return "rainbow";
  if (combo >= 30) return "red";
  if (combo >= 20) return "orange";
  if (combo >= 10) return "gold";
  if (combo >= 5) return "yellow";
  return "plain";
}

export const COMBO_MILESTONES: readonly number[] = [10, 20, 30, 50, 100];

/**
 * The milestone to celebrate when the combo changes from `last` to `combo`: the new value
 * when it rose and is a milestone, else null.
 */
export function reachedMilestone(last: number, combo: number): number | null {
  return combo > last && COMBO_MILESTONES.includes(combo) ? combo : null;
}

/** What a judged tap reports (to `onHit` and as the result of `tap`). */
export interface Hit {
  kind: Grade;
  error: number;
  absError: number;
  index: number;
  combo: number;
  tapAt: number;
  expectedAt: number;
}

// Timing colours shared by the training screens and the assessment report.

export const timingColors = {
  early: "#4aa3ff",
  late: "#ff6b5e",
  onTime: "#ffd66b",
  miss: "#9aa9c2",
} as const;

export type TimingKind = "early" | "late" | "onTime";

/** Early below 0, late above 0, on time at exactly 0. */
export function timingKind(errorMs: number): TimingKind {
  if (errorMs < 0) return "early";
  if (errorMs > 0) return "late";
  return "onTime";
}

// The timing profile of an assessment as the report classifies it: the timing type, the age
// band and the figures the training prescription is built from.

export type TimingType = "steady" | "rush" | "drag" | "unsteady" | "lost";
export type AgeBand = "child" | "teen" | "adult" | "senior";

export const TIMING_TYPES: readonly TimingType[] = ["steady", "rush", "drag", "unsteady", "lost"];
export const AGE_BANDS: readonly AgeBand[] = ["child", "teen", "adult", "senior"];

export interface LifeGroup {
  title: string;
  items: string[];
}

export interface AssessmentProfile {
  type: TimingType;
  name: string;
  headline: string;
  /** The median timing error, rounded (negative: early). */
  meanMs: number;
  sdMs: number;
  /** Missed beats in whole per cent. */
  missRate: number;
  /** The counted timing errors. */
  errorsMs: number[];
  band: AgeBand;
  bandLabel: string;
  life: LifeGroup[];
}

export const isTimingType = (value: unknown): value is TimingType =>
  typeof value === "string" && (TIMING_TYPES as readonly string[]).includes(value);
export const isAgeBand = (value: unknown): value is AgeBand =>
  typeof value === "string" && (AGE_BANDS as readonly string[]).includes(value);

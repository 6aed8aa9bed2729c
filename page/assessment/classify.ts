// Sorting an assessment into a timing type: the type and age-band tables and `classifyAssessment`.
import { BEHAVIOURS } from "./behaviours";
import type { AgeBand, AssessmentProfile, TimingType } from "./profile";
import type { AssessmentTrial } from "./scoring";

export interface TimingTypeInfo {
  name: string;
  headline: string;
  colour: string;
}

export const TIMING_TYPE_INFO: Readonly<Record<TimingType, TimingTypeInfo>> = {
  steady: { name: "稳准型", headline: "大脑对「下一拍」的预测又准又稳", colour: "#7ff0bd" },
  rush: { name: "抢拍型", headline: "总是等不及那一拍，提前出手", colour: "#4aa3ff" },
  drag: { name: "慢半拍型", headline: "习惯听到了再拍，而不是预判着拍", colour: "#ff6b5e" },
  unsteady: { name: "忽快忽慢型", headline: "时早时晚，小脑的计时还不够稳", colour: "#ffe08a" },
  lost: { name: "跟拍困难", headline: "很多拍没跟上，节拍感还没建立", colour: "#ffb19f" },
};

export interface AgeBandInfo {
  label: string;
  /** The largest standard deviation (ms) that still counts as steady. */
  variabilityLimitMs: number;
}

export const AGE_BAND_INFO: Readonly<Record<AgeBand, AgeBandInfo>> = {
  child: { label: "小学阶段", variabilityLimitMs: 80 },
  teen: { label: "中学阶段", variabilityLimitMs: 65 },
  adult: { label: "成年人", variabilityLimitMs: 55 },
  senior: { label: "长者", variabilityLimitMs: 70 },
};

export const WARM_UP_BEATS = 4;
export const LOST_MISS_RATE = 0.25;
export const RUSH_BELOW_MS = -90;
export const DRAG_ABOVE_MS = 45;

export function ageBand(age: number | null): AgeBand {
  if (age === null) return "adult";
  if (age < 12) return "child";
  if (age < 18) return "teen";
  if (age < 60) return "adult";
  return "senior";
}

/** Year, month and day of an instant on the computer's own calendar, which the report's times are shown in. */
function calendarDate(when: Date): [number, number, number] {
  return [when.getFullYear(), when.getMonth() + 1, when.getDate()];
}

/** Age in whole years at `at` from a "YYYY-MM-DD" birth date; null when unknown or outside 0..129. */
export function ageAt(birthDate: unknown, at: string): number | null {
  if (typeof birthDate !== "string") return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(birthDate);
  const when = new Date(at);
  if (!match || !Number.isFinite(when.getTime())) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const [nowYear, nowMonth, nowDay] = calendarDate(when);
  let age = nowYear - year;
  if (nowMonth < month || (nowMonth === month && nowDay < day)) age -= 1;
  return age >= 0 && age <= 129 ? age : null;
}

function median(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? (sorted[mid] as number) : ((sorted[mid - 1] as number) + (sorted[mid] as number)) / 2;
}

function standardDeviation(values: readonly number[]): number {
  if (values.length < 2) return 0;
  const mean = values.reduce((sum, v) => sum + v, 0) / values.length;
  const squares = values.reduce((sum, v) => sum + (v - mean) ** 2, 0);
  return Math.sqrt(squares / (values.length - 1));
}

/** The timing errors that count: past the warm-up beats, matched taps only. */
export function countedErrors(trials: readonly AssessmentTrial[]): { errors: number[]; warmUpBeats: number } {
  const warmUp = [...new Set(trials.map((t) => t.expectedAtMs))].sort((a, b) => a - b).slice(0, WARM_UP_BEATS);
  const warm = new Set(warmUp);
  const errors = trials
    .filter((t) => !warm.has(t.expectedAtMs))
    .filter((t) => t.inputSource !== "none" && t.extraTap !== true && Number.isFinite(t.timingErrorMs))
    .map((t) => t.timingErrorMs);
  return { errors, warmUpBeats: warmUp.length };
}

export function classifyAssessment(
  trials: readonly AssessmentTrial[],
  settledTargets: number,
  age: number | null,
): AssessmentProfile {
  const band = ageBand(age);
  const bandInfo = AGE_BAND_INFO[band];
  const { errors, warmUpBeats } = countedErrors(trials);
  const remaining = Math.max(1, settledTargets - warmUpBeats);
  const mid = median(errors);
  const sd = standardDeviation(errors);
  const missRate = settledTargets > 0 ? Math.max(0, 1 - errors.length / remaining) : 1;
  let type: TimingType;
  if (missRate > LOST_MISS_RATE) type = "lost";
  else if (sd > bandInfo.variabilityLimitMs) type = "unsteady";
  else if (mid < RUSH_BELOW_MS) type = "rush";
  else if (mid > DRAG_ABOVE_MS) type = "drag";
  else type = "steady";
  const info = TIMING_TYPE_INFO[type];
  return {
    type,
    name: info.name,
    headline: info.headline,
    meanMs: Math.round(mid),
    sdMs: Math.round(sd),
    missRate: Math.round(missRate * 100),
    errorsMs: errors,
    band,
    bandLabel: bandInfo.label,
    life: BEHAVIOURS[type][band].map((group) => ({ title: group.title, items: [...group.items] })),
  };
}

/** How many phrases of a group the screen shows: 6 for a child, 5 otherwise (the PDF shows all). */
export const screenPhraseCount = (band: AgeBand): number => (band === "child" ? 6 : 5);

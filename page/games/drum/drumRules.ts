// The drum game's rules: feedback texts, score, stage names, the sticks and the hit sound.
import type { Hit } from "../../rhythm/judging";
import { EARLY_LATE_LIMIT_MS, FAR_LIMIT_MS } from "../../rhythm/judging";
import { signedMs } from "../engine/feedback";
import type { GlideTone } from "../engine/effectsAudio";
import {
  DRUM_COMBO,
  DRUM_EARLY,
  DRUM_FAR_EARLY,
  DRUM_FAR_LATE,
  DRUM_LATE,
  DRUM_OFF,
  DRUM_PERFECT,
  DRUM_STAGE_NAMES,
} from "./texts";

export const DRUM_HIT_MS = 1050;
export const DRUM_MISSED_MS = 850;

export function drumHitText(hit: Pick<Hit, "kind" | "error" | "combo">): string {
  const suffix = hit.combo >= 2 ? DRUM_COMBO(hit.combo) : "";
  const abs = Math.abs(hit.error);
  if (hit.kind === "perfect") return DRUM_PERFECT(signedMs(hit.error)) + suffix;
  const far = hit.kind === "far";
  if (hit.error < 0) return DRUM_OFF(far ? DRUM_FAR_EARLY : DRUM_EARLY, abs) + suffix;
  return DRUM_OFF(far ? DRUM_FAR_LATE : DRUM_LATE, abs) + suffix;
}

/** Points of one trial's error. */
export function trialPoints(error: number, perfectWindow: number): number {
  const abs = Math.abs(error);
  if (abs <= perfectWindow) return 100;
  if (abs <= EARLY_LATE_LIMIT_MS) return 70;
  if (abs <= FAR_LIMIT_MS) return 40;
  return 0;
}

export function drumScore(trials: readonly { timingErrorMs: number }[], perfectWindow: number): number {
  let sum = 0;
  for (const trial of trials) sum += trialPoints(trial.timingErrorMs, perfectWindow);
  return sum;
}

/** The 8-beat section index (0, 1, 2) that names the stage and colours the lights. */
export function sectionIndex(beat: number): number {
  return Math.floor(Math.max(0, beat - 1) / 8) % 3;
}

export function stageName(beat: number): string {
  return DRUM_STAGE_NAMES[sectionIndex(beat)]!;
}

/** The lit mark (0-3) of the four-beat phrase. */
export function phraseMark(beat: number): number {
  return (((beat - 1) % 4) + 4) % 4;
}

export const STRIKE_MS = 420;
export const STRIKE_DECAY_MS = 115;

/** The strike's strength d: e^(−t/115 ms) for 420 ms after the strike, then 0. */
export function strikeDecay(msSinceStrike: number): number {
  if (!(msSinceStrike >= 0) || msSinceStrike > STRIKE_MS) return 0;
  return Math.exp(-msSinceStrike / STRIKE_DECAY_MS);
}

/** The side of a strike: odd strikes (1st, 3rd, …) right, even ones left. */
export function strikeSide(strike: number): "left" | "right" {
  return strike % 2 === 1 ? "right" : "left";
}

/** Height of a stick's tip over the head. */
export function stickHeight(phase: number, striking: boolean, msSinceStrike: number): number {
  if (striking && msSinceStrike >= 0 && msSinceStrike <= STRIKE_MS) {
    return 0.025 + (1 - strikeDecay(msSinceStrike)) * 0.8;
  }
  return 0.3 + 0.62 * Math.sin(Math.PI * phase) ** 2;
}

/** The incoming ring k: distance back, height and whether it shows. */
export function incomingRing(k: number, phase: number): { back: number; up: number; visible: boolean } {
  const t = k - phase;
  return { back: 1.02 * t, up: 0.2 * t, visible: t >= 0 };
}

/** The drum's hit sound: one falling sine (the effects volume scales its peak). */
export function drumHitTone(kind: Hit["kind"]): GlideTone {
  const perfect = kind === "perfect";
  return { type: "sine", from: perfect ? 118 : 96, to: 42, peak: perfect ? 0.52 : 0.34, length: 0.32, glide: 0.28, attack: 0.008 };
}

// The feedback texts of a judged tap in the beat-hit and beat-vanish games.
import type { Hit } from "../../rhythm/judging";
import type { FeedbackTone } from "../../play/HitFeedback";
import { signedMs } from "../../play/hitFeedback";
import {
  HIT_COMBO,
  HIT_EARLY,
  HIT_FAR,
  HIT_FAR_EARLY,
  HIT_FAR_LATE,
  HIT_LATE,
  HIT_MISS,
  HIT_PERFECT,
  VANISH_PERFECT,
} from "./texts";

export interface Feedback {
  text: string;
  tone: FeedbackTone;
}

export const HIT_FEEDBACK_MS = 1000;
export const MISSED_FEEDBACK_MS = 900;
export const EXTRA_FEEDBACK_MS = 700;
export const VANISH_FEEDBACK_MS = 800;
export const PHASE_FEEDBACK_MS = 2600;

export function beatHitFeedback(hit: Pick<Hit, "kind" | "error" | "combo">): Feedback {
  const abs = Math.abs(hit.error);
  switch (hit.kind) {
    case "perfect": {
      return { text: HIT_PERFECT(signedMs(hit.error)) + (hit.combo >= 2 ? HIT_COMBO(hit.combo) : ""), tone: "perfect" };
    }
    case "early":
      return { text: HIT_EARLY(abs), tone: "early" };
    case "late":
      return { text: HIT_LATE(abs), tone: "late" };
    case "far":
      return { text: HIT_FAR(hit.error < 0 ? HIT_FAR_EARLY : HIT_FAR_LATE, abs), tone: "far" };
    default:
      return { text: HIT_MISS, tone: "miss" };
  }
}

export function beatVanishFeedback(hit: Pick<Hit, "kind" | "error">): Feedback {
  const abs = Math.abs(hit.error);
  if (hit.kind === "perfect") return { text: VANISH_PERFECT, tone: "perfect" };
  if (hit.kind === "early") return { text: HIT_EARLY(abs), tone: "early" };
  if (hit.kind === "late") return { text: HIT_LATE(abs), tone: "late" };
  return { text: hit.error < 0 ? HIT_FAR_EARLY : HIT_FAR_LATE, tone: hit.kind === "far" ? "far" : "miss" };
}

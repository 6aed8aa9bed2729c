// Feedback texts of the fruit game.
import type { Hit } from "../../rhythm/judging";
import { signedMs } from "../engine/feedback";
import { FRUIT_COMBO, FRUIT_EARLY, FRUIT_LATE, FRUIT_PERFECT } from "./texts";

export const FRUIT_HIT_MS = 1100;
export const FRUIT_MISSED_MS = 900;

export function fruitHitText(hit: Pick<Hit, "kind" | "error" | "combo">): string {
  const suffix = hit.kind !== "miss" && hit.combo >= 2 ? FRUIT_COMBO(hit.combo) : "";
  const abs = Math.abs(hit.error);
  if (hit.kind === "perfect") return FRUIT_PERFECT(signedMs(hit.error)) + suffix;
  if (hit.error < 0) return FRUIT_EARLY(abs) + suffix;
  return FRUIT_LATE(abs) + suffix;
}

// The feedback line of a judged shot, and the shot event the stage turns into a ball.
import type { Hit } from "../../rhythm/judging";
import { signedMs } from "../../play/hitFeedback";
import { basketballFinish, isCenterStrike } from "./physics/shotPlanning";
import type { ShotEvent, Sport } from "./stage/types";
import {
  BASKETBALL_EARLY,
  BASKETBALL_LATE,
  COMBO_MARK,
  FINISH_WORD,
  MS,
  SEPARATOR,
  SOCCER_CENTRE,
  SOCCER_EARLY,
  SOCCER_IN,
  SOCCER_LATE,
} from "./texts";

/** The screen keeps this many shot events (the stage never respawns dropped ones). */
export const MAX_SHOT_EVENTS = 16;
export const HIT_CLEAR_MS = 1300;
export const MISSED_CLEAR_MS = 900;
export const EXTRA_CLEAR_MS = 700;

function tail(hit: Hit): string {
  const combo = hit.combo >= 2 ? `${SEPARATOR}${COMBO_MARK}${hit.combo}` : "";
  return `${SEPARATOR}${signedMs(hit.error)}${MS}${combo}`;
}

export function sportsFeedbackText(sport: Sport, hit: Hit, perfectWindow: number, correctWindow: number): string {
  const abs = Math.abs(Math.round(hit.error));
  if (sport === "basketball") {
    const finish = basketballFinish(hit.error, correctWindow);
    if (finish) return FINISH_WORD[finish] + tail(hit);
    return (hit.error < 0 ? BASKETBALL_EARLY : BASKETBALL_LATE) + abs + MS;
  }
  if (Math.abs(hit.error) <= correctWindow) return (isCenterStrike(hit.error, perfectWindow) ? SOCCER_CENTRE : SOCCER_IN) + tail(hit);
  return (hit.error < 0 ? SOCCER_EARLY : SOCCER_LATE) + abs + MS;
}

let fallbackId = 0;
function newId(): string {
  const uuid = globalThis.crypto?.randomUUID;
  if (typeof uuid === "function") return uuid.call(globalThis.crypto);
  fallbackId += 1;
  return `shot-${Date.now()}-${fallbackId}`;
}

export function shotEventOf(hit: Hit, perfectWindow: number, correctWindow: number, intervalMs: number): ShotEvent {
  return {
    id: newId(),
    kind: hit.kind,
    error: hit.error,
    absError: hit.absError,
    perfectWindow,
    intervalMs,
    correctWindow,
  };
}

/** The list with `event` appended, keeping the last 16. */
export function appendShot(events: readonly ShotEvent[], event: ShotEvent): ShotEvent[] {
  const next = [...events, event];
  return next.length > MAX_SHOT_EVENTS ? next.slice(next.length - MAX_SHOT_EVENTS) : next;
}

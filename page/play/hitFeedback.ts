// Writing a signed timing error into a feedback text, and reading a feedback text: its signed
// timing error, its title, and the meter position.
import { PERFECT_TITLE } from "./texts";

/** A signed whole number of milliseconds: "+12", "-7", "0". */
export function signedMs(error: number): string {
  const e = Math.round(error);
  if (e > 0) return `+${e}`;
  return e === 0 ? "0" : String(e);
}

const SIGNED_MS = /([+\-−])\s*(\d+(?:\.\d+)?)\s*ms/;
const UNSIGNED_MS = /(\d+(?:\.\d+)?)\s*ms/;
const EARLY_WORDS = ["早", "提前", "不足", "左侧"];

/** The signed error (ms) a feedback text carries, or null when it names none. */
export function feedbackError(text: string): number | null {
  const signed = SIGNED_MS.exec(text);
  if (signed) {
    const value = Number(signed[2]);
    return signed[1] === "+" ? value : -value;
  }
  const unsigned = UNSIGNED_MS.exec(text);
  if (!unsigned) return null;
  const value = Number(unsigned[1]);
  return EARLY_WORDS.some((word) => text.includes(word)) ? -value : value;
}

/** The part before the first " · ", without its number-and-ms groups; "PERFECT" reads "完美". */
export function feedbackTitle(text: string): string {
  const head = text.split(" · ")[0] ?? "";
  const stripped = head.replace(/\s*[+\-−]?\s*\d+(?:\.\d+)?\s*ms/g, "").trim();
  return stripped === "PERFECT" ? PERFECT_TITLE : stripped;
}

/** The numbers of the title part and everything after the first " · ", as a second line. */
export function feedbackDetail(text: string): string {
  const cut = text.indexOf(" · ");
  const head = cut < 0 ? text : text.slice(0, cut);
  const tail = cut < 0 ? "" : text.slice(cut + 3);
  const numbers = (head.match(/[+\-−]?\s*\d+(?:\.\d+)?\s*ms/g) ?? []).map((part) => part.trim());
  return [...numbers, tail].filter((part) => part !== "").join(" · ");
}

/** Position (per cent) of the early/late meter's marker for a signed error. */
export function meterPosition(errorMs: number): number {
  const ratio = Math.min(1, Math.max(-1, errorMs / 150));
  return 50 + ratio * 46;
}

// Names of people (training subjects, accounts): how long one may be, what is kept of what
// was typed, and how a name is shown. A name stored before the limit (or written by another
// program) may be of any length: wherever it is shown it is cut to the limit.

/** The most characters a name may have. */
export const NAME_MAX_LENGTH = 20;

export const NAME_TEXTS = {
  tooLong: `姓名不能超过 ${NAME_MAX_LENGTH} 个字`,
  /** Ends a name cut for showing. */
  cut: "…",
};

// Control characters (line breaks, tabs, escapes) and the line and paragraph separators.
const CONTROL = /[\p{Cc}\u2028\u2029]/gu;

/** A typed or stored name without control characters and without white space around it. */
export function cleanName(name: unknown): string {
  return String(name ?? "")
    .replace(CONTROL, "")
    .trim();
}

/** Whether a (cleaned) name has more than NAME_MAX_LENGTH characters. */
export function nameTooLong(name: string): boolean {
  return Array.from(cleanName(name)).length > NAME_MAX_LENGTH;
}

/** A name as it is shown: cleaned, and cut to NAME_MAX_LENGTH characters and "…" when longer. */
export function shortName(name: unknown): string {
  const chars = Array.from(cleanName(name));
  return chars.length > NAME_MAX_LENGTH ? chars.slice(0, NAME_MAX_LENGTH).join("") + NAME_TEXTS.cut : chars.join("");
}

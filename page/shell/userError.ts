// What a screen shows of a failure: the failure's own text when it is written for the user (the
// shell and the page word their failures in Chinese), else a sentence of the screen's own; a
// library's or the system's wording goes to the console, never onto the screen.

/** Whether a failure's text is written for the user, not by a library or the system. */
export function isUserText(text: string): boolean {
  return /[\u3400-\u9fff]/.test(text);
}

/** The text of `failure` to show, or `fallback` (the failure then goes to the console). */
export function userErrorText(failure: unknown, fallback: string): string {
  const raw = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  if (raw && isUserText(raw)) return raw;
  console.warn("failure shown as its screen's own text:", failure);
  return fallback;
}

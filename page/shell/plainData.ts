// Small rules about plain data that every data module shares: the plain-object
// test, JSON parsing that never throws, and the newest-first order of dated items.

/** True for an object that is neither null nor a list. */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Parses JSON text: null for no text, undefined for unreadable text. */
export function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/**
 * Orders items by an ISO 8601 time field, newest first. Times are compared as
 * texts; a missing time counts as the empty text and so sorts last.
 */
export function newestFirst<F extends string>(field: F): (a: { [K in F]?: string }, b: { [K in F]?: string }) => number {
  return (a, b) => {
    const x = a[field] ?? "";
    const y = b[field] ?? "";
    return x < y ? 1 : x > y ? -1 : 0;
  };
}

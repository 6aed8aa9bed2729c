// Local-storage access that never throws: every page setting of the rhythm layer reads
// and writes through these, so a missing, full or forbidden storage falls back quietly.

export type StoredRead = { ok: true; value: string | null } | { ok: false };

function storage(): Storage {
  const found = (globalThis as { localStorage?: Storage }).localStorage;
  if (!found) throw new Error("no local storage");
  return found;
}

export function readStorage(key: string): StoredRead {
  try {
    return { ok: true, value: storage().getItem(key) };
  } catch {
    return { ok: false };
  }
}

/** The stored text, or null when nothing is stored or the storage cannot be read. */
export function readStorageText(key: string): string | null {
  const read = readStorage(key);
  return read.ok ? read.value : null;
}

export function writeStorage(key: string, value: string): boolean {
  try {
    storage().setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStorage(key: string): boolean {
  try {
    storage().removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** Parses JSON text; unreadable text gives undefined. */
export function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

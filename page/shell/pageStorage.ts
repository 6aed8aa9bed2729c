// The page's local storage, behind calls that never throw: a read answers whether it
// could read, a write or removal answers whether it took effect. A page without
// usable storage (missing, forbidden or full) gets failures here, never exceptions.

export type StoredRead = { ok: true; value: string | null } | { ok: false };

function storage(): Storage {
  const found = (globalThis as { localStorage?: Storage }).localStorage;
  if (!found) throw new Error("no local storage");
  return found;
}

/** The stored text (null when nothing is stored), or `ok: false` when the storage cannot be read. */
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

/** Stores `value` under `key`; false when the write failed. */
export function writeStorage(key: string, value: string): boolean {
  try {
    storage().setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** Removes `key`; false when the removal failed. */
export function removeStorage(key: string): boolean {
  try {
    storage().removeItem(key);
    return true;
  } catch {
    return false;
  }
}

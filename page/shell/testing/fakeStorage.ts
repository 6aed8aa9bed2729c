// An in-memory Web Storage with injectable failures, standing in for the page's
// local storage in tests.

export class FakeStorage implements Storage {
  readonly data = new Map<string, string>();
  /** Keys whose reads throw. */
  readonly unreadableKeys = new Set<string>();
  /** Every read throws when set. */
  failAllReads = false;
  /** Writes of these keys throw (a full quota, as the browser reports it). */
  readonly failingWriteKeys = new Set<string>();
  /** Every write throws when set. */
  failAllWrites = false;
  /** Writes whose value is longer than this throw. */
  quota = Number.POSITIVE_INFINITY;

  get length(): number {
    return this.data.size;
  }

  key(index: number): string | null {
    return [...this.data.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    if (this.failAllReads || this.unreadableKeys.has(key)) throw new Error("storage read failed");
    return this.data.has(key) ? this.data.get(key)! : null;
  }

  setItem(key: string, value: string): void {
    if (this.failAllWrites || this.failingWriteKeys.has(key) || value.length > this.quota) {
      throw new Error("QuotaExceededError");
    }
    this.data.set(key, String(value));
  }

  removeItem(key: string): void {
    if (this.failAllWrites) throw new Error("storage write failed");
    this.data.delete(key);
  }

  clear(): void {
    this.data.clear();
  }

  [name: string]: unknown;
}

/** Installs `storage` as the page's local storage; returns it. */
export function installFakeStorage(storage: FakeStorage = new FakeStorage()): FakeStorage {
  Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true, writable: true });
  return storage;
}

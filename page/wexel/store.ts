// The store plug-in: JSON key-value files in the application data directory.
import { invoke } from "./core";

export interface StoreOptions {
  /** true saves after every change, a number debounces the save by that many ms. */
  autoSave?: boolean | number;
  /** Values the store starts with when its file does not exist yet. */
  defaults?: Record<string, unknown>;
}

/** Changes that `Store.commit` makes at once, in this order, and saves in one write. */
export interface StoreCommit {
  /** Each [from, to]: the value under `from` (as the store held it before) copied to `to`. */
  copy?: Array<[string, string]>;
  set?: Record<string, unknown>;
  delete?: string[];
  /** Each value put first into the list `list` of the object under `key`. */
  prepend?: Array<{ key: string; list: string; value: unknown }>;
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

function wellFormedText(text: string): string {
  const s = text as string & { isWellFormed?: () => boolean; toWellFormed?: () => string };
  if (s.isWellFormed && s.toWellFormed) return s.isWellFormed() ? text : s.toWellFormed();
  return text.replace(LONE_SURROGATE, "\uFFFD");
}

/**
 * `value` as the shell takes it: every text (keys too) with each lone UTF-16 surrogate
 * replaced by U+FFFD, which the shell would refuse along with the whole value. Parts that
 * need no change are the same objects; a value that needs none comes back as it was.
 */
export function sendable<T>(value: T): T {
  if (typeof value === "string") return wellFormedText(value) as T;
  if (value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) {
    let out: unknown[] | undefined;
    for (let i = 0; i < value.length; i += 1) {
      const item = sendable(value[i] as unknown);
      if (item !== value[i] && !out) out = value.slice(0, i);
      if (out) out.push(item);
    }
    return (out ?? value) as T;
  }
  if (Object.getPrototypeOf(value) !== Object.prototype && Object.getPrototypeOf(value) !== null) return value;
  let out: Record<string, unknown> | undefined;
  const entries = Object.entries(value as Record<string, unknown>);
  for (let i = 0; i < entries.length; i += 1) {
    const [key, item] = entries[i]!;
    const fixedKey = wellFormedText(key);
    const fixed = sendable(item);
    if ((fixed !== item || fixedKey !== key) && !out) out = Object.fromEntries(entries.slice(0, i));
    if (out) out[fixedKey] = fixed;
  }
  return (out ?? value) as T;
}

/** One open store file, addressed by the resource id the plug-in handed out. */
export class Store {
  constructor(readonly rid: number) {}

  async set(key: string, value: unknown): Promise<void> {
    await invoke<null>("plugin:store|set", { rid: this.rid, key, value: sendable(value) });
  }

  /**
   * Makes several changes at once and saves them in one write of the file; resolves once it
   * is on disk. Values copied inside the store never travel through the bridge.
   */
  async commit(changes: StoreCommit): Promise<void> {
    await invoke<null>("plugin:store|commit", {
      rid: this.rid,
      ...(changes.copy ? { copy: changes.copy } : {}),
      ...(changes.set ? { set: sendable(changes.set) } : {}),
      ...(changes.delete ? { delete: changes.delete } : {}),
      ...(changes.prepend ? { prepend: changes.prepend.map((p) => ({ ...p, value: sendable(p.value) })) } : {}),
    });
  }

  /** The value under `key`, or undefined when the key is absent. */
  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T, boolean]>("plugin:store|get", { rid: this.rid, key });
    return exists ? value : undefined;
  }

  has(key: string): Promise<boolean> {
    return invoke<boolean>("plugin:store|has", { rid: this.rid, key });
  }

  delete(key: string): Promise<boolean> {
    return invoke<boolean>("plugin:store|delete", { rid: this.rid, key });
  }

  keys(): Promise<string[]> {
    return invoke<string[]>("plugin:store|keys", { rid: this.rid });
  }

  values<T>(): Promise<T[]> {
    return invoke<T[]>("plugin:store|values", { rid: this.rid });
  }

  entries<T>(): Promise<Array<[string, T]>> {
    return invoke<Array<[string, T]>>("plugin:store|entries", { rid: this.rid });
  }

  length(): Promise<number> {
    return invoke<number>("plugin:store|length", { rid: this.rid });
  }

  async clear(): Promise<void> {
    await invoke<null>("plugin:store|clear", { rid: this.rid });
  }

  async reset(): Promise<void> {
    await invoke<null>("plugin:store|reset", { rid: this.rid });
  }

  async reload(): Promise<void> {
    await invoke<null>("plugin:store|reload", { rid: this.rid });
  }

  async save(): Promise<void> {
    await invoke<null>("plugin:store|save", { rid: this.rid });
  }

  /** Releases the resource; the file stays as last saved. */
  async close(): Promise<void> {
    await invoke<null>("plugin:resources|close", { rid: this.rid });
  }
}

/** Opens (or returns the already open) store file at `path`, relative to the data directory. */
export async function load(path: string, options: StoreOptions = {}): Promise<Store> {
  const rid = await invoke<number>("plugin:store|load", { path, options });
  return new Store(rid);
}

/**
 * Gives the store file at `path`, which cannot be read, a new name beside it (kept as it
 * is) and answers that name; the next load of `path` starts an empty store. `unusable`: the
 * file reads as a store, but the caller cannot use what it holds; it is set aside all the same.
 */
export function setAside(path: string, options: { unusable?: boolean } = {}): Promise<string> {
  return invoke<string>("plugin:store|set_aside", { path, ...(options.unusable ? { unusable: true } : {}) });
}

/**
 * The names of the files beside the store file at `path` that its saves went to when another
 * program had replaced or changed it, oldest first.
 */
export function keptFiles(path: string): Promise<string[]> {
  return invoke<string[]>("plugin:store|kept", { path });
}

/** The store already open at `path`, or null. */
export async function getStore(path: string): Promise<Store | null> {
  const rid = await invoke<number | null>("plugin:store|get_store", { path });
  return rid === null || rid === undefined ? null : new Store(rid);
}

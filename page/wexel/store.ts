// The store plug-in: JSON key-value files in the application data directory.
import { invoke } from "./core";

export interface StoreOptions {
  /** true saves after every change, a number debounces the save by that many ms. */
  autoSave?: boolean | number;
  /** Values the store starts with when its file does not exist yet. */
  defaults?: Record<string, unknown>;
}

/** One open store file, addressed by the resource id the plug-in handed out. */
export class Store {
  constructor(readonly rid: number) {}

  async set(key: string, value: unknown): Promise<void> {
    await invoke<null>("plugin:store|set", { rid: this.rid, key, value });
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

/** The store already open at `path`, or null. */
export async function getStore(path: string): Promise<Store | null> {
  const rid = await invoke<number | null>("plugin:store|get_store", { path });
  return rid === null || rid === undefined ? null : new Store(rid);
}

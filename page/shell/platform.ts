// What every page module shares: whether the page runs inside the desktop shell,
// storage-issue notices, and local storage that never throws at the caller.
export { isInsideShell } from "../wexel/core";

export const STORAGE_ISSUE_EVENT = "lumora-storage-issue";

export interface StorageIssue {
  id: string;
  message: string;
  occurredAt: string;
}

function pageWindow(): EventTarget | undefined {
  const w = (globalThis as { window?: unknown }).window;
  return w && typeof (w as EventTarget).dispatchEvent === "function" ? (w as EventTarget) : undefined;
}

/** Builds a storage-issue notice, announces it as a window event and returns it. */
export function reportStorageIssue(message: string): StorageIssue {
  const issue: StorageIssue = { id: crypto.randomUUID(), message, occurredAt: new Date().toISOString() };
  pageWindow()?.dispatchEvent(new CustomEvent<StorageIssue>(STORAGE_ISSUE_EVENT, { detail: issue }));
  return issue;
}

/** Calls `listener` with every storage-issue notice; returns the unsubscribe function. */
export function subscribeStorageIssues(listener: (issue: StorageIssue) => void): () => void {
  const target = pageWindow();
  if (!target) return () => {};
  const handler = (event: Event) => listener((event as CustomEvent<StorageIssue>).detail);
  target.addEventListener(STORAGE_ISSUE_EVENT, handler);
  return () => target.removeEventListener(STORAGE_ISSUE_EVENT, handler);
}

function pageStorage(): Storage | undefined {
  try {
    return (globalThis as { localStorage?: Storage }).localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** Reads a local-storage entry; null when absent. Throws when the storage cannot be read. */
export function readLocal(key: string): string | null {
  const storage = pageStorage();
  if (!storage) return null;
  return storage.getItem(key);
}

/** Reads a local-storage entry; null when absent or unreadable. */
export function readLocalSafe(key: string): string | null {
  try {
    return readLocal(key);
  } catch {
    return null;
  }
}

/** Writes a local-storage entry. Throws when the write fails (or there is no storage). */
export function writeLocal(key: string, value: string): void {
  const storage = pageStorage();
  if (!storage) throw new Error("local storage unavailable");
  storage.setItem(key, value);
}

/** Removes a local-storage entry. Throws when the removal fails. */
export function removeLocal(key: string): void {
  pageStorage()?.removeItem(key);
}

/** A promise chain that runs the tasks given to it one at a time, in order. */
export class TaskQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task, task);
    this.tail = result.catch(() => undefined);
    return result;
  }
}

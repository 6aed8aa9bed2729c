// What every page module shares: whether the page runs inside the desktop shell,
// storage-issue notices and a queue that runs tasks one at a time. Local storage
// is reached through pageStorage (the two short names below are kept for callers).
import { writeStorage } from "./pageStorage";

export { isInsideShell, pageRestartReason } from "../wexel/core";

export const STORAGE_ISSUE_EVENT = "lumora-storage-issue";

/** A way out that a notice offers the user: "setAsideDataFile" sets the unreadable data file aside. */
export type StorageWayOut = "setAsideDataFile";

export interface StorageIssue {
  id: string;
  message: string;
  occurredAt: string;
  wayOut?: StorageWayOut;
}

function pageWindow(): EventTarget | undefined {
  const w = (globalThis as { window?: unknown }).window;
  return w && typeof (w as EventTarget).dispatchEvent === "function" ? (w as EventTarget) : undefined;
}

/** Builds a storage-issue notice, announces it as a window event and returns it. */
export function reportStorageIssue(message: string, wayOut?: StorageWayOut): StorageIssue {
  const issue: StorageIssue = { id: crypto.randomUUID(), message, occurredAt: new Date().toISOString() };
  if (wayOut) issue.wayOut = wayOut;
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

/** The stored text, or null when nothing is stored or the storage cannot be read. */
export { readStorageText as readLocalSafe } from "./pageStorage";

/** Writes a local-storage entry; throws when the write fails (for callers that catch). */
export function writeLocal(key: string, value: string): void {
  if (!writeStorage(key, value)) throw new Error("local storage write failed");
}

/** Writes a local-storage entry; false when the write fails. */
export function writeQuietly(key: string, value: string): boolean {
  try {
    writeLocal(key, value);
    return true;
  } catch {
    return false;
  }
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

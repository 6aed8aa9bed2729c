// Store files of the shell's store plug-in, opened once per page load (per bridge)
// with automatic saving on and no defaults.
import { load, type Store } from "../wexel/store";

const openedByBridge = new WeakMap<object, Map<string, Promise<Store>>>();

function bridge(): object {
  return (window as { __WEXEL_INTERNALS__?: object }).__WEXEL_INTERNALS__ ?? openedByBridge;
}

/** The open store file at `path`; a failed open is tried again on the next call. */
export function openStoreFile(path: string): Promise<Store> {
  const key = bridge();
  let opened = openedByBridge.get(key);
  if (!opened) {
    opened = new Map();
    openedByBridge.set(key, opened);
  }
  const known = opened.get(path);
  if (known) return known;
  const pending = load(path, { autoSave: true });
  opened.set(path, pending);
  pending.catch(() => {
    if (opened!.get(path) === pending) opened!.delete(path);
  });
  return pending;
}

/** Closes the store file at `path`, when it is open; the next open loads it afresh. */
export async function closeStoreFile(path: string): Promise<void> {
  const opened = openedByBridge.get(bridge());
  const known = opened?.get(path);
  if (!known) return;
  opened!.delete(path);
  const store = await known.catch(() => null);
  await store?.close();
}

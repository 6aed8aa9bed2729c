// Native events pushed to the page.
import { isInsideShell, type WexelEvent } from "./core";

export type { WexelEvent } from "./core";
export type UnlistenFn = () => void;

/** Subscribes to a native event; the returned function ends the subscription. */
export async function listen<T>(event: string, handler: (event: WexelEvent<T>) => void): Promise<UnlistenFn> {
  if (!isInsideShell()) throw new Error("not running inside the desktop shell");
  const internals = window.__WEXEL_INTERNALS__!;
  const id = internals.listen(event, handler as (event: WexelEvent<unknown>) => void);
  return () => internals.unlisten(event, id);
}

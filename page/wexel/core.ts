// The page's side of the shell bridge: command calls, message channels and the
// test whether the page runs inside the desktop shell. The shell injects
// `window.__WEXEL_INTERNALS__` before any page script runs.

export interface WexelInternals {
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  listen(event: string, handler: (event: WexelEvent<unknown>) => void): number;
  unlisten(event: string, id: number): void;
  /** The page-clock time (ms) at which the window received the press behind a key-down,
   * pointer-down, mouse-down or click event, when the window handed it over. */
  pressTime?(event: Event): number | undefined;
  /** The page-clock time (ms) of a time on the system's monotonic clock, once the bridge has
   * learnt where the two clocks stand. */
  pageTimeOfMonotonic?(ms: number): number | undefined;
}

export interface WexelEvent<T> {
  event: string;
  id: number;
  payload: T;
  /** When the native side emitted the event (page clock, ms). */
  emittedAt?: number;
}

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array | number[];

export interface InvokeOptions {
  headers?: Record<string, string>;
}

// The bridge hands press times over on the page clock (it converts them itself).
type PageMs = import("./clocks").PageMs;

declare global {
  interface Window {
    __WEXEL_INTERNALS__?: WexelInternals;
    /** Set by the shell when it loaded the page again because the page's process had ended. */
    __WEXEL_PAGE_RESTARTED__?: { reason?: string };
  }
}

function internals(): WexelInternals {
  const found = typeof window === "undefined" ? undefined : window.__WEXEL_INTERNALS__;
  if (!found) throw new Error("not running inside the desktop shell");
  return found;
}

/** Whether the page runs inside the desktop shell (and so may call native commands). */
export function isInsideShell(): boolean {
  return typeof window !== "undefined" && window.__WEXEL_INTERNALS__ !== undefined;
}

/**
 * Why the shell loaded this page again after the page's process had ended ("crashed",
 * "exceededMemoryLimit" or "ended", or the reason of a restart the page asked for, such as
 * "soundOutput"), or undefined for a page loaded as usual.
 */
export function pageRestartReason(): string | undefined {
  const restarted = typeof window === "undefined" ? undefined : window.__WEXEL_PAGE_RESTARTED__;
  if (!restarted) return undefined;
  return typeof restarted.reason === "string" ? restarted.reason : "ended";
}

/**
 * When the window received the press behind an input event (page clock, ms), or undefined
 * outside the shell and for events that no press of the window stands behind (synthetic
 * events, keys repeated by the page, a click from the keyboard).
 */
export function pressTimeOf(event: Event): PageMs | undefined {
  const time = typeof window === "undefined" ? undefined : window.__WEXEL_INTERNALS__?.pressTime?.(event);
  return typeof time === "number" && Number.isFinite(time) ? (time as PageMs) : undefined;
}

/**
 * Calls a native command by name. Resolves with the reply (JSON value, or an
 * ArrayBuffer for a raw byte reply); rejects with the command's error text.
 */
export function invoke<T>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return internals().invoke(cmd, args, options) as Promise<T>;
}

export function transformCallback<T>(callback: (message: T) => void, once = false): number {
  return internals().transformCallback(callback as (message: unknown) => void, once);
}

const CHANNEL_PREFIX = "__CHANNEL__:";

/** A message channel passed to a command; its messages arrive in the order sent. */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.#onmessage = onmessage;
    this.id = transformCallback<T>((message) => this.#onmessage(message));
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

// The update run behind the update gate: check for a newer version within a time
// limit and, when there is one, install it while reporting progress.
import { Channel, invoke, isInsideShell } from "../wexel/core";
import type { FrontendSettings } from "./settings";

export const CHECK_TIMEOUT_MS = 5000;

export const UPDATE_TEXTS = {
  warning: "自动更新未完成，已正常进入：",
  unknownError: "未知错误",
} as const;

export type UpdateOutcome =
  | { outcome: "none" }
  | { outcome: "timeout" }
  | { outcome: "check-failed"; error: string }
  | { outcome: "installed"; version: string }
  | { outcome: "install-failed"; version: string; error: string };

export interface InstallMessage {
  event: "started" | "progress" | "finished" | string;
  downloaded?: unknown;
  contentLength?: unknown;
}

export interface ProgressView {
  downloaded: number;
  contentLength?: number;
  percent?: number;
}

export function progressView(message: InstallMessage): ProgressView {
  const downloaded = typeof message.downloaded === "number" && Number.isFinite(message.downloaded) ? message.downloaded : 0;
  const total = typeof message.contentLength === "number" && message.contentLength > 0 ? message.contentLength : undefined;
  const view: ProgressView = { downloaded };
  if (total !== undefined) view.contentLength = total;
  if (message.event === "finished") view.percent = 100;
  else if (total !== undefined) view.percent = Math.min(100, Math.round((downloaded / total) * 100));
  return view;
}

/** The text of a failure: an error's message, a text as it is, else "未知错误". */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  return UPDATE_TEXTS.unknownError;
}

export interface UpdateDeps {
  check(): Promise<unknown>;
  install(onMessage: (message: InstallMessage) => void): Promise<unknown>;
  onUpdating(version: string): void;
  onProgress(percent: number | undefined): void;
  warn?(text: string, outcome: UpdateOutcome): void;
  timeoutMs?: number;
}

const TIMED_OUT = Symbol("timeout");

function offeredVersion(answer: unknown): string | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const version = (answer as { version?: unknown }).version;
  return typeof version === "string" ? version : undefined;
}

export async function runUpdate(deps: UpdateDeps): Promise<UpdateOutcome> {
  const warn = deps.warn ?? ((text, outcome) => console.warn(text, outcome));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<typeof TIMED_OUT>((resolve) => {
    timer = setTimeout(() => resolve(TIMED_OUT), deps.timeoutMs ?? CHECK_TIMEOUT_MS);
  });
  let answer: unknown;
  try {
    answer = await Promise.race([deps.check(), deadline]);
  } catch (failure) {
    const outcome: UpdateOutcome = { outcome: "check-failed", error: errorText(failure) };
    warn(UPDATE_TEXTS.warning, outcome);
    return outcome;
  } finally {
    clearTimeout(timer);
  }
  if (answer === TIMED_OUT) return { outcome: "timeout" };
  const version = offeredVersion(answer);
  if (version === undefined) return { outcome: "none" };

  deps.onUpdating(version);
  try {
    await deps.install((message) => deps.onProgress(progressView(message).percent));
    return { outcome: "installed", version };
  } catch (failure) {
    const outcome: UpdateOutcome = { outcome: "install-failed", version, error: errorText(failure) };
    warn(UPDATE_TEXTS.warning, outcome);
    return outcome;
  }
}

export type GateState =
  | { phase: "checking" }
  | { phase: "updating"; version: string; percent?: number }
  | { phase: "done" };

/** One update run with its gate state, shared by every mounting of the gate. */
export interface SharedUpdateRun {
  readonly promise: Promise<UpdateOutcome>;
  state(): GateState;
  subscribe(listener: () => void): () => void;
}

export function startUpdateRun(check: UpdateDeps["check"], install: UpdateDeps["install"]): SharedUpdateRun {
  let state: GateState = { phase: "checking" };
  const listeners = new Set<() => void>();
  const set = (next: GateState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };
  const promise = runUpdate({
    check,
    install,
    onUpdating: (version) => set({ phase: "updating", version }),
    onProgress: (percent) => {
      if (state.phase === "updating") set(percent === undefined ? { phase: "updating", version: state.version } : { ...state, percent });
    },
  }).then((outcome) => {
    // after a successful install the progress screen stays until the restart
    if (outcome.outcome !== "installed") set({ phase: "done" });
    return outcome;
  });
  return {
    promise,
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Whether the gate runs at all: a configured service, inside the shell. */
export function gateActive(settings: Pick<FrontendSettings, "enabled" | "server">): boolean {
  return settings.enabled && settings.server !== "" && isInsideShell();
}

let shared: SharedUpdateRun | undefined;

/** The page load's one update run, over the native update commands. */
export function sharedUpdateRun(settings: Pick<FrontendSettings, "server" | "slug">): SharedUpdateRun {
  shared ??= startUpdateRun(
    () => invoke<unknown>("app_update_check", { server: settings.server, slug: settings.slug, timeoutMs: CHECK_TIMEOUT_MS }),
    (onMessage) => invoke<unknown>("app_update_install", { onEvent: new Channel<InstallMessage>(onMessage) }),
  );
  return shared;
}

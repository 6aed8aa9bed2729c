// What the shell tells of the sound output, for the clock module: the sound server's output
// latency, asked when an audio clock starts (the program's own stream then exists, and its
// buffer counts), for audio contexts that report none of their own; and, four times a second
// while an audio clock is read, the onsets of the application's own sounds as the server
// played them, stream by stream, which place the beat sounds where they are heard.
import { invoke, isInsideShell } from "../wexel/core";
import { pageMsOfShell, shellMonotonicMs, type PageMs } from "../wexel/clocks";
import { audioClockObservedAt, setFallbackOutputLatencyMs, takeHeardOnsets, type HeardStream } from "./clock";

export const OUTPUT_LATENCY_COMMAND = "audio_output_latency_ms";
export const OUTPUT_ONSETS_COMMAND = "audio_output_onsets";
/** How often (ms) the onsets are asked while an audio clock is read. */
export const OUTPUT_ONSETS_POLL_MS = 250;
/** An audio clock read this recently (ms) counts as running. */
const CLOCK_RUNNING_MS = 1000;
/** The latency is asked this long (ms) after an audio clock starts running. */
export const LATENCY_AFTER_START_MS = 500;

/** The streams of an `audio_output_onsets` reply, their onsets on the page clock. */
export function heardStreams(reply: unknown): HeardStream[] {
  const streams = typeof reply === "object" && reply !== null ? (reply as { streams?: unknown }).streams : undefined;
  if (!Array.isArray(streams)) return [];
  const out: HeardStream[] = [];
  for (const entry of streams as unknown[]) {
    if (typeof entry !== "object" || entry === null) continue;
    const { stream, sink, onsets } = entry as { stream?: unknown; sink?: unknown; onsets?: unknown };
    if (typeof stream !== "number" || !Number.isFinite(stream) || !Array.isArray(onsets)) continue;
    const placed: PageMs[] = [];
    for (const at of onsets as unknown[]) {
      if (typeof at !== "number" || !Number.isFinite(at)) continue;
      const page = pageMsOfShell(shellMonotonicMs(at));
      if (page !== undefined) placed.push(page);
    }
    out.push({ stream, sink: typeof sink === "string" ? sink : "", onsets: placed });
  }
  return out;
}

async function askOnsets(): Promise<void> {
  try {
    takeHeardOnsets(heardStreams(await invoke<unknown>(OUTPUT_ONSETS_COMMAND)));
  } catch {
    // The clock keeps what it had.
  }
}

async function askLatency(): Promise<void> {
  try {
    const ms = await invoke<number>(OUTPUT_LATENCY_COMMAND);
    if (typeof ms === "number") setFallbackOutputLatencyMs(ms);
  } catch {
    // The clock keeps what it had.
  }
}

let following = false;

/**
 * Follows the sound output while an audio clock runs (set up once per page): the output
 * latency once each time a clock starts running, and the onsets heard four times a second.
 * Outside the shell nothing changes.
 */
export function learnOutputLatency(): void {
  if (!isInsideShell() || following) return;
  following = true;
  let asking = false;
  let runningSince: number | null = null;
  let latencyAsked = false;
  setInterval(() => {
    const now = performance.now();
    if (now - audioClockObservedAt() > CLOCK_RUNNING_MS) {
      runningSince = null;
      latencyAsked = false;
      return;
    }
    runningSince ??= now;
    if (!latencyAsked && now - runningSince >= LATENCY_AFTER_START_MS) {
      latencyAsked = true;
      void askLatency();
    }
    if (asking) return;
    asking = true;
    void askOnsets().finally(() => {
      asking = false;
    });
  }, OUTPUT_ONSETS_POLL_MS);
}

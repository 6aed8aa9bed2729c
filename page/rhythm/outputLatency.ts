// What the shell tells of the sound output, for the clock module: the sound server's output
// latency, asked once at the start, for audio contexts that report none of their own; and,
// four times a second while an audio clock is read, the onsets of the application's own
// sounds as the server played them, which place the beat sounds where they are heard.
import { invoke, isInsideShell } from "../wexel/core";
import { audioClockObservedAt, setFallbackOutputLatencyMs, takeHeardOnsets } from "./clock";

export const OUTPUT_LATENCY_COMMAND = "audio_output_latency_ms";
export const OUTPUT_ONSETS_COMMAND = "audio_output_onsets";
/** How often (ms) the onsets are asked while an audio clock is read. */
export const OUTPUT_ONSETS_POLL_MS = 250;
/** An audio clock read this recently (ms) counts as running. */
const CLOCK_RUNNING_MS = 1000;

/**
 * The page clock's origin on the shell's monotonic clock (ms): the largest reply time less the
 * page time it arrived at, which is the origin less the reply's way back.
 */
let monotonicOrigin: number | undefined;

interface OnsetsReply {
  readonly streams?: readonly { readonly onsets?: readonly unknown[] }[];
  readonly now?: unknown;
}

async function askOnsets(): Promise<void> {
  try {
    const reply = await invoke<OnsetsReply>(OUTPUT_ONSETS_COMMAND);
    const received = performance.now();
    if (!reply || !Array.isArray(reply.streams) || typeof reply.now !== "number" || !Number.isFinite(reply.now)) return;
    monotonicOrigin = Math.max(monotonicOrigin ?? -Infinity, reply.now - received);
    const origin = monotonicOrigin;
    // Every stream's onsets: the clock keeps those that agree with its beat sounds.
    const onsets = reply.streams.flatMap((stream) => (Array.isArray(stream.onsets) ? stream.onsets : []));
    takeHeardOnsets(onsets.filter((at): at is number => typeof at === "number" && Number.isFinite(at)).map((at) => at - origin));
  } catch {
    // The clock keeps what it had.
  }
}

let following = false;

/**
 * Asks the shell for the output latency and hands it to the clock, then follows the onsets
 * heard while an audio clock runs (set up once per page). Outside the shell nothing changes.
 */
export async function learnOutputLatency(): Promise<void> {
  if (!isInsideShell()) return;
  if (!following) {
    following = true;
    let asking = false;
    setInterval(() => {
      if (asking || performance.now() - audioClockObservedAt() > CLOCK_RUNNING_MS) return;
      asking = true;
      void askOnsets().finally(() => {
        asking = false;
      });
    }, OUTPUT_ONSETS_POLL_MS);
  }
  try {
    const ms = await invoke<number>(OUTPUT_LATENCY_COMMAND);
    if (typeof ms === "number") setFallbackOutputLatencyMs(ms);
  } catch {
    // The clock keeps what it had.
  }
}

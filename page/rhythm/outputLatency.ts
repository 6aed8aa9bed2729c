// The sound server's output latency, asked of the shell once, for audio contexts that report
// none of their own (the clock module adds it to the heard time of every sound).
import { invoke, isInsideShell } from "../wexel/core";
import { setFallbackOutputLatencyMs } from "./clock";

export const OUTPUT_LATENCY_COMMAND = "audio_output_latency_ms";

/** Asks the shell for the output latency and hands it to the clock; outside the shell, or on a failed call, nothing changes. */
export async function learnOutputLatency(): Promise<void> {
  if (!isInsideShell()) return;
  try {
    const ms = await invoke<number>(OUTPUT_LATENCY_COMMAND);
    if (typeof ms === "number") setFallbackOutputLatencyMs(ms);
  } catch {
    // The clock keeps what it had.
  }
}

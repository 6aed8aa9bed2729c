// Resuming an audio context without waiting for ever: a device that never answers the resume
// must not leave a screen preparing for good.

/** How long a resume may take before the context's state decides (ms). */
export const RESUME_WAIT_MS = 1000;

export interface ResumeTimers {
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

export const browserResumeTimers = (): ResumeTimers => ({
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
});

/**
 * Resumes a context, waiting at most `RESUME_WAIT_MS` for the device: a resume that never
 * settles is then judged by the state the context is in. True when it runs.
 */
export async function resumeBounded(context: AudioContext, timers: ResumeTimers): Promise<boolean> {
  if (context.state === "running") return true;
  let timer: unknown = null;
  const waited = new Promise<void>((resolve) => {
    timer = timers.setTimer(resolve, RESUME_WAIT_MS);
  });
  try {
    await Promise.race([context.resume().catch(() => undefined), waited]);
  } finally {
    timers.clearTimer(timer);
  }
  return (context.state as AudioContextState) === "running";
}

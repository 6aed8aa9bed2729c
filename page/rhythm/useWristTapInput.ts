// React hook over the wrist tap session: one event subscription while mounted (renewed when
// `allowWithWirelessButton` or `transport` changes); the other options act at once.
import { useEffect, useRef } from "react";
import { invoke, isInsideShell } from "../wexel/core";
import { listen } from "../wexel/event";
import { WristInputMemory, WristTapSession, type WristDeps, type WristTapOptions } from "./wristInput";

export function shellWristDeps(): WristDeps {
  return {
    bridge: {
      isInsideShell,
      invoke: <T>(command: string) => invoke<T>(command),
      listen: <T>(event: string, handler: (event: { payload: T }) => void) => listen<T>(event, handler),
    },
    now: () => performance.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  };
}

export function useWristTapInput(options: WristTapOptions, deps?: WristDeps): void {
  const latest = useRef(options);
  latest.current = options;
  const memory = useRef<WristInputMemory | null>(null);
  memory.current ??= new WristInputMemory();
  const { allowWithWirelessButton = false, transport, deviceId, enabled } = options;

  useEffect(() => {
    const session = new WristTapSession(() => latest.current, memory.current!, deps ?? shellWristDeps());
    session.start();
    return () => session.stop();
    // `deps` is fixed for the life of the hook.
  }, [allowWithWirelessButton, transport]);

  const wasEnabled = useRef(enabled);
  useEffect(() => {
    if (enabled && !wasEnabled.current) {
      memory.current!.interrupted = false;
      memory.current!.duplicates.reset();
    }
    wasEnabled.current = enabled;
  }, [enabled]);

  const filter = useRef({ transport, deviceId });
  useEffect(() => {
    if (filter.current.transport !== transport || filter.current.deviceId !== deviceId) {
      memory.current!.duplicates.reset();
      filter.current = { transport, deviceId };
    }
  }, [transport, deviceId]);
}

// React hook: key, pedal and wireless-button taps, stamped with the key event's own time
// less the input path's latency.
import { useEffect, useRef } from "react";
import { compensateTapTime, eventTimeToPerformanceMs } from "./compensation";
import {
  createKeyRouter,
  isEditableTarget,
  loadDualKeyBindings,
  loadPedalBindings,
  loadWirelessButtonKey,
  type Hand,
  type KeyMode,
} from "./keys";

export interface KeyboardTapOptions {
  enabled?: boolean;
  mode: KeyMode;
  /** With event timing `onTap` also receives the tap's compensated performance time (ms). */
  eventTiming?: boolean;
  onTap: (hand: Hand, time?: number) => void;
  compensateAudio?: boolean;
}

export function useKeyboardTapInput(options: KeyboardTapOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const enabled = options.enabled ?? true;
  const mode = options.mode;

  useEffect(() => {
    if (!enabled) return undefined;
    const router = createKeyRouter({
      mode,
      pedalBindings: loadPedalBindings(),
      keyBindings: loadDualKeyBindings(),
      wirelessButtonKey: loadWirelessButtonKey(),
    });

    const onKeyDown = (event: KeyboardEvent) => {
      const answer = router.keydown(event, isEditableTarget(event.target));
      if (answer.preventDefault) {
        event.preventDefault();
        event.stopPropagation();
      }
      if (!answer.hand) return;
      const { eventTiming, onTap, compensateAudio } = latest.current;
      if (!eventTiming) {
        onTap(answer.hand);
        return;
      }
      const time = compensateTapTime(
        eventTimeToPerformanceMs(event),
        answer.wireless ? "button" : "wired",
        compensateAudio !== false,
      );
      onTap(answer.hand, time);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (router.keyup(event, isEditableTarget(event.target))) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    const onBlur = () => router.reset();
    const onVisibility = () => {
      if (document.hidden) router.reset();
    };

    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
      router.reset();
    };
  }, [enabled, mode]);
}

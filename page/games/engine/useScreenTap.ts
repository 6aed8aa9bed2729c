// Screen taps of the engine and sports games: timed at the primary button's pointer-down from
// the event's own time stamp; the click that follows is not a second tap; a keyboard click
// still taps. A tap control inside the play area keeps its pointer-down and click from reaching it.
import { useMemo, useRef, type MouseEvent, type PointerEvent } from "react";
import { ScreenTapGate } from "../beat/screenTap";

export interface ScreenTapHandlers {
  onPointerDown: (event: PointerEvent<HTMLElement>) => void;
  onClick: (event: MouseEvent<HTMLElement>) => void;
}

export function useScreenTap(tap: (event: { timeStamp: number }) => void, ownTap: boolean): ScreenTapHandlers {
  const gate = useRef(new ScreenTapGate());
  const latest = useRef(tap);
  latest.current = tap;
  return useMemo(
    () => ({
      onPointerDown: (event) => {
        if (ownTap) event.stopPropagation();
        if (gate.current.pointerDown(event.button, event.isPrimary !== false)) latest.current(event.nativeEvent);
      },
      onClick: (event) => {
        if (ownTap) event.stopPropagation();
        if (gate.current.click(event.detail)) latest.current(event.nativeEvent);
      },
    }),
    [ownTap],
  );
}

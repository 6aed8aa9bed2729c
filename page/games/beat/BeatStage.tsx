// The stage of the beat games: a line with tick marks, the target zone, a pulse per beat
// and the ball. The whole stage is one button: a screen tap is timed at the primary
// pointer-down from the event's own time stamp; its click is not a second tap, while a
// keyboard activation of the button taps.
import { useRef, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { ScreenTapGate } from "./screenTap";
import { STAGE_NAME } from "./texts";

const TICKS = [10, 30, 70, 90];

export interface BeatStageProps {
  ballX: number;
  beat: number;
  flash: boolean;
  /** Shown in place of the stage graphics (the beat-vanish cue during silent beats). */
  cue?: ReactNode;
  /** A screen tap; `event` carries the time stamp the tap is timed from. */
  onTap: (event: { timeStamp: number }) => void;
}

export function BeatStage({ ballX, beat, flash, cue, onTap }: BeatStageProps) {
  const gate = useRef(new ScreenTapGate());
  const onPointerDown = (event: PointerEvent<HTMLButtonElement>) => {
    if (gate.current.pointerDown(event.button, event.isPrimary !== false)) onTap(event.nativeEvent);
  };
  const onClick = (event: MouseEvent<HTMLButtonElement>) => {
    if (gate.current.click(event.detail)) onTap(event.nativeEvent);
  };
  return (
    <button
      type="button"
      className={`vx-beat-stage${flash ? " vx-beat-stage--flash" : ""}`}
      aria-label={STAGE_NAME}
      onPointerDown={onPointerDown}
      onClick={onClick}
    >
      {cue ?? (
        // Positions are per cent of the line, so the ball at either end stays on the stage.
        <span className="vx-beat-stage__track" aria-hidden="true">
          <span className="vx-beat-stage__line" />
          {TICKS.map((at) => (
            <span key={at} className="vx-beat-stage__tick" style={{ left: `${at}%` }} />
          ))}
          <span className="vx-beat-stage__target" />
          {beat > 0 && <span key={beat} className="vx-beat-stage__pulse" />}
          <span className="vx-beat-stage__ball" style={{ left: `${ballX}%` }} />
        </span>
      )}
    </button>
  );
}

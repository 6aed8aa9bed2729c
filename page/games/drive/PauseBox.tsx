// The drive round's pause box: a modal dialog that takes the focus to its first button when
// it opens, keeps Tab and Shift+Tab among its buttons, keeps presses from the road below and
// gives the focus back when it closes.
import { memo } from "react";
import { useFocusTrap } from "../../play/focusTrap";
import { FINISH_SAVE, PAUSED_HEADING, PAUSED_LINE, RESUME } from "./texts";

export const PauseBox = memo(function PauseBox({ onResume, onFinish }: { onResume: () => void; onFinish: () => void }) {
  const { dialog, onKeyDown } = useFocusTrap(true);

  return (
    <div
      ref={dialog}
      className="vx-drive-pause"
      role="dialog"
      aria-modal="true"
      aria-labelledby="vx-drive-pause-heading"
      tabIndex={-1}
      onKeyDown={onKeyDown}
      onClick={(event) => event.stopPropagation()}
      onPointerDown={(event) => event.stopPropagation()}
    >
      <h2 id="vx-drive-pause-heading">{PAUSED_HEADING}</h2>
      <p>{PAUSED_LINE}</p>
      <div className="vx-drive-pause__actions">
        <button type="button" className="vx-button vx-button--primary" onClick={onResume}>
          {RESUME}
        </button>
        <button type="button" className="vx-button" onClick={onFinish}>
          {FINISH_SAVE}
        </button>
      </div>
    </div>
  );
});

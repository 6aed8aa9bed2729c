import { SOUND_RESTART_REASON } from "../rhythm/audioStall";
import { APP_TEXTS } from "./texts";

/** Tells the user that the page was loaded again: after its process had ended, or to reconnect its sound. */
export function RestartNotice({ reason, onClose }: { reason: string; onClose: () => void }) {
  const sound = reason === SOUND_RESTART_REASON;
  return (
    <div className="app-banner app-banner-info" role="status">
      <strong>{sound ? APP_TEXTS.soundRestartedTitle : APP_TEXTS.restartedTitle}</strong>
      <span>{sound ? APP_TEXTS.soundRestartedText : APP_TEXTS.restartedText}</span>
      <button type="button" onClick={onClose}>
        {APP_TEXTS.restartedClose}
      </button>
    </div>
  );
}

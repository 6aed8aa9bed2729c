import { APP_TEXTS } from "./texts";

/** Tells the user that the page was loaded again after its process had ended. */
export function RestartNotice({ onClose }: { onClose: () => void }) {
  return (
    <div className="app-banner app-banner-info" role="status">
      <strong>{APP_TEXTS.restartedTitle}</strong>
      <span>{APP_TEXTS.restartedText}</span>
      <button type="button" onClick={onClose}>
        {APP_TEXTS.restartedClose}
      </button>
    </div>
  );
}

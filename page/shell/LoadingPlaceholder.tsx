// What the window shows while the page's modules load.
export const LOADING_TEXT = "正在载入训练中心…";

export function LoadingPlaceholder() {
  return (
    <div className="boot-placeholder" role="status" aria-live="polite">
      {LOADING_TEXT}
    </div>
  );
}

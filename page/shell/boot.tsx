import { createRoot } from "react-dom/client";

export const PRODUCT_TITLE = "Quillan";
export const LOADING_TEXT = "正在载入训练中心…";

function Placeholder() {
  return (
    <div className="boot-placeholder" role="status" aria-live="polite">
      {LOADING_TEXT}
    </div>
  );
}

/** Mounts the application into the page's root element. */
export function boot(root: HTMLElement | null): void {
  if (!root) return;
  document.title = PRODUCT_TITLE;
  createRoot(root).render(<Placeholder />);
}

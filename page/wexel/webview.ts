// The web view of the window the page runs in.
import { invoke } from "./core";

/** Sets the web view's zoom factor (1 = 100 %). */
export async function setZoom(value: number): Promise<void> {
  await invoke<null>("plugin:webview|set_webview_zoom", { value });
}

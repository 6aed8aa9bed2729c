// Fits the 1280 x 720 design to the window by zooming the web view, never above 1, and never so
// far that text becomes hard to read: below the floor the page's layout reflows in the window
// instead (the screens scroll where they need more room).
import { setZoom as setWebviewZoom } from "../wexel/webview";

export const DESIGN_WIDTH = 1280;
export const DESIGN_HEIGHT = 720;
/**
 * The smallest zoom: the style sheet's small text (15 px) still reads at 12 px on screen. The
 * window itself keeps every text at 12 px at least, whatever its size in the page.
 */
export const MIN_ZOOM = 0.8;
export const RESIZE_SETTLE_MS = 150;
const ZOOM_EPSILON = 0.005;

/** The zoom for an unzoomed window of W x H: min(1, W/1280, H/720) floored to hundredths, at least MIN_ZOOM. */
export function targetZoom(width: number, height: number): number {
  if (!(width > 0) || !(height > 0)) return 1;
  const fit = Math.min(1, width / DESIGN_WIDTH, height / DESIGN_HEIGHT);
  return Math.max(MIN_ZOOM, Math.floor(fit * 100) / 100);
}

export interface ZoomWindow {
  innerWidth: number;
  innerHeight: number;
  addEventListener(type: "resize", listener: () => void): void;
  removeEventListener(type: "resize", listener: () => void): void;
  setTimeout(handler: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

export interface ZoomRuleOptions {
  win?: ZoomWindow;
  root?: HTMLElement;
  setZoom?: (value: number) => Promise<void>;
}

/**
 * Installs the zoom rule: evaluates now and 150 ms after the last resize. Returns
 * a function that removes it.
 *
 * Zooming changes the page's inner size, so the unzoomed window size is the inner
 * size times the current zoom. The inner size is whole pixels, so after our own
 * change that product can come out a fraction off the size we zoomed for; such a
 * size counts as unchanged, so a zoom change never triggers another one.
 */
export function installZoomRule(options: ZoomRuleOptions = {}): () => void {
  const win = options.win ?? (window as unknown as ZoomWindow);
  const root = options.root ?? document.documentElement;
  const setZoom = options.setZoom ?? setWebviewZoom;
  let current = 1;
  let inFlight = false;
  let timer: number | undefined;
  let settled: { width: number; height: number; zoom: number } | undefined;

  const windowSize = () => {
    const width = win.innerWidth * current;
    const height = win.innerHeight * current;
    // Rounding the inner size to whole pixels moves the product by at most half a
    // pixel times the zoom.
    if (settled && settled.zoom === current) {
      const slack = current;
      if (Math.abs(width - settled.width) <= slack && Math.abs(height - settled.height) <= slack) return settled;
    }
    return { width, height, zoom: current };
  };

  const evaluate = async () => {
    if (inFlight) return;
    const size = windowSize();
    const target = targetZoom(size.width, size.height);
    if (Math.abs(target - current) < ZOOM_EPSILON) {
      settled = { ...size, zoom: current };
      return;
    }
    inFlight = true;
    try {
      await setZoom(target);
      current = target;
      settled = { width: size.width, height: size.height, zoom: target };
      root.dataset.viewportZoom = String(target);
    } catch {
      // the zoom stays as it was; the next resize tries again
    } finally {
      inFlight = false;
    }
  };

  const onResize = () => {
    if (timer !== undefined) win.clearTimeout(timer);
    timer = win.setTimeout(() => {
      timer = undefined;
      void evaluate();
    }, RESIZE_SETTLE_MS);
  };

  win.addEventListener("resize", onResize);
  void evaluate();
  return () => {
    win.removeEventListener("resize", onResize);
    if (timer !== undefined) win.clearTimeout(timer);
  };
}

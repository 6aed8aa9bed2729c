import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installZoomRule, targetZoom, type ZoomWindow } from "./zoom";

describe("target zoom", () => {
  it.each([
    [1280, 720, 1],
    [1920, 1080, 1],
    [1024, 640, 0.8],
    [960, 800, 0.8],
    [1279, 720, 0.99],
    [1100, 700, 0.85],
    [800, 495, 0.8],
    [700, 400, 0.8],
    [0, 720, 1],
    [1280, -1, 1],
  ])("%i x %i gives %f", (w, h, zoom) => {
    expect(targetZoom(w, h)).toBe(zoom);
  });
});

/** A window whose inner size follows the web view zoom the way a browser's does. */
class FakeWindow implements ZoomWindow {
  zoom = 1;
  private listeners = new Set<() => void>();
  constructor(
    public outerWidth: number,
    public outerHeight: number,
  ) {}
  get innerWidth() {
    return Math.round(this.outerWidth / this.zoom);
  }
  get innerHeight() {
    return Math.round(this.outerHeight / this.zoom);
  }
  addEventListener(_type: "resize", listener: () => void) {
    this.listeners.add(listener);
  }
  removeEventListener(_type: "resize", listener: () => void) {
    this.listeners.delete(listener);
  }
  setTimeout(handler: () => void, ms: number) {
    return setTimeout(handler, ms) as unknown as number;
  }
  clearTimeout(id: number) {
    clearTimeout(id);
  }
  resize(width: number, height: number) {
    this.outerWidth = width;
    this.outerHeight = height;
    for (const listener of this.listeners) listener();
  }
  /** What the shell does: apply the zoom, then the page sees a resize. */
  applyZoom = async (value: number) => {
    this.zoom = value;
    for (const listener of this.listeners) listener();
  };
}

describe("zoom rule", () => {
  let root: HTMLElement;
  let installed: Array<() => void> = [];
  /** Installs a rule that the test's end removes again. */
  const install = (options: Parameters<typeof installZoomRule>[0]) => {
    const remove = installZoomRule(options);
    installed.push(remove);
    return remove;
  };
  beforeEach(() => {
    vi.useFakeTimers();
    root = { dataset: {} } as HTMLElement;
  });
  afterEach(() => {
    installed.forEach((remove) => remove());
    installed = [];
    vi.useRealTimers();
  });

  it("zooms at start and again once, 150 ms after the last of several resizes", async () => {
    const win = new FakeWindow(1024, 640);
    const setZoom = vi.fn(win.applyZoom);
    const remove = install({ win, root, setZoom });
    await vi.advanceTimersByTimeAsync(0);
    expect(setZoom.mock.calls).toEqual([[0.8]]);
    expect(root.dataset.viewportZoom).toBe("0.8");

    win.resize(900, 700);
    await vi.advanceTimersByTimeAsync(100);
    win.resize(1100, 700);
    await vi.advanceTimersByTimeAsync(149);
    expect(setZoom).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(setZoom.mock.calls).toEqual([[0.8], [0.85]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(setZoom).toHaveBeenCalledTimes(2);
    remove();
  });

  it("removing the rule stops it: a later resize sends nothing", async () => {
    const win = new FakeWindow(1280, 800);
    const setZoom = vi.fn(win.applyZoom);
    const remove = install({ win, root, setZoom });
    win.resize(1024, 640);
    remove();
    win.resize(960, 800);
    await vi.advanceTimersByTimeAsync(500);
    expect(setZoom).not.toHaveBeenCalled();
  });

  it("sends nothing when the window already fits", async () => {
    const win = new FakeWindow(1280, 800);
    const setZoom = vi.fn(win.applyZoom);
    install({ win, root, setZoom });
    win.resize(1400, 900);
    await vi.advanceTimersByTimeAsync(500);
    expect(setZoom).not.toHaveBeenCalled();
    expect(root.dataset.viewportZoom).toBeUndefined();
  });

  it("keeps the zoom after a failed change and tries again on the next resize", async () => {
    const win = new FakeWindow(1024, 640);
    const setZoom = vi.fn().mockRejectedValueOnce("refused").mockImplementation(win.applyZoom);
    install({ win, root, setZoom });
    await vi.advanceTimersByTimeAsync(0);
    expect(root.dataset.viewportZoom).toBeUndefined();
    win.resize(1024, 640);
    await vi.advanceTimersByTimeAsync(150);
    expect(setZoom.mock.calls).toEqual([[0.8], [0.8]]);
    expect(root.dataset.viewportZoom).toBe("0.8");
  });

  it("never answers its own zoom change with another one, for any window size", async () => {
    for (let width = 760; width <= 1300; width += 1) {
      const height = 400 + ((width * 7) % 420);
      const win = new FakeWindow(width, height);
      const setZoom = vi.fn(win.applyZoom);
      const remove = install({ win, root, setZoom });
      await vi.advanceTimersByTimeAsync(400);
      expect(setZoom.mock.calls.length, `${width} x ${height}`).toBeLessThanOrEqual(1);
      remove();
    }
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boot, LOADING_TEXT, type BootModules } from "./boot";
import { uuidFromBytes } from "./platformAdjustments";
import { makeFrontendSettings } from "./settings";
import { FakeShell, installFakeShell, removeFakeShell } from "./testing/fakeShell";
import type { ReactNode } from "react";
import { invoke } from "../wexel/core";
import { listen } from "../wexel/event";

// Every command and every event subscription of the page passes through these two; the
// spies see attempts even where no shell answers them.
vi.mock("../wexel/core", async (importOriginal) => {
  const real = await importOriginal<typeof import("../wexel/core")>();
  return { ...real, invoke: vi.fn(real.invoke) };
});
vi.mock("../wexel/event", async (importOriginal) => {
  const real = await importOriginal<typeof import("../wexel/event")>();
  return { ...real, listen: vi.fn(real.listen) };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: HTMLElement;
let booted: Array<() => void> = [];
/** Boots and remembers how to take the boot down again (the zoom rule listens on the window). */
async function bootAndKeep(...args: Parameters<typeof boot>): Promise<void> {
  booted.push(await boot(...args));
}

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  document.title = "Orvik";
  delete document.documentElement.dataset.platform;
  delete document.documentElement.dataset.viewportZoom;
  vi.mocked(invoke).mockClear();
  vi.mocked(listen).mockClear();
});
afterEach(() => {
  act(() => booted.forEach((unmount) => unmount()));
  booted = [];
  root.remove();
  removeFakeShell();
});

function modules(overrides: Partial<BootModules> = {}): BootModules & { trainingApp: ReturnType<typeof vi.fn> } {
  return {
    trainingApp: vi.fn(async () => () => <p>训练中心</p>),
    scenePreview: vi.fn(async () => () => <p>场景预览</p>),
    settings: async () => makeFrontendSettings(""),
    updateGate: async () =>
      function Gate({ children }: { children?: ReactNode }) {
        return <section data-gate="">{children}</section>;
      },
    recordUpload: async () =>
      function Upload({ server, version }: { server: string; version: string }) {
        return <i data-upload={`${server}|${version}`} />;
      },
    ...overrides,
  } as BootModules & { trainingApp: ReturnType<typeof vi.fn> };
}

const desktop = { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", path: "/" };

describe("boot", () => {
  it("shows the placeholder, sets the title, then the gate around the application and the upload", async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const m = modules({ settings: () => gate.then(() => makeFrontendSettings("https://svc.example.test/")) });
    let done: Promise<void> = Promise.resolve();
    await act(async () => {
      done = bootAndKeep(root, m, desktop);
    });
    expect(root.textContent).toBe(LOADING_TEXT);
    expect(document.title).toBe("Quillan");
    await act(async () => {
      release();
      await done;
    });
    const section = root.querySelector("section[data-gate]")!;
    expect(section.textContent).toBe("训练中心");
    expect(section.querySelector("i")!.dataset.upload).toBe("https://svc.example.test|0.159.0");
  });

  it("loads the scene preview for its path and never the training application", async () => {
    const m = modules();
    await act(() => bootAndKeep(root, m, { ...desktop, path: "/sports-scene-preview" }));
    expect(root.textContent).toBe("场景预览");
    expect(m.trainingApp).not.toHaveBeenCalled();
  });

  it("keeps the placeholder when a module fails to load", async () => {
    await act(() => bootAndKeep(root, modules({ updateGate: () => Promise.reject(new Error("chunk missing")) }), desktop));
    expect(root.textContent).toBe(LOADING_TEXT);
  });

  it("makes no shell call in an ordinary browser, also when the window is resized", async () => {
    Object.assign(window, { innerWidth: 1024, innerHeight: 640 });
    await act(() => bootAndKeep(root, modules(), desktop));
    window.dispatchEvent(new Event("resize"));
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(invoke).not.toHaveBeenCalled();
    expect(listen).not.toHaveBeenCalled();
    expect(document.documentElement.dataset.viewportZoom).toBeUndefined();
  });

  it("installs the zoom rule inside the shell, but not on Android", async () => {
    const shell = installFakeShell(new FakeShell());
    Object.assign(window, { innerWidth: 1024, innerHeight: 640 });
    await act(() => bootAndKeep(root, modules(), desktop));
    expect(shell.callsOf("plugin:webview|set_webview_zoom").map((c) => c.args)).toEqual([{ value: 0.8 }]);

    const other = installFakeShell(new FakeShell());
    await act(() => bootAndKeep(document.createElement("div"), modules(), { userAgent: "Mozilla/5.0 (Linux; Android 14)", path: "/" }));
    expect(document.documentElement.dataset.platform).toBe("android");
    expect(other.calls).toEqual([]);
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
    ["Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36", "android"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", undefined],
  ])("marks the platform of %s", async (userAgent, platform) => {
    await act(() => bootAndKeep(root, modules(), { userAgent, path: "/" }));
    expect(document.documentElement.dataset.platform).toBe(platform);
  });

  it("takes its zoom rule down with it", async () => {
    const shell = installFakeShell(new FakeShell());
    Object.assign(window, { innerWidth: 1280, innerHeight: 720 });
    const unmount = await act(() => boot(root, modules(), desktop));
    act(() => unmount());
    Object.assign(window, { innerWidth: 1024, innerHeight: 640 });
    window.dispatchEvent(new Event("resize"));
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(shell.calls).toEqual([]);
    expect(root.childElementCount).toBe(0);
  });

  it("makes version-4 UUIDs from random bytes", () => {
    const bytes = Uint8Array.from({ length: 16 }, (_, i) => i * 17);
    expect(uuidFromBytes(bytes)).toBe("00112233-4455-4677-8899-aabbccddeeff");
    expect(uuidFromBytes(new Uint8Array(16).fill(255))).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
  });
});

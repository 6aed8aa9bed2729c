// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrontendSettings } from "./settings";
import { FakeShell, installFakeShell, removeFakeShell } from "./testing/fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settings: FrontendSettings = {
  slug: "tempodeck",
  server: "https://service.example.test",
  enabled: true,
  productName: "Quillan",
  appVersion: "0.159.0",
};

let container: HTMLElement;
let root: Root;

async function renderGate(gateSettings: FrontendSettings) {
  const { UpdateGate } = await import("./UpdateGate");
  await act(async () => {
    root.render(
      <UpdateGate settings={gateSettings}>
        <p>应用</p>
      </UpdateGate>,
    );
  });
  return UpdateGate;
}

// The first import transforms the gate and its pictures; later ones (after each reset) reuse that.
beforeAll(() => import("./UpdateGate"), 60_000);

beforeEach(() => {
  vi.resetModules();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  removeFakeShell();
});

describe("update gate", () => {
  it.each([
    ["outside the shell", settings, false],
    ["without a service address", { ...settings, server: "", enabled: false }, true],
  ])("shows the application at once %s and calls nothing", async (_name, gateSettings, inside) => {
    const shell = inside ? installFakeShell(new FakeShell()) : undefined;
    await renderGate(gateSettings);
    expect(container.textContent).toBe("应用");
    expect(shell?.calls ?? []).toEqual([]);
  });

  it("shows the starting card over the brain picture while checking, then the application when there is no update", async () => {
    const shell = installFakeShell(new FakeShell());
    let answer: (value: unknown) => void = () => {};
    shell.handlers.set("app_update_check", () => new Promise((resolve) => (answer = resolve)));
    await renderGate(settings);
    expect(container.textContent).toBe("正在启动…");
    const { BRAIN_PICTURE } = await import("../art");
    expect(BRAIN_PICTURE).toMatch(/brain/);
    expect((container.firstElementChild as HTMLElement).style.backgroundImage).toBe(`url("${BRAIN_PICTURE}")`);
    expect(shell.callsOf("app_update_check")[0]!.args).toEqual({ server: settings.server, slug: "tempodeck", timeoutMs: 5000 });
    await act(async () => answer(null));
    expect(container.textContent).toBe("应用");
  });

  it("shows install progress over the channel and starts the commands only once", async () => {
    const shell = installFakeShell(new FakeShell());
    let channel = 0;
    shell.handlers.set("app_update_check", () => ({ version: "0.160.0", currentVersion: "0.159.0", notes: null }));
    shell.handlers.set("app_update_install", (args) => {
      channel = Number(String(args.onEvent).replace("__CHANNEL__:", ""));
      return new Promise(() => {});
    });
    const UpdateGate = await renderGate(settings);
    const dialog = () => container.querySelector('[role="alertdialog"]')!;
    const bar = () => container.querySelector('[role="progressbar"]')!;
    expect(dialog().textContent).toContain("软件更新正在更新到新版本 0.160.0，请稍候…");
    expect(bar().hasAttribute("aria-valuenow")).toBe(false);
    expect(container.textContent).toContain("正在下载更新…。更新完成后软件会自动重新打开，请不要关闭电脑。本机训练数据不受影响。");

    await act(async () => shell.sendToChannel(channel, { event: "progress", downloaded: 512, contentLength: 2048 }));
    expect(bar().getAttribute("aria-valuenow")).toBe("25");
    expect(container.textContent).toContain("已下载 25%。更新完成后");

    // a second gate in the same page load shares the run
    const other = document.createElement("div");
    const otherRoot = createRoot(other);
    await act(async () => otherRoot.render(<UpdateGate settings={settings} />));
    expect(other.textContent).toContain("已下载 25%");
    expect(shell.callsOf("app_update_check")).toHaveLength(1);
    expect(shell.callsOf("app_update_install")).toHaveLength(1);
    act(() => otherRoot.unmount());
  });
});

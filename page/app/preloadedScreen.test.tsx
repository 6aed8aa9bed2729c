// @vitest-environment jsdom
import { Suspense, type ComponentType } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, render, type Rendered } from "../rhythm/testing/render";
import { preloadedScreen } from "./preloadedScreen";

const Greeting = ({ name }: { name: string }) => <p>你好 {name}</p>;
const framed = (Screen: ComponentType<{ name: string }>) => (
  <Suspense fallback={<p>正在打开</p>}>
    <Screen name="小明" />
  </Suspense>
);

let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

describe("preloaded screen", () => {
  it("shows a fetched screen on its first render, without the loading fallback", async () => {
    const load = vi.fn(async () => Greeting);
    const { Screen, preload, ready } = preloadedScreen(load);
    preload();
    preload();
    expect(ready()).toBe(false);
    await flush();
    expect(ready()).toBe(true);
    view = render(framed(Screen));
    expect(view.container.textContent).toBe("你好 小明");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("loads on demand when not fetched ahead, and fetches again after a failed fetch", async () => {
    const load = vi.fn<() => Promise<typeof Greeting>>().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(Greeting);
    const { Screen, preload } = preloadedScreen(load);
    preload();
    await flush();
    view = render(framed(Screen));
    expect(view.container.textContent).toBe("正在打开");
    await flush();
    expect(view.container.textContent).toBe("你好 小明");
    expect(load).toHaveBeenCalledTimes(2);
  });
});

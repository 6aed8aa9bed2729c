// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWorld } from "../../rhythm/testing/fakeAudio";
import { flush, render, type Rendered } from "../../rhythm/testing/render";
import { DEFAULT_DUAL_CONFIG } from "./patterns";
import { FreeDrumGame } from "./FreeDrumGame";

let world: FakeWorld;
let view: Rendered | null = null;
const cancel = vi.fn<() => void>();
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  world = new FakeWorld();
  localStorage.clear();
  cancel.mockClear();
});
afterEach(() => {
  view?.unmount();
  vi.useRealTimers();
});

const text = () => view!.container.textContent ?? "";
const button = (label: string) => [...view!.container.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement;
const pad = (hand: "left" | "right") => view!.container.querySelector(`button[data-hand="${hand}"]`) as HTMLButtonElement;
function mousePress(target: Element) {
  const down = new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button: 0 });
  Object.defineProperty(down, "isPrimary", { value: true });
  act(() => void target.dispatchEvent(down));
  act(() => void target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, detail: 1 })));
}
const mount = (effectsVolume: number) => {
  view = render(
    <FreeDrumGame config={{ ...DEFAULT_DUAL_CONFIG, practiceMode: "freePlay", leftVoice: "kick", rightVoice: "hihat" }} effectsVolume={effectsVolume} cancel={cancel} deps={{ createContext: world.createContext }} />,
  );
};

describe("free drumming", () => {
  it("flashes silently at volume 0 and sounds at 100 once sound is turned on", async () => {
    mount(0);
    expect(text()).toContain("底鼓");
    expect(text()).toContain("闭镲");
    expect(text()).toContain("A／左踏板");
    mousePress(pad("left"));
    await flush();
    expect(pad("left").dataset.strikes).toBe("1");
    expect(world.contexts).toHaveLength(0);
    expect(text()).toContain("声音已静音");
    act(() => button("本轮打开声音").click());
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyL", key: "l", bubbles: true })));
    await flush();
    expect(pad("right").dataset.strikes).toBe("1");
    expect(world.contexts).toHaveLength(1);
    expect(world.context.sources.length).toBeGreaterThan(0);
  });

  it("one mouse press is one stroke; a keyboard activation is one too", async () => {
    mount(100);
    mousePress(pad("left"));
    act(() => void pad("left").dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 0 })));
    await flush();
    expect(pad("left").dataset.strikes).toBe("2");
    expect(world.context.oscillators).toHaveLength(4);
  });

  it("shows the retry when the sound does not start and recovers on retry", async () => {
    world.contextOptions = { failResume: true };
    mount(100);
    mousePress(pad("right"));
    await flush();
    expect(text()).toContain("鼓声未能启动，请重试。");
    expect(pad("right").dataset.strikes).toBe("1");
    world.context.failResume = false;
    act(() => button("重试声音").click());
    await flush();
    expect(text()).not.toContain("鼓声未能启动");
    act(() => button("返回设置").click());
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it("a resume that never settles is decided after a second", async () => {
    const create = world.createContext;
    mount(100);
    world.createContext = () => {
      const context = create();
      world.context.holdResume();
      return context;
    };
    view!.rerender(
      <FreeDrumGame config={{ ...DEFAULT_DUAL_CONFIG }} effectsVolume={100} cancel={cancel} deps={{ createContext: world.createContext }} />,
    );
    mousePress(pad("left"));
    await flush();
    expect(text()).not.toContain("鼓声未能启动");
    await act(async () => {
      vi.advanceTimersByTime(1000);
    });
    await flush();
    expect(text()).toContain("鼓声未能启动，请重试。");
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { render, type Rendered } from "../rhythm/testing/render";
import { INPUT_CAPTURE_EVENT, loadWirelessButtonKey, WIRELESS_BUTTON_KEY } from "../rhythm/keys";
import { WirelessButtonPanel } from "./WirelessButtonPanel";

let view: Rendered;
beforeEach(() => localStorage.clear());
afterEach(() => view.unmount());

const text = () => view.container.textContent ?? "";
const button = (label: string) =>
  [...view.container.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const click = (label: string) => act(() => button(label)!.click());

/** Sends a key event to the window; answers whether a later bubbling listener still saw it. */
function key(type: "keydown" | "keyup", code: string, init: KeyboardEventInit = {}): boolean {
  let seen = false;
  const late = () => (seen = true);
  window.addEventListener(type, late);
  act(() => void window.dispatchEvent(new KeyboardEvent(type, { code, key: code, bubbles: true, cancelable: true, ...init })));
  window.removeEventListener(type, late);
  return seen;
}

describe("WirelessButtonPanel", () => {
  it("binds the button on release, swallowing the keys, then tests it", () => {
    view = render(<WirelessButtonPanel />);
    expect(text()).toContain("未录入");
    expect(button("测试")!.disabled).toBe(true);
    click("录入按钮");
    expect(text()).toContain("按一下无线按钮");
    expect(text()).toContain("等待按下…");
    expect(key("keydown", "Tab")).toBe(false);
    expect(text()).toContain("请用单个按键");
    key("keyup", "Tab");
    expect(key("keydown", "Enter")).toBe(false);
    expect(text()).toContain("松开按钮");
    key("keydown", "Enter", { repeat: true });
    expect(key("keyup", "Enter")).toBe(false);
    expect(loadWirelessButtonKey()).toBe("Enter");
    expect(text()).toContain("已录入 · 回车");
    expect(text()).toContain("已保存");
    // now testing
    key("keydown", "Enter");
    key("keyup", "Enter");
    key("keydown", "Enter");
    expect(text()).toContain("拍击 2 次");
    key("keyup", "Enter");
    key("keydown", "KeyQ");
    expect(text()).toContain("不是已录入的按钮");
    key("keyup", "KeyQ");
    // Escape stops without a message, and keys reach the page again
    key("keydown", "Escape");
    expect(text()).not.toContain("拍击");
    expect(key("keydown", "KeyQ")).toBe(true);
  });

  it("refuses modifier presses, stops on another panel's capture and on unbinding", () => {
    localStorage.setItem(WIRELESS_BUTTON_KEY, "F20");
    view = render(<WirelessButtonPanel dual />);
    expect(text()).toContain("已录入 · F20 · 左手");
    click("重新录入");
    key("keydown", "KeyB", { ctrlKey: true });
    expect(text()).toContain("请用单个按键");
    act(() => void window.dispatchEvent(new CustomEvent(INPUT_CAPTURE_EVENT, { detail: "pedal" })));
    expect(button("取消")).toBeUndefined();
    expect(key("keydown", "KeyB")).toBe(true);
    click("解绑");
    expect(localStorage.getItem(WIRELESS_BUTTON_KEY)).toBe("");
    expect(text()).toContain("未录入");
  });

  it("stops capturing when a capture event without a detail arrives (the drawer closed)", () => {
    view = render(<WirelessButtonPanel />);
    click("录入按钮");
    act(() => void window.dispatchEvent(new CustomEvent(INPUT_CAPTURE_EVENT)));
    expect(key("keydown", "KeyZ")).toBe(true);
    expect(button("录入按钮")).toBeDefined();
  });
});

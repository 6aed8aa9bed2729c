// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { INPUT_CAPTURE_EVENT, announceInputCapture } from "./keys";
import { RhythmPedalSettings } from "./RhythmPedalSettings";
import { render, type Rendered } from "./testing/render";

let view: Rendered;
beforeEach(() => {
  localStorage.clear();
});
afterEach(() => view.unmount());

const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement;
const byLabel = (label: string) => $(`[aria-label="${label}"]`);
const buttonNamed = (text: string) =>
  [...view.container.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
const click = (element: HTMLElement) => act(() => element.click());
const key = (type: "keydown" | "keyup", code: string) => {
  const event = new KeyboardEvent(type, { code, bubbles: true, cancelable: true });
  act(() => {
    document.body.dispatchEvent(event);
  });
  return event;
};

describe("RhythmPedalSettings", () => {
  it("summarises the pedals and opens into cards and buttons", () => {
    view = render(<RhythmPedalSettings />);
    expect($(".rps-head").textContent).toBe("＋脚踏板左 F19 · 右 F20");
    click($(".rps-head"));
    expect($(".rps-head").getAttribute("aria-expanded")).toBe("true");
    expect(byLabel("录入左踏板").textContent).toBe("左踏板录入F19");
    expect(buttonNamed("恢复默认").disabled).toBe(true);
    expect(buttonNamed("互换").disabled).toBe(false);
  });

  it("binds a pressed pedal, swallowing the key from every other listener", () => {
    const heard = vi.fn();
    document.body.addEventListener("keydown", heard);
    const captures = vi.fn();
    window.addEventListener(INPUT_CAPTURE_EVENT, captures);
    view = render(<RhythmPedalSettings defaultOpen />);
    click(byLabel("录入右踏板"));
    expect(captures.mock.calls[0]![0].detail).toBe("pedal");
    expect(byLabel("录入右踏板").textContent).toContain("请踩一下");
    expect(buttonNamed("取消")).toBeDefined();
    const press = key("keydown", "F24");
    expect(press.defaultPrevented).toBe(true);
    expect(heard).not.toHaveBeenCalled();
    expect($('[role="status"]').textContent).toBe("已保存");
    key("keyup", "F24");
    expect($(".rps-head").textContent).toContain("右 F24");
    expect(buttonNamed("取消")).toBeUndefined();
    // Capture is over: keys pass through again.
    key("keydown", "F13");
    expect(heard).toHaveBeenCalledTimes(1);
    document.body.removeEventListener("keydown", heard);
    window.removeEventListener(INPUT_CAPTURE_EVENT, captures);
  });

  it("stops testing when another panel starts capturing, or when collapsed", () => {
    view = render(<RhythmPedalSettings defaultOpen />);
    click(buttonNamed("测试"));
    expect(byLabel("踏板测试计数").textContent).toBe("左踏板0次右踏板0次");
    key("keydown", "F19");
    expect(byLabel("踏板测试计数").textContent).toBe("左踏板1次右踏板0次");
    expect($(".rps-tile.rps-pressed")).not.toBeNull();
    act(() => announceInputCapture("wireless"));
    expect(byLabel("踏板测试计数")).toBeNull();
    click(buttonNamed("测试"));
    click($(".rps-head"));
    click($(".rps-head"));
    expect(byLabel("踏板测试计数")).toBeNull();
    expect(key("keydown", "F19").defaultPrevented).toBe(false);
  });
});

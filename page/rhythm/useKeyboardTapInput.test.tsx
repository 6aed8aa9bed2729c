// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { DUAL_KEY_BINDINGS_KEY, WIRELESS_BUTTON_KEY, isEditableTarget, type KeyMode } from "./keys";
import { render, type Rendered } from "./testing/render";
import { useKeyboardTapInput, type KeyboardTapOptions } from "./useKeyboardTapInput";

function Probe(props: KeyboardTapOptions) {
  useKeyboardTapInput(props);
  return <input aria-label="name" />;
}

let view: Rendered;
let onTap: ReturnType<typeof vi.fn<KeyboardTapOptions["onTap"]>>;
beforeEach(() => {
  localStorage.clear();
  vi.spyOn(performance, "now").mockReturnValue(5000);
  onTap = vi.fn<KeyboardTapOptions["onTap"]>();
});
afterEach(() => {
  view.unmount();
  vi.restoreAllMocks();
});

function mount(mode: KeyMode, extra: Partial<KeyboardTapOptions> = {}) {
  const props: KeyboardTapOptions = { mode, eventTiming: true, onTap, ...extra };
  view = render(<Probe {...props} />);
  return (next: Partial<KeyboardTapOptions>) => view.rerender(<Probe {...props} {...next} />);
}

function press(code: string, init: KeyboardEventInit & { timeStamp?: number; target?: Element } = {}) {
  const { timeStamp = 4900, target = document.body, ...rest } = init;
  const event = new KeyboardEvent("keydown", { code, bubbles: true, cancelable: true, ...rest });
  Object.defineProperty(event, "timeStamp", { value: timeStamp });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function release(code: string, target: Element = document.body) {
  const event = new KeyboardEvent("keyup", { code, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe("useKeyboardTapInput", () => {
  it("single mode: Space and both pedals tap left at the key event's time; KeyA does nothing", () => {
    mount("single");
    for (const code of ["Space", "F19", "F20", "KeyA"]) {
      press(code);
      release(code);
    }
    expect(onTap.mock.calls).toEqual([
      ["left", 4900],
      ["left", 4900],
      ["left", 4900],
    ]);
  });

  it("a stored wireless button taps left, stamped 39 ms before its event", () => {
    localStorage.setItem(WIRELESS_BUTTON_KEY, "Enter");
    mount("single");
    const event = press("Enter", { timeStamp: 4000 });
    expect(event.defaultPrevented).toBe(true);
    expect(onTap).toHaveBeenCalledWith("left", 3961);
  });

  it("dual mode with stored keys; each key taps once per press", () => {
    localStorage.setItem(DUAL_KEY_BINDINGS_KEY, '{"left":"KeyF","right":"KeyJ"}');
    mount("dual");
    press("KeyF");
    press("KeyF", { repeat: true });
    press("KeyJ");
    release("KeyF");
    press("KeyF");
    press("F20");
    press("KeyA");
    expect(onTap.mock.calls.map(([hand]) => hand)).toEqual(["left", "right", "left", "right"]);
  });

  it("keys typed into a text field are neither taps nor swallowed", () => {
    mount("single");
    const input = view.container.querySelector("input")!;
    const event = press("Space", { target: input });
    expect(event.defaultPrevented).toBe(false);
    expect(release("Space", input).defaultPrevented).toBe(false);
    expect(onTap).not.toHaveBeenCalled();
  });

  it("losing the window's focus forgets held keys", () => {
    mount("single");
    press("Space");
    act(() => {
      window.dispatchEvent(new Event("blur"));
    });
    press("Space");
    expect(onTap).toHaveBeenCalledTimes(2);
  });

  it("without event timing only the hand is given; without audio compensation the time is the same", () => {
    const rerender = mount("single", { eventTiming: false });
    press("Space");
    expect(onTap).toHaveBeenLastCalledWith("left");
    release("Space");
    rerender({ eventTiming: true, compensateAudio: false });
    press("Space", { timeStamp: 4321 });
    expect(onTap).toHaveBeenLastCalledWith("left", 4321);
  });

  it("stops listening when disabled", () => {
    const rerender = mount("single");
    rerender({ enabled: false });
    expect(press("Space").defaultPrevented).toBe(false);
    expect(onTap).not.toHaveBeenCalled();
  });
});

describe("isEditableTarget", () => {
  it.each([
    ['<input id="t">', true],
    ['<textarea id="t"></textarea>', true],
    ['<select id="t"></select>', true],
    ['<div contenteditable="true"><span id="t">x</span></div>', true],
    ['<div contenteditable=""><b id="t">x</b></div>', true],
    ['<div contenteditable="false"><b id="t">x</b></div>', false],
    ['<div role="textbox"><i id="t">x</i></div>', true],
    ['<button id="t">go</button>', false],
  ])("%s: %s", (html, editable) => {
    view = render(null);
    view.container.innerHTML = html;
    expect(isEditableTarget(view.container.querySelector("#t"))).toBe(editable);
  });

  it("is false for the window and for nothing", () => {
    view = render(null);
    expect(isEditableTarget(window)).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});

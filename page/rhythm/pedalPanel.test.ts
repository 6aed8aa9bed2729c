import { beforeEach, describe, expect, it, vi } from "vitest";
import { PEDAL_BINDINGS_KEY, saveDualKeyBindings } from "./keys";
import { PedalPanelModel } from "./pedalPanel";
import { installFakeStorage, type FakeStorage } from "../shell/testing/fakeStorage";
import * as T from "./texts";

let storage: FakeStorage;
let announce: ReturnType<typeof vi.fn<() => void>>;
let panel: PedalPanelModel;
beforeEach(() => {
  storage = installFakeStorage();
  announce = vi.fn<() => void>();
  panel = new PedalPanelModel(announce);
});

const down = (code: string, extra: object = {}) => panel.keydown({ code, ...extra });
const up = (code: string) => panel.keyup({ code });

describe("capturing a pedal", () => {
  it("the first accepted press saves; other keys but Escape wait for its release, which ends the capture", () => {
    panel.startCapture("left");
    expect(announce).toHaveBeenCalledTimes(1);
    expect(panel.getState()).toMatchObject({ capturing: "left", message: "踩一下左踏板", isError: false });
    expect(down("F13")).toBe(true);
    expect(panel.getState()).toMatchObject({ pedals: { left: "F13", right: "F20" }, message: T.PEDAL_SAVED });
    expect(storage.getItem(PEDAL_BINDINGS_KEY)).toBe('{"left":"F13","right":"F20"}');
    expect(down("F14")).toBe(true);
    expect(panel.getState().pedals.left).toBe("F13");
    expect(up("F14")).toBe(true);
    expect(panel.getState().capturing).toBe("left");
    expect(up("F13")).toBe(true);
    expect(panel.getState()).toMatchObject({ capturing: null, message: T.PEDAL_SAVED });
    expect(down("F15")).toBe(false); // no longer taking keys
  });

  it("a modifier chord shows its message and binds nothing", () => {
    panel.startCapture("right");
    down("F13", { ctrlKey: true });
    expect(panel.getState()).toMatchObject({ message: T.PEDAL_SINGLE_KEY_ONLY, isError: true, pedals: { right: "F20" } });
    up("F13");
    down("F14", { altKey: true });
    expect(panel.getState().message).toBe(T.PEDAL_SINGLE_KEY_ONLY);
  });

  it.each([
    ["F12", "F12", T.PEDAL_KEY_UNUSABLE],
    ["a key that is not a pedal key", "Tab", T.PEDAL_KEY_UNUSABLE],
    ["the other pedal's key", "F20", T.PEDAL_SAME_TEXT],
    ["the right hand's keyboard key", "KeyL", T.PEDAL_LEFT_CONFLICT_TEXT],
  ])("refuses %s", (_, code, message) => {
    panel.startCapture("left");
    down(code);
    expect(panel.getState()).toMatchObject({ capturing: "left", message, isError: true, pedals: { left: "F19" } });
  });

  it("a storage failure shows the not-saved message", () => {
    panel.startCapture("left");
    storage.failAllWrites = true;
    down("F13");
    expect(panel.getState()).toMatchObject({ message: T.PEDAL_NOT_SAVED, isError: true, pedals: { left: "F19" } });
  });

  it("repeats and keys already down are ignored; Escape cancels", () => {
    panel.startCapture("left");
    down("F13", { repeat: true });
    expect(panel.getState().pedals.left).toBe("F19");
    down("F12");
    down("F12");
    expect(panel.getState().message).toBe(T.PEDAL_KEY_UNUSABLE);
    expect(down("Escape")).toBe(true);
    expect(panel.getState()).toMatchObject({ capturing: null, message: "" });
  });
});

describe("testing pedals", () => {
  it("counts each pedal's presses, shows the pressed state and names keys that are not bound", () => {
    panel.toggleTest();
    expect(panel.getState()).toMatchObject({ testing: true, counts: { left: 0, right: 0 } });
    down("F19");
    expect(panel.getState()).toMatchObject({ counts: { left: 1, right: 0 }, pressed: { left: true, right: false } });
    down("F19"); // still held
    up("F19");
    down("F19");
    down("F20");
    expect(panel.getState()).toMatchObject({ counts: { left: 2, right: 1 }, pressed: { left: true, right: true } });
    up("F20");
    expect(panel.getState().pressed).toEqual({ left: true, right: false });
    down("KeyQ");
    expect(panel.getState()).toMatchObject({ message: T.PEDAL_NOT_BOUND, isError: false });
    panel.toggleTest();
    expect(panel.getState()).toMatchObject({ testing: false, message: "", pressed: { left: false, right: false } });
  });
});

describe("panel actions", () => {
  it("swaps, restores the default and cancels", () => {
    saveDualKeyBindings({ left: "KeyA", right: "KeyL" });
    panel.swap();
    expect(panel.getState().pedals).toEqual({ left: "F20", right: "F19" });
    expect(storage.getItem(PEDAL_BINDINGS_KEY)).toBe('{"left":"F20","right":"F19"}');
    panel.restoreDefault();
    expect(panel.getState()).toMatchObject({ pedals: { left: "F19", right: "F20" }, message: "" });
    expect(storage.getItem(PEDAL_BINDINGS_KEY)).toBeNull();
    panel.startCapture("left");
    panel.cancel();
    expect(panel.getState()).toMatchObject({ capturing: null, message: "" });
  });

  it("a swap that would collide with a hand key shows the rule's message", () => {
    storage.setItem(PEDAL_BINDINGS_KEY, '{"left":"KeyA","right":"F20"}');
    panel = new PedalPanelModel(announce);
    panel.swap();
    expect(panel.getState()).toMatchObject({ message: T.PEDAL_RIGHT_CONFLICT_TEXT, isError: true });
    expect(panel.getState().pedals).toEqual({ left: "KeyA", right: "F20" });
  });

  it("a failed reset shows the not-saved message", () => {
    storage.failAllWrites = true;
    panel.restoreDefault();
    expect(panel.getState()).toMatchObject({ message: T.PEDAL_NOT_SAVED, isError: true });
  });

  it("stop keeps the message; losing the focus empties it", () => {
    panel.startCapture("left");
    panel.stop();
    expect(panel.getState()).toMatchObject({ capturing: null, message: "踩一下左踏板" });
    panel.startCapture("right");
    panel.blur();
    expect(panel.getState()).toMatchObject({ capturing: null, message: "" });
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { compensateTapTime, eventTimeToPerformanceMs, tapCompensationMs, type EventClocks, type TapKind } from "./compensation";
import {
  DUAL_KEY_BINDINGS_KEY,
  PEDAL_BINDINGS_KEY,
  WIRELESS_BUTTON_KEY,
  createKeyRouter,
  isDefaultPedalBindings,
  isPedalKey,
  isTapKey,
  isWirelessButtonKey,
  keyLabel,
  loadDualKeyBindings,
  loadPedalBindings,
  loadWirelessButtonKey,
  pedalKeyLabel,
  resetPedalBindings,
  resolveHand,
  saveDualKeyBindings,
  savePedalBindings,
  saveWirelessButtonKey,
  singleTapKeys,
  validateDualKeyBindings,
  validatePedalBindings,
  validateWirelessButtonKey,
  type KeyMode,
  type PedalBindings,
} from "./keys";
import { installFakeShell, removeFakeShell } from "../shell/testing/fakeShell";
import { installFakeStorage, type FakeStorage } from "../shell/testing/fakeStorage";
import * as T from "./texts";

let storage: FakeStorage;
beforeEach(() => {
  storage = installFakeStorage();
});

describe("key kinds and labels", () => {
  it.each([
    ["KeyA", true, true, true],
    ["Digit7", true, true, true],
    ["Numpad3", true, true, true],
    ["Space", true, true, true],
    ["Slash", true, true, true],
    ["IntlBackslash", true, true, true],
    ["F13", false, true, true],
    ["F24", false, true, true],
    ["F12", false, false, false],
    ["F25", false, false, false],
    ["Enter", false, false, true],
    ["NumpadEnter", false, false, true],
    ["Escape", false, false, false],
    ["Tab", false, false, false],
    ["ShiftLeft", false, false, false],
    ["Keya", false, false, false],
    ["toString", false, false, false],
  ])("%s: tap %s, pedal %s, wireless %s", (code, tap, pedal, wireless) => {
    expect([isTapKey(code), isPedalKey(code), isWirelessButtonKey(code)]).toEqual([tap, pedal, wireless]);
  });

  it.each([
    ["KeyQ", "Q", "Q"],
    ["Digit0", "0", "0"],
    ["Numpad5", "小键盘 5", "小键盘 5"],
    ["Space", "空格", "空格"],
    ["ArrowLeft", "←", "←"],
    ["IntlBackslash", "国际键 \\", "国际键 \\"],
    ["NumpadMultiply", "小键盘 *", "小键盘 *"],
    ["Backquote", "`", "`"],
    ["Quote", "'", "'"],
    ["F19", "未设置", "F19"],
    ["Enter", "未设置", "未设置"],
    ["Escape", "未设置", "未设置"],
  ])("%s is labelled %s (as a pedal %s)", (code, label, pedalLabel) => {
    expect(keyLabel(code)).toBe(label);
    expect(pedalKeyLabel(code)).toBe(pedalLabel);
  });

  it("unset keys are labelled as unset", () => {
    expect(keyLabel(undefined)).toBe(T.KEY_UNSET_LABEL);
    expect(pedalKeyLabel(null)).toBe(T.KEY_UNSET_LABEL);
  });
});

describe("binding validation", () => {
  it.each<[unknown, string | null]>([
    [{ left: "KeyA", right: "KeyL" }, null],
    [{ left: "Space", right: "Digit1" }, null],
    [{ left: "KeyA", right: "KeyA" }, T.DUAL_KEY_SAME_TEXT],
    [{ left: "Enter", right: "KeyL" }, T.DUAL_KEY_KIND_TEXT],
    [{ left: "KeyA" }, T.DUAL_KEY_KIND_TEXT],
    [null, T.DUAL_KEY_KIND_TEXT],
  ])("dual keys %j: %s", (pair, message) => {
    expect(validateDualKeyBindings(pair)).toBe(message);
  });

  it.each<[unknown, string | null]>([
    [{ left: "KeyL" }, T.PEDAL_LEFT_CONFLICT_TEXT],
    [{ left: "KeyA" }, null],
    [{ right: "KeyL" }, null],
    [{ right: "KeyA" }, T.PEDAL_RIGHT_CONFLICT_TEXT],
    [{ left: "F12" }, T.PEDAL_KEY_KIND_TEXT],
    [{ right: "F24" }, null],
    [{}, null],
    [{ left: "F19", right: "F19" }, T.PEDAL_SAME_TEXT],
    [{ left: "KeyL", right: "KeyL" }, T.PEDAL_SAME_TEXT],
    [{ left: "F19", right: "Enter" }, T.PEDAL_KEY_KIND_TEXT],
    [[], T.PEDAL_INVALID_TEXT],
    ["F19", T.PEDAL_INVALID_TEXT],
    [null, T.PEDAL_INVALID_TEXT],
  ])("pedals %j with the default keys: %s", (pedals, message) => {
    expect(validatePedalBindings(pedals, { left: "KeyA", right: "KeyL" })).toBe(message);
  });

  it.each<[string | null, string | null]>([
    [null, null],
    ["Enter", null],
    ["F13", null],
    ["Space", null],
    ["Escape", T.WIRELESS_KEY_KIND_TEXT],
    ["F12", T.WIRELESS_KEY_KIND_TEXT],
    ["KeyA", T.WIRELESS_HAND_KEY_CONFLICT_TEXT],
    ["KeyL", T.WIRELESS_HAND_KEY_CONFLICT_TEXT],
    ["F19", T.WIRELESS_PEDAL_CONFLICT_TEXT],
    ["F20", T.WIRELESS_PEDAL_CONFLICT_TEXT],
  ])("wireless button %s with the default keys and pedals: %s", (code, message) => {
    expect(validateWirelessButtonKey(code, { left: "F19", right: "F20" }, { left: "KeyA", right: "KeyL" })).toBe(message);
  });
});

describe("stored bindings", () => {
  it("dual keys round-trip; invalid or unreadable ones load as the default", () => {
    expect(loadDualKeyBindings()).toEqual({ left: "KeyA", right: "KeyL" });
    expect(saveDualKeyBindings({ left: "KeyF", right: "KeyJ" })).toBe(true);
    expect(storage.getItem(DUAL_KEY_BINDINGS_KEY)).toBe('{"left":"KeyF","right":"KeyJ"}');
    expect(loadDualKeyBindings()).toEqual({ left: "KeyF", right: "KeyJ" });
    expect(saveDualKeyBindings({ left: "KeyF", right: "KeyF" })).toBe(false);
    storage.setItem(DUAL_KEY_BINDINGS_KEY, '{"left":"Tab","right":"KeyJ"}');
    expect(loadDualKeyBindings()).toEqual({ left: "KeyA", right: "KeyL" });
    storage.setItem(DUAL_KEY_BINDINGS_KEY, "{not json");
    expect(loadDualKeyBindings()).toEqual({ left: "KeyA", right: "KeyL" });
    storage.failAllWrites = true;
    expect(saveDualKeyBindings({ left: "KeyF", right: "KeyJ" })).toBe(false);
  });

  it("pedals keep only their set sides; a stored pair that no longer validates loads as the default", () => {
    expect(loadPedalBindings()).toEqual({ left: "F19", right: "F20" });
    expect(savePedalBindings({ right: "F24" })).toBe(true);
    expect(storage.getItem(PEDAL_BINDINGS_KEY)).toBe('{"right":"F24"}');
    expect(loadPedalBindings()).toEqual({ right: "F24" });
    expect(savePedalBindings({ left: "KeyA", right: "KeyS" })).toBe(true);
    // The dual-play keys change so that the right hand's key is the left pedal's.
    expect(saveDualKeyBindings({ left: "KeyF", right: "KeyA" })).toBe(true);
    expect(loadPedalBindings()).toEqual({ left: "F19", right: "F20" });
    expect(savePedalBindings({ left: "KeyA" })).toBe(false);
    storage.setItem(PEDAL_BINDINGS_KEY, "{}");
    expect(loadPedalBindings({ left: "F13" })).toEqual({ left: "F13" });
  });

  it("resetting the pedals removes them; a failing store answers false", () => {
    savePedalBindings({ left: "F13", right: "F14" });
    expect(resetPedalBindings()).toBe(true);
    expect(storage.getItem(PEDAL_BINDINGS_KEY)).toBeNull();
    expect(isDefaultPedalBindings(loadPedalBindings())).toBe(true);
    expect(isDefaultPedalBindings({ left: "F20", right: "F19" })).toBe(false);
    storage.failAllWrites = true;
    expect(resetPedalBindings()).toBe(false);
    expect(savePedalBindings({ left: "F13" })).toBe(false);
  });

  it("the wireless button: none is the empty text; invalid and conflicting keys are refused", () => {
    expect(loadWirelessButtonKey()).toBeNull();
    expect(loadWirelessButtonKey("Enter")).toBe("Enter");
    expect(saveWirelessButtonKey("NumpadEnter")).toBe(true);
    expect(loadWirelessButtonKey("Enter")).toBe("NumpadEnter");
    expect(saveWirelessButtonKey(null)).toBe(true);
    expect(storage.getItem(WIRELESS_BUTTON_KEY)).toBe("");
    expect(loadWirelessButtonKey("Enter")).toBeNull();
    expect(saveWirelessButtonKey("Escape")).toBe(false);
    expect(saveWirelessButtonKey("KeyL")).toBe(false);
    expect(saveWirelessButtonKey("F20")).toBe(false);
    expect(storage.getItem(WIRELESS_BUTTON_KEY)).toBe("");
    storage.setItem(WIRELESS_BUTTON_KEY, "Escape");
    expect(loadWirelessButtonKey("Enter")).toBeNull();
    storage.failAllReads = true;
    expect(loadWirelessButtonKey("Enter")).toBeNull();
    expect(saveWirelessButtonKey("Enter")).toBe(false);
  });
});

describe("routing keys to hands", () => {
  const keys = { left: "KeyA", right: "KeyL" };
  const pedals = { left: "F19", right: "F20" };
  it.each<[KeyMode, string, PedalBindings, string | null]>([
    ["single", "Space", pedals, "left"],
    ["single", "F19", pedals, "left"],
    ["single", "F20", pedals, "left"],
    ["single", "KeyA", pedals, null],
    ["single", "F19", { left: "F19", right: "F19" }, null],
    ["dual", "KeyA", pedals, "left"],
    ["dual", "KeyL", pedals, "right"],
    ["dual", "F19", pedals, "left"],
    ["dual", "F20", pedals, "right"],
    ["dual", "Space", pedals, null],
    ["dual", "KeyL", { left: "KeyL" }, "right"],
    ["dual", "F19", { left: "KeyL" }, null],
  ])("%s mode: %s with pedals %j taps %s", (mode, code, p, hand) => {
    expect(resolveHand(code, mode, p, keys)).toBe(hand);
  });

  it("a held key taps once; repeats and modifier chords are swallowed without a tap", () => {
    const router = createKeyRouter({ mode: "dual", pedalBindings: pedals });
    expect(router.keydown({ code: "KeyA" })).toEqual({ preventDefault: true, hand: "left" });
    expect(router.keydown({ code: "KeyA" })).toEqual({ preventDefault: true });
    expect(router.keydown({ code: "KeyA", repeat: true })).toEqual({ preventDefault: true });
    expect(router.keyup({ code: "KeyA" })).toBe(true);
    expect(router.keydown({ code: "KeyA" })).toEqual({ preventDefault: true, hand: "left" });
    expect(router.keydown({ code: "KeyL", ctrlKey: true })).toEqual({ preventDefault: true });
    expect(router.keydown({ code: "F19", altKey: true })).toEqual({ preventDefault: true });
    expect(router.keydown({ code: "KeyQ" })).toEqual({ preventDefault: false });
    expect(router.keyup({ code: "KeyQ" })).toBe(false);
    router.reset();
    expect(router.held.size).toBe(0);
  });

  it("single mode: Meta with Space is swallowed; the wireless button taps left", () => {
    const router = createKeyRouter({ mode: "single", pedalBindings: pedals, wirelessButtonKey: "Enter" });
    expect(router.keydown({ code: "Space", metaKey: true })).toEqual({ preventDefault: true });
    expect(router.keydown({ code: "Enter" })).toEqual({ preventDefault: true, hand: "left", wireless: true });
    expect(router.keydown({ code: "KeyA" })).toEqual({ preventDefault: false });
  });

  it("keys typed into a text field are neither taps nor swallowed", () => {
    const router = createKeyRouter({ mode: "single", pedalBindings: pedals });
    expect(router.keydown({ code: "Space" }, true)).toEqual({ preventDefault: false });
    expect(router.keyup({ code: "Space" }, true)).toBe(false);
  });

  it.each<[string, PedalBindings, string | null, string[]]>([
    ["default pedals, no button", pedals, null, ["Space:space", "F19:leftPedal", "F20:rightPedal"]],
    ["a button on Enter", pedals, "Enter", ["Enter:wireless", "Space:space", "F19:leftPedal", "F20:rightPedal"]],
    ["the button on Space", pedals, "Space", ["Space:wireless", "F19:leftPedal", "F20:rightPedal"]],
    ["one pedal", { right: "KeyP" }, null, ["Space:space", "KeyP:rightPedal"]],
    ["pedals on a hand key", { left: "KeyL", right: "F20" }, null, ["Space:space"]],
  ])("single mode with %s lists exactly the keys that tap", (_, p, button, listed) => {
    const tapKeys = singleTapKeys(p, button, keys);
    expect(tapKeys.map((k) => `${k.code}:${k.kind}`)).toEqual(listed);
    const router = createKeyRouter({ mode: "single", pedalBindings: p, keyBindings: keys, wirelessButtonKey: button });
    for (const code of ["Space", "Enter", "F19", "F20", "KeyA", "KeyL", "KeyP"]) {
      const taps = router.keydown({ code }).hand !== undefined;
      router.reset();
      expect([code, taps]).toEqual([code, tapKeys.some((k) => k.code === code)]);
    }
  });

  it("an invalid wireless button key is ignored", () => {
    const router = createKeyRouter({ mode: "single", pedalBindings: pedals, wirelessButtonKey: "Escape" });
    expect(router.keydown({ code: "Escape" })).toEqual({ preventDefault: false });
  });
});

describe("tap-time compensation", () => {
  it.each<[TapKind, boolean, number]>([
    ["screen", true, 0],
    ["wired", true, 0],
    ["button", true, 39],
    ["button", false, 39],
    ["wrist", true, 0],
  ])("%s (audio %s) moves back %s ms", (kind, audio, ms) => {
    expect(tapCompensationMs(kind, audio)).toBe(ms);
    expect(compensateTapTime(5000, kind, audio)).toBe(5000 - ms);
  });

  it.each<[string, unknown, EventClocks, number]>([
    ["epoch event time", 1_700_000_000_000, { now: 12000, timeOrigin: 1_699_999_990_000 }, 10000],
    ["epoch time from the wall clock", 1_700_000_000_000, { now: 12000, timeOrigin: undefined, wallNow: 1_700_000_002_000 }, 10000],
    ["epoch time without any origin", 1_700_000_000_000, { now: 12000, timeOrigin: undefined, wallNow: undefined }, 12000],
    ["performance time", 11000, { now: 12000 }, 11000],
    ["older than 60 s", 5000, { now: 70000 }, 70000],
    ["exactly 60 s old", 10000, { now: 70000 }, 10000],
    ["in the future", 12001, { now: 12000 }, 12000],
    ["zero", 0, { now: 12000 }, 12000],
    ["not a number", "soon", { now: 12000 }, 12000],
    ["NaN", NaN, { now: 12000 }, 12000],
  ])("eventTimeToPerformanceMs: %s", (_, time, clocks, expected) => {
    expect(eventTimeToPerformanceMs(time, clocks)).toBe(expected);
  });

  it("takes the window's time of the press only when it lies within the last second", () => {
    const pressAt = new Map<Event, number>();
    Object.assign(installFakeShell(), { pressTime: (event: Event) => pressAt.get(event) });
    try {
      const pressed = (at: number) => {
        const event = new Event("keydown");
        pressAt.set(event, at);
        return event;
      };
      const now = 50_000;
      const stamp = (event: Event) => Math.min(event.timeStamp, now);
      // Handled 40 ms after the press; read a millisecond after the handler's time (clocks
      // read to a millisecond): now.
      expect(eventTimeToPerformanceMs(pressed(now - 40), { now })).toBe(now - 40);
      expect(eventTimeToPerformanceMs(pressed(now + 1.2), { now })).toBe(now);
      // A press 5 s before its handler, or well after it, belongs to no tap of now.
      const old = pressed(now - 5000);
      expect(eventTimeToPerformanceMs(old, { now })).toBe(stamp(old));
      const ahead = pressed(now + 50);
      expect(eventTimeToPerformanceMs(ahead, { now })).toBe(stamp(ahead));
    } finally {
      removeFakeShell();
    }
  });

  it("falls back to the page's clock when no usable now is given", () => {
    const before = performance.now();
    const result = eventTimeToPerformanceMs(0, { now: -5 });
    expect(result).toBeGreaterThanOrEqual(before);
    expect(result).toBeLessThanOrEqual(performance.now());
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { installFakeStorage, type FakeStorage } from "../shell/testing/fakeStorage";
import {
  DUAL_HAND_DEVICES_KEY,
  TapDeduplicator,
  batteryLabel,
  batteryPercentFromMillivolts,
  displayBatteryPercent,
  loadDualHandDevices,
  matchesTransport,
  saveDualHandDevices,
  statusMatchesDevice,
  type SensorStatusLike,
  type WristTransport,
} from "./wristInput";

describe("TapDeduplicator", () => {
  it("passes a peak time once, and again after 64 other accepted taps", () => {
    const d = new TapDeduplicator();
    expect(d.accept(1000)).toBe(true);
    expect(d.accept(1000)).toBe(false);
    for (let i = 1; i <= 63; i += 1) expect(d.accept(1000 + i)).toBe(true);
    expect(d.accept(1000)).toBe(false);
    expect(d.accept(5000)).toBe(true);
    expect(d.seen.size).toBe(64);
    expect(d.accept(1000)).toBe(true);
  });

  it.each([[-1], [NaN], [Infinity], ["12"], [undefined]])("refuses %s", (peak) => {
    expect(new TapDeduplicator().accept(peak)).toBe(false);
  });

  it("forgets everything on reset", () => {
    const d = new TapDeduplicator();
    d.accept(7);
    d.reset();
    expect(d.accept(7)).toBe(true);
  });
});

describe("sensor filters", () => {
  it.each<[string | undefined, WristTransport | undefined, string | undefined, boolean]>([
    [undefined, undefined, undefined, true],
    ["X", undefined, undefined, true],
    [undefined, "usb", undefined, true],
    ["X", "usb", undefined, false],
    ["X", "bluetooth", "X", true],
    ["Y", "bluetooth", "X", false],
    [undefined, "bluetooth", "X", false],
    ["X", "bluetooth", undefined, false],
  ])("tap from %s through %s for %s: %s", (tapDevice, transport, deviceId, expected) => {
    expect(matchesTransport(tapDevice === undefined ? {} : { deviceId: tapDevice }, transport, deviceId)).toBe(expected);
  });

  it.each<[SensorStatusLike, string | undefined, boolean]>([
    [{ connected: true, deviceId: "X" }, "X", true],
    [{ connected: false, deviceId: "X" }, "X", true],
    [{ connected: true, deviceId: "Y" }, "X", false],
    [{ connected: false, deviceId: null }, "X", true],
    [{ connected: true, deviceId: null }, "X", false],
    [{ connected: false, deviceId: "Y" }, "X", false],
  ])("status %j concerns %s: %s", (status, deviceId, expected) => {
    expect(statusMatchesDevice(status, deviceId)).toBe(expected);
  });
});

describe("battery", () => {
  it.each([
    [3400, 0],
    [3000, 0],
    [3650, 8],
    [3750, 20],
    [3749.6, 20],
    [4100, 88],
    [4200, 100],
    [4250, 100],
    [3965, 73],
  ])("%s mV is %s %%", (mv, percent) => {
    expect(batteryPercentFromMillivolts(mv)).toBe(percent);
  });

  it.each<[unknown, unknown, number | undefined, string]>([
    [55, 2400, 55, "55%"],
    [0, undefined, undefined, "电量 --"],
    [55.4, null, 55, "55%"],
    [120, undefined, undefined, "电量 --"],
    [10, 4100, 88, "88%"],
    [10, 4500, 100, "100%"],
    [10, 2500, 0, "0%"],
  ])("percent %s with %s mV shows %s", (percent, mv, shown, label) => {
    expect(displayBatteryPercent(percent, mv)).toBe(shown);
    expect(batteryLabel({ batteryPercent: percent as number, batteryMillivolts: mv as number })).toBe(label);
  });

  it("marks a charging sensor", () => {
    expect(batteryLabel({ batteryMillivolts: 3750, batteryCharging: true })).toBe("20% · 充电中");
    expect(batteryLabel({ batteryCharging: true })).toBe("电量 --");
  });
});

describe("dual-hand sensor bindings", () => {
  let storage: FakeStorage;
  beforeEach(() => {
    storage = installFakeStorage();
  });

  it.each<[string | null, object]>([
    [null, {}],
    ['{"left":"A","right":"B"}', { left: "A", right: "B" }],
    ['{"left":"A","right":7}', { left: "A" }],
    ["[1]", {}],
    ["{oops", {}],
  ])("stored %s loads as %j", (stored, expected) => {
    if (stored !== null) storage.setItem(DUAL_HAND_DEVICES_KEY, stored);
    expect(loadDualHandDevices()).toEqual(expected);
  });

  it("saving writes JSON and lets a storage failure reach the caller", () => {
    saveDualHandDevices({ left: "A", right: "B" });
    expect(storage.getItem(DUAL_HAND_DEVICES_KEY)).toBe('{"left":"A","right":"B"}');
    storage.failAllWrites = true;
    expect(() => saveDualHandDevices({ left: "A" })).toThrow();
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../shell/testing/fakeShell";
import { flush, render, type Rendered } from "../rhythm/testing/render";
import { DUAL_HAND_DEVICES_KEY } from "../rhythm/wristInput";
import { DualSensorPicker } from "./DualSensorPicker";
import { signalText } from "./sensors";

let view: Rendered;
let shell: FakeShell;

const rows = [
  { id: "00000000-0000-0000-0000-aabbccdd0001", name: "VX Sensor L", shortId: null, rssi: -50, batteryPercent: 80, connected: false },
  { id: "00000000-0000-0000-0000-aabbccdd00ef", name: "VX Sensor R", shortId: "R2", rssi: -80, batteryMillivolts: 3750, connected: false },
];
const [L, R] = [rows[0]!.id, rows[1]!.id];

beforeEach(() => {
  localStorage.clear();
  shell = new FakeShell().install();
  shell.handle("scan_bluetooth_motion_devices", () => rows);
  shell.handle("select_bluetooth_motion_devices", (args) =>
    (args.deviceIds as string[]).map((id) => ({ connected: true, deviceId: id, batteryPercent: 90 })),
  );
});
afterEach(() => {
  view?.unmount();
  FakeShell.uninstall();
});

const text = () => view.container.textContent ?? "";
const rowButton = (row: number, hand: string) =>
  view.container.querySelectorAll("li")[row]!.querySelectorAll("button")[hand === "左手" ? 0 : 1] as HTMLButtonElement;
const selects = () => shell.calls.filter((c) => c.cmd === "select_bluetooth_motion_devices");

describe("DualSensorPicker", () => {
  it("scans on opening and lists sensors with id, signal and battery", async () => {
    view = render(<DualSensorPicker />);
    await flush();
    expect(text()).toContain("连接左右手设备");
    expect(text()).toContain("编号 0001 · 信号强 · 80%");
    expect(text()).toContain("编号 R2 · 信号较弱 · 20%");
    expect(text()).toContain("先分别点选左手和右手设备。");
    expect(selects()).toHaveLength(0);
  });

  it("selects the pair once both hands are bound, and moving a sensor unbinds the other hand", async () => {
    view = render(<DualSensorPicker />);
    await flush();
    act(() => rowButton(0, "左手").click());
    await flush();
    expect(selects()).toHaveLength(0);
    act(() => rowButton(1, "右手").click());
    await flush();
    expect(selects()).toHaveLength(1);
    expect(selects()[0]!.args).toEqual({ deviceIds: [L, R] });
    expect(text()).toContain("左手 已连接");
    expect(text()).toContain("两台设备已分配");
    expect(JSON.parse(localStorage.getItem(DUAL_HAND_DEVICES_KEY)!)).toEqual({ left: L, right: R });
    // The left sensor to the right hand: the left hand is left unbound and nothing is sent.
    act(() => rowButton(0, "右手").click());
    await flush();
    expect(selects()).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(DUAL_HAND_DEVICES_KEY)!)).toEqual({ right: L });
    expect(text()).toContain("左手 未连接");
  });

  it("takes status events into the rows", async () => {
    view = render(<DualSensorPicker />);
    await flush();
    act(() => shell.emit("bluetooth-motion-status", { connected: true, deviceId: R, batteryPercent: 55, batteryCharging: true }));
    expect(text()).toContain("编号 R2 · 信号较弱 · 55% · 充电中");
    expect(view.container.querySelectorAll(".vx-pairing__row--connected")).toHaveLength(1);
  });

  it("shows failures", async () => {
    shell.handle("scan_bluetooth_motion_devices", () => {
      throw "蓝牙不可用";
    });
    view = render(<DualSensorPicker />);
    await flush();
    expect(text()).toContain("蓝牙不可用");
    expect(text()).not.toContain("未发现设备");
  });

  it("shows only its title outside the shell", () => {
    FakeShell.uninstall();
    view = render(<DualSensorPicker />);
    expect(text()).toBe("双设备连接");
  });

  it.each([
    [undefined, "信号未知"],
    [-60, "信号强"],
    [-61, "信号中等"],
    [-75, "信号中等"],
    [-76, "信号较弱"],
  ])("signal %s", (rssi, label) => expect(signalText(rssi)).toBe(label));
});

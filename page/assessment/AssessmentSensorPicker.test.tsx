// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../shell/testing/fakeShell";
import { flush, render, type Rendered } from "../rhythm/testing/render";
import { DUAL_HAND_DEVICES_KEY } from "../rhythm/wristInput";
import { AssessmentSensorPicker } from "./AssessmentSensorPicker";

const L = "00000000-0000-0000-0000-aabbccdd0001";
const R = "00000000-0000-0000-0000-aabbccdd0002";
let view: Rendered;
let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  shell = new FakeShell().install();
});
afterEach(() => {
  view?.unmount();
  FakeShell.uninstall();
});

const rowTexts = () => Array.from(view.container.querySelectorAll(".as-picker-row")).map((row) => row.textContent);

describe("the assessment's sensor picker", () => {
  it("with two sensors paired for two-hand play marks only the one the assessment uses", async () => {
    localStorage.setItem(DUAL_HAND_DEVICES_KEY, JSON.stringify({ left: L, right: R }));
    // both are selected for two-hand play; the status (what the assessment reads) names the left one
    shell.handle("bluetooth_motion_status", () => ({ connected: true, deviceId: L, deviceName: "腕带 L", batteryPercent: 80 }));
    shell.handle("scan_bluetooth_motion_devices", () => [
      { id: L, name: "腕带 L", shortId: "L1", rssi: -50, batteryPercent: 80, connected: true, selected: true },
      { id: R, name: "腕带 R", shortId: "R2", rssi: -70, batteryPercent: 60, connected: true, selected: true },
    ]);
    view = render(<AssessmentSensorPicker />);
    await flush();
    act(() => (view.container.querySelector(".as-picker-trigger") as HTMLButtonElement).click());
    await flush();
    expect(view.container.textContent).toContain("每次训练使用 1 台设备");
    expect(rowTexts()).toEqual([
      "左手 · 腕带 L编号 L1 · 信号强80%当前使用",
      "右手 · 腕带 R编号 R2 · 信号中等60%可选择",
    ]);
    expect(view.container.querySelectorAll(".as-picker-row.is-selected")).toHaveLength(1);
  });
});

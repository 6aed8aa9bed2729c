// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WIRELESS_BUTTON_KEY } from "./keys";
import { FakeShell } from "./testing/fakeShell";
import { flush, render, type Rendered } from "./testing/render";
import { useWristTapInput } from "./useWristTapInput";
import type { MotionDeviceStatus, WristTapOptions } from "./wristInput";

function Probe(props: WristTapOptions) {
  useWristTapInput(props);
  return null;
}

const usbTap = (peakUs: number, latencyMs = 20) => ({ peakUs, detectedUs: peakUs + 20000, latencyMs, source: "motion" });
const bleTap = (peakUs: number, deviceId: string, latencyMs = 20) => ({
  ...usbTap(peakUs, latencyMs),
  source: "clap",
  sequence: 1,
  deviceId,
  deviceName: `VX Sensor ${deviceId}`,
});

let shell: FakeShell;
let now: number;
let view: Rendered | null;
let statusReply: () => MotionDeviceStatus;

beforeEach(() => {
  vi.useFakeTimers();
  now = 10000;
  vi.spyOn(performance, "now").mockImplementation(() => now);
  localStorage.clear();
  shell = new FakeShell().install();
  statusReply = () => ({ connected: true, portName: "/dev/ttyACM0", deviceName: "XIAO nRF52840 Sense Plus" });
  shell.handle("connect_motion_device", () => statusReply());
  view = null;
});

afterEach(() => {
  view?.unmount();
  FakeShell.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mount(props: Partial<WristTapOptions> = {}) {
  const onTap = vi.fn();
  const onStatus = vi.fn();
  const all: WristTapOptions = { enabled: true, onTap, onStatus, ...props };
  view = render(<Probe {...all} />);
  await flush();
  return {
    onTap,
    onStatus,
    rerender: async (next: Partial<WristTapOptions>) => {
      view!.rerender(<Probe {...all} {...next} />);
      await flush();
    },
  };
}

describe("useWristTapInput", () => {
  it("places a tap its latency earlier, clamped to 0..250 ms, and names the receiver", async () => {
    const { onTap, onStatus } = await mount();
    expect(onStatus).toHaveBeenCalledWith(statusReply());
    shell.emit("motion-tap", usbTap(1, 400));
    shell.emit("motion-tap", usbTap(2, -5));
    shell.emit("motion-tap", usbTap(3, 12.5));
    expect(onTap.mock.calls.map(([t]) => t)).toEqual([9750, 10000, 9987.5]);
    expect(onTap.mock.calls[2]![1]).toEqual({
      inputSource: "wrist",
      inputLatencyMs: 12.5,
      inputDeviceId: "/dev/ttyACM0",
      inputDeviceName: "XIAO nRF52840 Sense Plus",
      inputTransport: undefined,
      inputConnectionInterrupted: false,
    });
    // Emitted 40 ms before the page took it up (a busy frame): placed by its emission; an
    // emission time that is not plausible (in the future, or long ago) counts as now.
    onTap.mockClear();
    shell.emit("motion-tap", usbTap(4, 10), now - 40);
    shell.emit("motion-tap", usbTap(5, 10), now + 30);
    shell.emit("motion-tap", usbTap(6, 10), now - 5000);
    expect(onTap.mock.calls.map(([t]) => t)).toEqual([9950, 9990, 9990]);
  });

  it("passes a tap delivered twice once, and nothing while disabled", async () => {
    const { onTap, rerender } = await mount();
    shell.emit("motion-tap", usbTap(500));
    shell.emit("motion-tap", usbTap(500));
    await rerender({ enabled: false });
    shell.emit("motion-tap", usbTap(600));
    expect(onTap).toHaveBeenCalledTimes(1);
    await rerender({ enabled: true });
    shell.emit("motion-tap", usbTap(500)); // the memory was reset when taps were enabled again
    expect(onTap).toHaveBeenCalledTimes(2);
  });

  it("with Bluetooth and a sensor id: only that sensor's taps, and the USB receiver left alone", async () => {
    const { onTap, onStatus } = await mount({ transport: "bluetooth", deviceId: "X" });
    shell.emit("motion-tap", usbTap(1));
    shell.emit("motion-tap", bleTap(2, "Y"));
    shell.emit("motion-tap", bleTap(3, "X"));
    shell.emit("motion-device-status", { connected: false, portName: null, deviceName: null });
    vi.advanceTimersByTime(10_000);
    await flush();
    expect(shell.commandCount("connect_motion_device")).toBe(0);
    expect(onStatus).not.toHaveBeenCalled();
    expect(onTap).toHaveBeenCalledTimes(1);
    expect(onTap.mock.calls[0]![1]).toMatchObject({ inputDeviceId: "X", inputDeviceName: "VX Sensor X", inputTransport: "bluetooth" });
  });

  it("with USB: taps that carry a sensor id are dropped", async () => {
    const { onTap } = await mount({ transport: "usb" });
    shell.emit("motion-tap", bleTap(1, "X"));
    shell.emit("motion-tap", usbTap(2));
    expect(onTap).toHaveBeenCalledTimes(1);
    expect(onTap.mock.calls[0]![1]).toMatchObject({ inputTransport: "usb" });
  });

  it("asks for the receiver every 2 s until it answers connected, also after an error", async () => {
    let replies = 0;
    shell.handle("connect_motion_device", () => {
      replies += 1;
      if (replies === 1) throw "无法打开腕部设备：busy";
      if (replies === 2) return { connected: false, portName: null, deviceName: null };
      return statusReply();
    });
    const { onStatus } = await mount();
    expect(shell.commandCount("connect_motion_device")).toBe(1);
    vi.advanceTimersByTime(1999);
    expect(shell.commandCount("connect_motion_device")).toBe(1);
    vi.advanceTimersByTime(1);
    await flush();
    expect(shell.commandCount("connect_motion_device")).toBe(2);
    vi.advanceTimersByTime(2000);
    await flush();
    expect(shell.commandCount("connect_motion_device")).toBe(3);
    vi.advanceTimersByTime(20_000);
    await flush();
    expect(shell.commandCount("connect_motion_device")).toBe(3);
    expect(onStatus).toHaveBeenCalledTimes(2);
  });

  it("a receiver that drops out while enabled marks later taps interrupted until re-enabled", async () => {
    const { onTap, onStatus, rerender } = await mount();
    shell.emit("motion-tap", usbTap(1));
    shell.emit("motion-device-status", { connected: false, portName: "/dev/ttyACM0", deviceName: "XIAO nRF52840 Sense Plus" });
    expect(onStatus).toHaveBeenLastCalledWith(expect.objectContaining({ connected: false }));
    shell.emit("motion-tap", usbTap(2));
    vi.advanceTimersByTime(2000); // reconnects
    await flush();
    expect(shell.commandCount("connect_motion_device")).toBe(2);
    shell.emit("motion-tap", usbTap(3));
    await rerender({ enabled: false });
    await rerender({ enabled: true });
    shell.emit("motion-tap", usbTap(4));
    expect(onTap.mock.calls.map(([, d]) => d.inputConnectionInterrupted)).toEqual([false, true, true, false]);
  });

  it("a drop-out while disabled does not mark taps", async () => {
    const { onTap, rerender } = await mount({ enabled: false });
    shell.emit("motion-device-status", { connected: false, portName: null, deviceName: null });
    await rerender({ enabled: true });
    shell.emit("motion-tap", usbTap(1));
    expect(onTap.mock.calls[0]![1].inputConnectionInterrupted).toBe(false);
  });

  it("stays idle with a wireless button stored, unless allowed", async () => {
    localStorage.setItem(WIRELESS_BUTTON_KEY, "Enter");
    const { onTap, rerender } = await mount();
    shell.emit("motion-tap", usbTap(1));
    expect(shell.calls).toHaveLength(0);
    expect(onTap).not.toHaveBeenCalled();
    await rerender({ allowWithWirelessButton: true });
    shell.emit("motion-tap", usbTap(2));
    expect(shell.commandCount("connect_motion_device")).toBe(1);
    expect(onTap).toHaveBeenCalledTimes(1);
  });

  it("outside the desktop shell does nothing", async () => {
    FakeShell.uninstall();
    const { onTap, onStatus } = await mount();
    vi.advanceTimersByTime(10_000);
    expect(shell.calls).toHaveLength(0);
    expect(onTap).not.toHaveBeenCalled();
    expect(onStatus).not.toHaveBeenCalled();
  });

  it("unmounting ends both subscriptions and any pending retry", async () => {
    statusReply = () => ({ connected: false, portName: null, deviceName: null });
    await mount();
    expect(shell.listenerCount("motion-tap")).toBe(1);
    expect(shell.listenerCount("motion-device-status")).toBe(1);
    view!.unmount();
    view = null;
    vi.advanceTimersByTime(10_000);
    await flush();
    expect(shell.listenerCount("motion-tap")).toBe(0);
    expect(shell.listenerCount("motion-device-status")).toBe(0);
    expect(shell.commandCount("connect_motion_device")).toBe(1);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, isInsideShell } from "../wexel/core";
import { listen } from "../wexel/event";
import { FakeShell } from "../shell/testing/fakeShell";
import { FakeStorage } from "../shell/testing/fakeStorage";
import { PICKER_COMMANDS, REMEMBERED_SENSOR_KEY, STATUS_EVENT, SensorPickerController } from "./sensorPicker";

const A = { id: "AA:BB:CC:00:11:22", name: "腕带 A", rssi: -60 };
const B = { id: "AA:BB:CC:00:33:44", name: "腕带 B", rssi: -80 };

let shell: FakeShell;
let storage: FakeStorage;
let scanResult: unknown[];
let selectFails: boolean;

function controller() {
  return new SensorPickerController({
    bridge: {
      isInsideShell,
      invoke: (command, args) => invoke(command, args ?? {}),
      listen: (event, handler) => listen(event, handler),
    },
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
    storage,
  });
}

const count = (cmd: string) => shell.commandCount(cmd);
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
  storage = new FakeStorage();
  scanResult = [A, B];
  selectFails = false;
  shell.handle(PICKER_COMMANDS.status, () => ({ connected: false }));
  shell.handle(PICKER_COMMANDS.scan, () => scanResult);
  shell.handle(PICKER_COMMANDS.select, (args) => {
    if (selectFails) throw "设备无法连接";
    return { connected: true, deviceId: args.deviceId, deviceName: "腕带", batteryPercent: 80 };
  });
  shell.handle(PICKER_COMMANDS.release, () => ({ connected: false }));
});

afterEach(() => {
  FakeShell.uninstall();
  vi.useRealTimers();
});

describe("reconnecting the remembered sensor", () => {
  it("tries once at once and then three more times 2.5 s apart, even with a status every second", async () => {
    storage.setItem(REMEMBERED_SENSOR_KEY, "gone");
    scanResult = [A, B];
    const picker = controller();
    await picker.mount();
    await flush();
    expect(count(PICKER_COMMANDS.scan)).toBe(1);
    // the heartbeat reports the failing sensor every second for a minute
    for (let s = 0; s < 60; s += 1) {
      shell.emit(STATUS_EVENT, { connected: false, message: "腕带未响应" });
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(count(PICKER_COMMANDS.scan)).toBe(4);
    expect(picker.state.message).toBe("腕带未响应");
    picker.unmount();
  });

  it("counts afresh after a connected status, a choice by hand or a new mount", async () => {
    storage.setItem(REMEMBERED_SENSOR_KEY, "gone");
    const first = controller();
    await first.mount();
    await vi.advanceTimersByTimeAsync(20000);
    expect(count(PICKER_COMMANDS.scan)).toBe(4);
    first.unmount();
    const second = controller();
    await second.mount();
    await vi.advanceTimersByTimeAsync(20000);
    expect(count(PICKER_COMMANDS.scan)).toBe(8);
    shell.emit(STATUS_EVENT, { connected: true, deviceId: "other" });
    shell.emit(STATUS_EVENT, { connected: false });
    await vi.advanceTimersByTimeAsync(20000);
    expect(count(PICKER_COMMANDS.scan)).toBe(12);
    selectFails = true;
    await second.choose(A);
    expect(second.failedAttempts).toBe(0);
    second.unmount();
  });

  it("selects the only sensor found even when its id differs", async () => {
    storage.setItem(REMEMBERED_SENSOR_KEY, "old-id");
    scanResult = [B];
    const picker = controller();
    await picker.mount();
    await flush();
    expect(shell.callsOf(PICKER_COMMANDS.select).map((c) => c.args)).toEqual([{ deviceId: B.id }]);
    expect(storage.getItem(REMEMBERED_SENSOR_KEY)).toBe(B.id);
    expect(picker.state.status.connected).toBe(true);
    expect(picker.state.devices.find((d) => d.id === B.id)?.selected).toBe(true);
    picker.unmount();
  });

  it("starts no attempt without a remembered sensor, and none after a release", async () => {
    const picker = controller();
    await picker.mount();
    shell.emit(STATUS_EVENT, { connected: false, message: "已断开" });
    await vi.advanceTimersByTimeAsync(10000);
    expect(count(PICKER_COMMANDS.scan)).toBe(0);
    expect(picker.state.message).toBe("已断开");
    await picker.choose(A);
    await picker.release();
    expect(storage.getItem(REMEMBERED_SENSOR_KEY)).toBeNull();
    shell.emit(STATUS_EVENT, { connected: false, deviceId: A.id });
    await vi.advanceTimersByTimeAsync(10000);
    expect(count(PICKER_COMMANDS.scan)).toBe(0);
    picker.unmount();
  });

  it("does not select after a release made while its scan ran", async () => {
    storage.setItem(REMEMBERED_SENSOR_KEY, A.id);
    let finishScan!: (rows: unknown[]) => void;
    shell.handle(PICKER_COMMANDS.scan, () => new Promise((resolve) => (finishScan = resolve)));
    const picker = controller();
    await picker.mount();
    await flush();
    expect(picker.state.scanning).toBe(true);
    await picker.release();
    finishScan([A]);
    await vi.advanceTimersByTimeAsync(10000);
    expect(count(PICKER_COMMANDS.select)).toBe(0);
    expect(picker.state.status.connected).toBe(false);
    picker.unmount();
  });

  it("stops listening and cancels the pending attempt when removed", async () => {
    storage.setItem(REMEMBERED_SENSOR_KEY, "gone");
    const picker = controller();
    await picker.mount();
    expect(shell.listenerCount(STATUS_EVENT)).toBe(1);
    picker.unmount();
    await vi.advanceTimersByTimeAsync(10000);
    expect(count(PICKER_COMMANDS.scan)).toBe(0);
    expect(shell.listenerCount(STATUS_EVENT)).toBe(0);
  });
});

describe("by hand", () => {
  it("shows a failing command's text and keeps the list", async () => {
    const picker = controller();
    await picker.mount();
    await picker.scan();
    selectFails = true;
    expect(await picker.choose(A)).toBe(false);
    expect(picker.state.message).toBe("设备无法连接");
    expect(picker.state.devices).toHaveLength(2);
    expect(picker.state.connectingId).toBe("");
    picker.unmount();
  });

  it("shows a failure worded by the system as a Chinese sentence, and logs the system's words", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    shell.handle(PICKER_COMMANDS.scan, () => {
      throw "Could not connect: No such file or directory";
    });
    const picker = controller();
    await picker.mount();
    await picker.scan();
    expect(picker.state.message).toBe("腕部传感器暂时无法使用，请确认电脑的蓝牙已打开后重试。");
    expect(warn.mock.calls.flat()).toContain("Could not connect: No such file or directory");
    warn.mockRestore();
    picker.unmount();
  });

  it("outside the shell only says where to connect", async () => {
    FakeShell.uninstall();
    const picker = controller();
    await picker.mount();
    expect(await picker.scan()).toEqual([]);
    expect(picker.state.message).toBe("请在桌面版训练软件中连接设备");
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, render, type Rendered } from "../rhythm/testing/render";
import { FakeShell } from "../shell/testing/fakeShell";
import type { AssessmentRecord } from "./record";
import { RhythmAssessment } from "./RhythmAssessment";

vi.mock("../rhythm/sounds", () => ({ scheduleBeatClick: () => [], previewBeatClick: async () => undefined }));

const clock = { now: 10_000 };
let frame: (() => void) | null = null;

/** An audio context on the test clock, with no latency figures and no output timestamp. */
class ClockContext {
  state = "suspended";
  get currentTime() {
    return clock.now / 1000;
  }
  async resume() {
    this.state = "running";
  }
  async close() {
    this.state = "closed";
  }
}

const runDeps = { now: () => clock.now, requestFrame: (f: () => void) => ((frame = f), 1), cancelFrame: () => (frame = null) };

function advance(ms: number, step = 16) {
  const end = clock.now + ms;
  while (clock.now < end) {
    clock.now = Math.min(end, clock.now + step);
    const f = frame;
    frame = null;
    act(() => f?.());
  }
}

let shown: Rendered | null = null;
beforeEach(() => {
  clock.now = 10_000;
  vi.spyOn(performance, "now").mockImplementation(() => clock.now);
  (globalThis as { AudioContext?: unknown }).AudioContext = ClockContext;
});
afterEach(() => {
  shown?.unmount();
  shown = null;
  vi.restoreAllMocks();
});

const button = (name: string) =>
  Array.from(document.querySelectorAll("button")).find((b) => b.textContent === name || b.getAttribute("aria-label") === name)!;

async function startIn(mode: "keyboard" | "screen", onComplete = vi.fn()) {
  shown = render(
    <RhythmAssessment
      participant={{ id: "p1", name: "小林" }}
      soundMode="classic"
      volume={0}
      initialAssessment={mode === "screen" ? ({ inputMode: "screen" } as never) : undefined}
      onComplete={onComplete}
      onCancel={vi.fn()}
      runDeps={runDeps}
    />,
  );
  act(() => button("开始评估").click());
  await flush();
  return onComplete;
}

function stamped<E extends Event>(event: E, at: number): E {
  Object.defineProperty(event, "timeStamp", { value: at });
  return event;
}

describe("the assessment screen", () => {
  it("ending in the count-in goes back to the ready screen with its reason and no record", async () => {
    const onComplete = await startIn("keyboard");
    advance(1000);
    expect(document.body.textContent).toContain("先听节拍");
    act(() => button("取消").click());
    expect(onComplete).not.toHaveBeenCalled();
    expect(document.querySelector('[role="alert"]')!.textContent).toBe("已主动结束本次评估。");
    expect(button("开始评估")).toBeDefined();
  });

  it("in screen mode stamps a pointer press at its event time and Space 39 ms earlier", async () => {
    const onComplete = await startIn("screen");
    advance(3200 + 2000);
    expect(document.body.textContent).toContain("点这里，一拍一次");
    const stage = button("评估拍击");
    const slot0 = 10_000 + 3200;
    act(() => void stage.dispatchEvent(stamped(new PointerEvent("pointerdown", { bubbles: true, isPrimary: true, button: 0 }), slot0 + 1000)));
    act(() => void stage.dispatchEvent(stamped(new KeyboardEvent("keydown", { key: " ", bubbles: true }), slot0 + 1500)));
    act(() => void stage.dispatchEvent(stamped(new KeyboardEvent("keydown", { key: " ", bubbles: true, repeat: true }), slot0 + 1600)));
    advance(18_000);
    act(() => void window.dispatchEvent(new Event("blur")));
    const record = onComplete.mock.calls[0]![0] as AssessmentRecord;
    const raw = record.rhythmAssessment;
    expect(raw.status).toBe("interrupted");
    expect(raw.interruptionReason).toBe("评估窗口失去焦点，本次记录已中断。");
    expect(Math.abs(raw.elapsedMs - 20_000)).toBeLessThan(20);
    expect(raw.taps.map((t) => [t.source, Math.round(t.atMs)])).toEqual([
      ["screen", 1000],
      ["screen", 1461],
    ]);
  });

  it("in keyboard mode names the keys that tap, on the ready and the running screen", async () => {
    localStorage.setItem("vx-rhythm-wireless-button-v1", "Enter");
    try {
      const keys = "拍击键：无线按钮 回车／空格／左踏板 F19／右踏板 F20";
      shown = render(
        <RhythmAssessment participant={{ id: "p1", name: "小林" }} soundMode="classic" volume={0} onComplete={vi.fn()} onCancel={vi.fn()} runDeps={runDeps} />,
      );
      expect(document.querySelector(".as-ready-main")!.textContent).toContain(keys);
      act(() => button("开始评估").click());
      await flush();
      advance(3200 + 500);
      expect(document.querySelector(".as-stage")!.textContent).toBe(`跟着鼓声拍一拍一次${keys}`);
    } finally {
      localStorage.removeItem("vx-rhythm-wireless-button-v1");
    }
  });

  it("a resume of the audio that never settles fails the start after a bounded wait", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      vi.spyOn(ClockContext.prototype, "resume").mockImplementation(() => new Promise<void>(() => undefined));
      shown = render(
        <RhythmAssessment participant={{ id: "p1", name: "小林" }} soundMode="classic" volume={0} onComplete={vi.fn()} onCancel={vi.fn()} runDeps={runDeps} />,
      );
      act(() => button("开始评估").click());
      await flush();
      expect(button("正在准备…").disabled).toBe(true);
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(document.querySelector('[role="alert"]')!.textContent).toBe("声音尚未就绪，请检查音频输出后重试。");
      expect(button("开始评估").disabled).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts the click volume at 100 % when the stored volume is 0", async () => {
    shown = render(
      <RhythmAssessment participant={{ id: "p1", name: "小林" }} soundMode="classic" volume={0} onComplete={vi.fn()} onCancel={vi.fn()} />,
    );
    act(() => button("更多设置").click());
    expect(document.querySelector("output")!.textContent).toBe("100%");
    expect(document.body.textContent).toContain("腕部传感器（需桌面 App）");
  });

  it("with the USB wristband says what the receiver is doing and connects it on demand", async () => {
    const shell = new FakeShell().install();
    try {
      let answer: () => unknown = () => ({ connected: false, portName: null, deviceName: null });
      shell.handle("connect_motion_device", () => answer());
      shown = render(
        <RhythmAssessment
          participant={{ id: "p1", name: "小林" }}
          soundMode="classic"
          volume={0}
          initialAssessment={{ inputMode: "wrist", inputTransport: "usb" } as never}
          onComplete={vi.fn()}
          onCancel={vi.fn()}
          runDeps={runDeps}
        />,
      );
      await flush();
      expect(button("开始评估").disabled).toBe(true);
      act(() => button("连接设备").click());
      const status = () => document.querySelector(".as-usb [role=status]")!.textContent;
      expect(status()).toBe("没有找到腕带的 USB 接收器。请把接收器插入电脑的 USB 口，插好后会自动连接。");

      // a port that cannot be opened: the user reads what to do, not the system's words
      answer = () => {
        throw "无法打开腕部设备：Permission denied";
      };
      const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
      act(() => button("查找接收器").click());
      await flush();
      expect(status()).toBe("找到了 USB 接收器，但无法打开它。请拔下接收器后重新插入，并确认没有其他程序正在使用它。");
      expect(document.body.textContent).not.toContain("Permission");
      expect(warn).toHaveBeenCalled();

      answer = () => ({ connected: true, portName: "/dev/ttyACM0", deviceName: "XIAO nRF52840 Sense Plus" });
      act(() => button("查找接收器").click());
      await flush();
      expect(status()).toBe("已连接：XIAO nRF52840 Sense Plus（/dev/ttyACM0）");
      expect(button("开始评估").disabled).toBe(false);
    } finally {
      FakeShell.uninstall();
    }
  });
});

// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionRecord } from "../../shell/records";
import { DEFAULT_DUAL_CONFIG } from "../../games/dual/patterns";
import { FakeWorld } from "../../rhythm/testing/fakeAudio";
import { flush, render, type Rendered } from "../../rhythm/testing/render";
import { TrainingView, type TrainingViewProps } from "./TrainingView";

let world: FakeWorld;
let view: Rendered | null;
let onSave: ReturnType<typeof vi.fn<(record: SessionRecord) => void>>;
let onCancel: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  world = new FakeWorld().install();
  localStorage.clear();
  onSave = vi.fn();
  onCancel = vi.fn();
  view = null;
});
afterEach(() => {
  view?.unmount();
  FakeWorld.uninstall();
});

function props(extra: Partial<TrainingViewProps> = {}): TrainingViewProps {
  return {
    task: "rhythm",
    participantId: "subject-1",
    level: 3,
    bpm: 60,
    durationSeconds: 10,
    soundMode: "classic",
    musicVolume: 100,
    effectsVolume: 100,
    colorConfig: {} as TrainingViewProps["colorConfig"],
    dualConfig: DEFAULT_DUAL_CONFIG,
    onCancel,
    onSave,
    ...extra,
  };
}

const text = () => view!.container.textContent ?? "";
const stage = () => view!.container.querySelector<HTMLButtonElement>('[aria-label="节拍击掌区域"]')!;
const button = (label: string) =>
  [...view!.container.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement;

async function mountPastCountdown(extra: Partial<TrainingViewProps> = {}) {
  view = render(<TrainingView {...props(extra)} />);
  for (let i = 0; i < 3; i += 1) act(() => vi.advanceTimersByTime(800));
  await flush();
}

/** A pointer or click event on the stage whose own time stamp is `at` (performance ms). */
function fire(type: "pointerdown" | "click", at: number, init: MouseEventInit = {}) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
  Object.defineProperty(event, "timeStamp", { value: at });
  act(() => void stage().dispatchEvent(event));
}

const advance = (ms: number) => act(() => world.advance(ms));

describe("TrainingView with beat-hit", () => {
  it("counts down, then times a screen tap at its pointer-down and saves the run as a record", async () => {
    view = render(<TrainingView {...props({ bpm: 240 })} />);
    expect(text()).toContain("节拍命中训练即将开始");
    expect(text()).toContain("3");
    for (let i = 0; i < 3; i += 1) act(() => vi.advanceTimersByTime(800));
    await flush();
    expect(stage()).toBeTruthy();
    // The tempo carried over from the colour game is clamped: 120 BPM, a 0.5 s interval.
    advance(0.8 * 1000 + 3 * 500); // beat 0
    const beatZero = world.now;
    fire("pointerdown", beatZero - 40);
    fire("click", beatZero + 60, { detail: 1 }); // the press's own click: not a second tap
    expect(text()).toContain("早了 40 ms");
    expect(text()).not.toContain("多拍了");
    advance(510); // 10 ms after beat 1
    fire("click", world.now, { detail: 0 }); // keyboard activation of the stage
    expect(text()).toContain("PERFECT");
    advance(19 * 500 + 1700);
    await flush();
    expect(onSave).toHaveBeenCalledTimes(1);
    const record = onSave.mock.calls[0]![0];
    expect(record).toMatchObject({
      task: "rhythm",
      protocolVersion: "rhythm-v2",
      participantId: "subject-1",
      mode: "practice",
      startLevel: 3,
      bpm: 120,
      configuredDurationSeconds: 10,
    });
    expect(record.trials).toHaveLength(20);
    expect(record.trials[0]).toMatchObject({ inputSource: "screen", timingErrorMs: -40, correct: true });
    expect(record.trials[1]).toMatchObject({ inputSource: "screen", timingErrorMs: 10 });
    expect(record.trials.slice(2).every((t) => t.inputSource === "none")).toBe(true);
  });

  it("ignores secondary buttons and taps from a key with its event time", async () => {
    await mountPastCountdown();
    advance(3800);
    fire("pointerdown", world.now, { button: 2 });
    expect(text()).not.toContain("PERFECT");
    const key = new KeyboardEvent("keydown", { code: "Space", key: " ", bubbles: true });
    Object.defineProperty(key, "timeStamp", { value: world.now - 20 });
    act(() => void window.dispatchEvent(key));
    expect(text()).toContain("PERFECT · -20 ms");
  });

  it("an unlimited run finished before any beat saves nothing and goes back", async () => {
    await mountPastCountdown({ durationSeconds: 0 });
    act(() => button("完成训练").click());
    expect(onSave).not.toHaveBeenCalled();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("pauses on Escape into a dialog that holds the focus", async () => {
    await mountPastCountdown();
    advance(500);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await flush();
    const dialog = view!.container.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("休息一下");
    expect(dialog.textContent).toContain("已命中");
    expect(button("结束并保存本次练习").disabled).toBe(true);
    expect(document.activeElement).toBe(button("继续训练"));
    const tab = (shiftKey: boolean) =>
      act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true })));
    tab(false);
    expect(document.activeElement).toBe(button("放弃本局并返回"));
    tab(false);
    expect(document.activeElement).toBe(button("继续训练"));
    tab(true);
    expect(document.activeElement).toBe(button("放弃本局并返回"));
    act(() => button("放弃本局并返回").click());
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });
});

describe("TrainingView with beat-vanish", () => {
  it("hands on only the silent beats' trials and sums up the silent phase", async () => {
    await mountPastCountdown({ task: "rhythmContinue", level: 1, durationSeconds: 12 });
    expect(text()).not.toContain("即将开始");
    advance(3800);
    for (let beat = 0; beat < 12; beat += 1) {
      const late = beat >= 8 ? 15 : 0;
      advance(late);
      fire("pointerdown", world.now);
      advance(1000 - late);
    }
    advance(2000);
    await flush();
    const record = onSave.mock.calls[0]![0];
    expect(record).toMatchObject({ task: "rhythmContinue", protocolVersion: "rhythm-continue-v1" });
    expect(record.trials.map((t) => t.timingErrorMs)).toEqual([15, 15, 15, 15]);
    expect(text()).toContain("4/4 在拍上 · 节奏很稳");
  });

  it("finishing before the first silent beat keeps no trial: nothing is saved", async () => {
    await mountPastCountdown({ task: "rhythmContinue", level: 1, durationSeconds: 0 });
    advance(3800);
    for (let beat = 0; beat < 3; beat += 1) {
      fire("pointerdown", world.now);
      advance(1000);
    }
    act(() => button("完成训练").click());
    expect(onSave).not.toHaveBeenCalled();
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("shows the cue in place of the stage during silent beats", async () => {
    await mountPastCountdown({ task: "rhythmContinue", level: 1, durationSeconds: 30 });
    advance(3800 + 8000);
    expect(stage().textContent).toBe("继续拍");
    expect(view!.container.querySelector(".vx-beat-counter")).toBeNull();
  });
});

describe("TrainingView with a game not built yet", () => {
  it.each(["rhythmEnglish", "unknown"])("%s opens a notice that goes back", (task) => {
    view = render(<TrainingView {...props({ task })} />);
    expect(text()).toContain("训练场景即将上线");
    expect(document.activeElement).toBe(button("返回"));
    act(() => button("返回").click());
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

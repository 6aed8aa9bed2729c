// @vitest-environment jsdom
// The two-hand game through the training view, on a fake audio clock and frames.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DualTrial, SessionRecord } from "../../shell/records";
import { FakeWorld } from "../../rhythm/testing/fakeAudio";
import { flush, render, type Rendered } from "../../rhythm/testing/render";
import { TrainingView, type TrainingViewProps } from "../../app/training/TrainingView";
import { normalizeColorConfig } from "../color/config";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig } from "./patterns";

let world: FakeWorld;
let view: Rendered | null;
let onSave: ReturnType<typeof vi.fn<(record: SessionRecord) => void>>;
let onCancel: ReturnType<typeof vi.fn<() => void>>;
let holdResume = false;

beforeEach(() => {
  holdResume = false;
  world = new FakeWorld().install(() => {
    const context = world.createContext();
    if (holdResume) world.context.holdResume();
    return context;
  });
  localStorage.clear();
  onSave = vi.fn();
  onCancel = vi.fn();
  view = null;
});
afterEach(() => {
  view?.unmount();
  FakeWorld.uninstall();
});

const QUARTERS: DualRhythmConfig = { ...DEFAULT_DUAL_CONFIG, practiceMode: "free", leftNote: "quarter", rightNote: "quarter" };

function props(extra: Partial<TrainingViewProps> = {}): TrainingViewProps {
  return {
    task: "rhythmDual",
    participantId: "subject-1",
    level: 1,
    bpm: 60,
    durationSeconds: 4,
    soundMode: "classic",
    musicVolume: 100,
    effectsVolume: 100,
    colorConfig: normalizeColorConfig({}),
    dualConfig: QUARTERS,
    onCancel,
    onSave,
    ...extra,
  };
}

const text = () => view!.container.textContent ?? "";
const button = (label: string) => [...view!.container.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement;
const pad = (hand: "left" | "right") => view!.container.querySelector(`button[aria-label="${hand === "left" ? "左手" : "右手"}拍击"]`) as HTMLButtonElement;
/** Moves both clocks on to `ms` after the context's start, one frame every 16 ms. */
const advanceTo = (audioMs: number) => {
  while (world.context.currentTime * 1000 < audioMs - 0.5) act(() => world.advance(Math.min(16, audioMs - world.context.currentTime * 1000)));
};
/** A key press stamped with the fake clock's time (jsdom stamps events with its own clock). */
const key = (code: string) => {
  const event = new KeyboardEvent("keydown", { code, key: code, bubbles: true });
  Object.defineProperty(event, "timeStamp", { value: world.now });
  act(() => void window.dispatchEvent(event));
};
const keyUp = (code: string) => act(() => void window.dispatchEvent(new KeyboardEvent("keyup", { code, key: code, bubbles: true })));
function pointerStroke(target: Element) {
  const down = new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button: 0 });
  Object.defineProperty(down, "timeStamp", { value: world.now });
  Object.defineProperty(down, "isPrimary", { value: true });
  act(() => void target.dispatchEvent(down));
  act(() => void target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, detail: 1 })));
}

async function mount(extra: Partial<TrainingViewProps> = {}) {
  view = render(<TrainingView {...props(extra)} />);
  await flush();
}

describe("two-hand game screen", () => {
  it("plays a timed game from keys and the mouse and saves its record", async () => {
    await mount({ level: 3 });
    // Beat 0 lies 4 beats (4 s at 60 BPM) after the context's time at the start.
    expect(text()).toContain("预备 4");
    // Each lane is headed by its hand and the note label of the cycle.
    const heads = [...view!.container.querySelectorAll(".vx-dual-lane__head")].map((head) => head.textContent);
    expect(heads).toEqual(["左手四分音符", "右手四分音符"]);
    expect(text()).toContain("双手节奏");
    expect(text()).toContain("退出训练");
    advanceTo(1000);
    // Lead-in kicks at 1, 2 and 3 s, scheduled ahead on the audio clock.
    const leadIns = world.context.oscillators.filter((o) => o.frequency.events[0]?.value === 154).map((o) => o.startTime);
    expect(leadIns.map((t) => Math.round(t! * 1000))).toEqual([996, 1996, 2996]);

    advanceTo(4020);
    key("KeyA");
    keyUp("KeyA");
    expect(text()).toContain("准确");
    advanceTo(4060);
    pointerStroke(pad("right"));
    expect(text()).toContain("晚了 60 ms");
    advanceTo(5500);
    key("KeyA"); // between notes: an extra tap
    keyUp("KeyA");
    expect(text()).toContain("多打了一下 · 等下一颗音符");
    expect(text()).toContain("连击 0");
    advanceTo(9000);
    expect(onSave).toHaveBeenCalledTimes(1);
    const record = onSave.mock.calls[0]![0];
    expect(record).toMatchObject({ task: "rhythmDual", protocolVersion: "rhythm-dual-v3", bpm: 60, startLevel: 3, configuredDurationSeconds: 4 });
    const trials = record.trials as DualTrial[];
    const summary = (hand: string) =>
      trials.filter((t) => t.hand === hand).map((t) => (t.extraTap ? "extra" : t.inputSource === "none" ? "miss" : `hit${t.timingErrorMs}`));
    expect(summary("left")).toEqual(["hit20", "miss", "extra", "miss", "miss"]);
    expect(summary("right")).toEqual(["hit60", "miss", "miss", "miss"]);
    // Every note was scheduled once in its hand's voice: 4 kicks (left) and 4 snares (right).
    const kicks = world.context.oscillators.filter((o) => o.frequency.events[0]?.value === 154).length;
    expect(kicks).toBe(3 + 4);
  });

  it("moves the notes down to the strike line and lifts the palms on every frame", async () => {
    await mount({ durationSeconds: 8 });
    /** Each shown note's top in its lane (%): its own top plus how far its strip has fallen. */
    const tops = () => {
      const out: Record<string, number> = {};
      for (const strip of view!.container.querySelectorAll<HTMLElement>(".vx-dual-lane__strip")) {
        const fallen = Number(/translateY\((-?[\d.e-]+)%\)/.exec(strip.style.transform)![1]);
        for (const note of strip.querySelectorAll<HTMLElement>(".vx-dual-note")) out[note.dataset.note!] = parseFloat(note.style.top) + fallen;
      }
      return out;
    };
    const palm = (hand: "left" | "right") => pad(hand).querySelector<HTMLElement>(".vx-dual-palm")!;
    // Beat 0 at 4 s: at 5 s the note of beat 1 is on the line and the next one a quarter of the span above.
    advanceTo(5000);
    expect(tops()["dual-notation-0-1-left"]).toBeCloseTo(80, 3);
    expect(tops()["dual-notation-0-2-right"]).toBeCloseTo(61, 3);
    expect(tops()["dual-notation-1-1-left"]).toBeCloseTo(4, 3);
    expect(tops()).not.toHaveProperty("dual-notation-1-2-left");
    // The palm is down on the beat (seen a frame of 2 ms after it, clear of the rounding of
    // the clocks' mapping at the beat's very instant).
    advanceTo(5002);
    expect(palm("left").dataset.phase).toBe("strike");
    advanceTo(5500);
    expect(tops()["dual-notation-0-2-left"]).toBeCloseTo(70.5, 3);
    expect(tops()).not.toHaveProperty("dual-notation-0-0-left");
    // Halfway between two notes the palm comes down: lift 1 - smoothstep(0.1 / 0.6).
    expect(palm("right").dataset.phase).toBe("drop");
    expect(palm("right").dataset.lift).toBe("0.926");
    expect(palm("right").style.transform).toMatch(/^translateY\(-48\.14\d*px\)$/);
  });

  it("restarts only when the configuration's values change", async () => {
    await mount();
    expect(world.contexts).toHaveLength(1);
    view!.rerender(<TrainingView {...props({ dualConfig: { ...QUARTERS } })} />);
    await flush();
    expect(world.contexts).toHaveLength(1);
    view!.rerender(<TrainingView {...props({ dualConfig: { ...QUARTERS, leftVoice: "tom" } })} />);
    await flush();
    expect(world.contexts).toHaveLength(2);
    // the old context is closed once its clock is seen moving
    act(() => world.advance(16));
    await vi.waitFor(() => expect(world.contexts[0]!.closed).toBe(true), { timeout: 3000, interval: 50 });
  });

  it("shows the audio failure when the context does not start within a second", async () => {
    holdResume = true;
    await mount();
    expect(text()).not.toContain("鼓声未能启动");
    await act(async () => {
      vi.advanceTimersByTime(1000);
    });
    await flush();
    expect(view!.container.querySelector('[role="alert"]')?.textContent).toBe("鼓声未能启动，请退出后重新开始。");
    expect(pad("left").disabled).toBe(true);
    act(() => button("退出训练").click());
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("an unlimited game finished before any note passed is cancelled, after one it is saved", async () => {
    await mount({ durationSeconds: 0 });
    expect(text()).toContain("第0拍");
    advanceTo(3000);
    act(() => button("完成训练").click());
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
    view!.unmount();

    onCancel.mockClear();
    view = render(<TrainingView {...props({ durationSeconds: 0, dualConfig: { ...QUARTERS, practiceMode: "free", mode: "preset", presetId: "sameFour" } })} />);
    await flush();
    advanceTo(4000 + 500);
    act(() => button("完成训练").click());
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0]![0]).toMatchObject({ protocolVersion: "rhythm-dual-v2", configuredDurationSeconds: 0 });
    expect((onSave.mock.calls[0]![0].trials as DualTrial[]).map((t) => t.inputSource)).toEqual(["none", "none"]);
  });
});

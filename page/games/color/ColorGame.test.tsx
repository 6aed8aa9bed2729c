// @vitest-environment jsdom
// The colour game screen through the training view, on a fake audio clock and frames.
import { act, StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionRecord } from "../../shell/records";
import { DEFAULT_DUAL_CONFIG } from "../dual/patterns";
import { FakeWorld } from "../../rhythm/testing/fakeAudio";
import { flush, render, type Rendered } from "../../rhythm/testing/render";
import { TrainingView, type TrainingViewProps } from "../../app/training/TrainingView";
import { MONSTER_NAME } from "../../play/texts";
import { colorById, normalizeColorConfig } from "./config";
import { ColorSession } from "./session";

let world: FakeWorld;
let view: Rendered | null;
let onSave: ReturnType<typeof vi.fn<(record: SessionRecord) => void>>;
let onCancel: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  world = new FakeWorld();
  vi.spyOn(performance, "now").mockImplementation(() => world.now);
  vi.stubGlobal("AudioContext", function FakeContext() {
    return world.createContext();
  });
  vi.stubGlobal("requestAnimationFrame", world.frames.request);
  vi.stubGlobal("cancelAnimationFrame", world.frames.cancel);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  localStorage.clear();
  onSave = vi.fn();
  onCancel = vi.fn();
  view = null;
});
afterEach(() => {
  view?.unmount();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const SEED = 2024;

function props(config: object, extra: Partial<TrainingViewProps> = {}): TrainingViewProps {
  return {
    task: "rhythmColor",
    participantId: "subject-1",
    level: 2,
    bpm: 150,
    durationSeconds: 12,
    soundMode: "classic",
    musicVolume: 100,
    effectsVolume: 100,
    colorConfig: normalizeColorConfig({ ...config, replaySeed: SEED }),
    dualConfig: DEFAULT_DUAL_CONFIG,
    onCancel,
    onSave,
    ...extra,
  };
}

const text = () => view!.container.textContent ?? "";
const button = (label: string) => [...view!.container.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement;
const advance = (ms: number) => {
  for (let t = 0; t < ms; t += 16) act(() => world.advance(16));
};

function press(target: Element, at: number, init: MouseEventInit = {}) {
  const event = new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, ...init });
  Object.defineProperty(event, "timeStamp", { value: at });
  act(() => void target.dispatchEvent(event));
}

async function start() {
  act(() => button("开始练习").click());
  await flush();
}

describe("colour game screen", () => {
  it("the ring of the active ball and the progress bar follow the clock from frame to frame", async () => {
    // The ring's canvas: the end angle of the arc it was last drawn with.
    const arcs: number[] = [];
    const ringContext = { clearRect: () => {}, beginPath: () => {}, stroke: () => {}, arc: (...a: number[]) => arcs.push(a[4]!) };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ringContext as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({ width: 120 } as DOMRect);
    view = render(<TrainingView {...props({ task: "sync", level: 1 }, { bpm: 60, durationSeconds: 20 })} />);
    const onset = new ColorSession(normalizeColorConfig({ task: "sync", level: 1 }), 60, 20, SEED).cue(0)!.onsetMs;
    await start();
    advance(400 + 3 * 1000 + 200); // into cue 0
    const ring = () => view!.container.querySelector<HTMLElement>(".vx-color__cell--active")!;
    const phase = () => Number(ring().style.getPropertyValue("--vx-color-phase"));
    const dash = () => arcs.at(-1);
    const bar = () => view!.container.querySelector<HTMLElement>('[role="progressbar"]')!;
    const barShare = () => Number(/scaleX\(([\d.]+)\)/.exec(bar().querySelector("span")!.style.transform)![1]);
    const seen = [{ phase: phase(), dash: dash(), bar: barShare() }];
    for (let frame = 0; frame < 4; frame += 1) {
      act(() => world.advance(16));
      seen.push({ phase: phase(), dash: dash(), bar: barShare() });
      // The share of the 20-s round that has passed, to about a pixel of the widest bar.
      const share = (onset + phase() * 1000) / 20_000;
      expect(barShare()).toBeGreaterThan(share - 0.0011);
      expect(barShare()).toBeLessThanOrEqual(share + 1e-9);
      expect(Math.abs(Number(bar().getAttribute("aria-valuenow")) - share * 100)).toBeLessThanOrEqual(1);
    }
    for (let k = 1; k < seen.length; k += 1) {
      expect(seen[k]!.phase).toBeGreaterThan(seen[k - 1]!.phase);
      expect(seen[k]!.dash).not.toBe(seen[k - 1]!.dash);
    }
    expect(seen.at(-1)!.bar).toBeGreaterThan(seen[0]!.bar);
    expect(phase()).toBeGreaterThan(0.1);
    expect(phase()).toBeLessThan(0.5);
    // The arc runs clockwise from the top to the share of the cue that has passed.
    expect(dash()).toBeCloseTo(-Math.PI / 2 + phase() * 2 * Math.PI, 5);
  });

  it("counts each beat by the frame after its cue shows, never before", async () => {
    view = render(<TrainingView {...props({ task: "sync", level: 1 }, { bpm: 60, durationSeconds: 20 })} />);
    await start();
    advance(400 + 3 * 1000 + 200); // into cue 0
    const cells = () => [...view!.container.querySelectorAll<HTMLElement>(".vx-color__cell")];
    // Per frame: which cell is active, how far its ring has run, and the beats done.
    const frame = () => {
      const active = cells().findIndex((c) => c.classList.contains("vx-color__cell--active"));
      const phase = active < 0 ? -1 : Number(cells()[active]!.style.getPropertyValue("--vx-color-phase"));
      const counter = view!.container.querySelector(".vx-color__counter > .vx-beat-counter")!.textContent!;
      return { active, phase, done: Number(/已完成 (\d+)\//.exec(counter)![1]) };
    };
    // The cue on screen: a ball in another cell, or its ring started again, is the next cue.
    let last = frame();
    let cue = 0;
    let fresh = false;
    expect(last.done).toBe(0);
    for (let k = 0; k < 200 && cue < 3; k += 1) {
      act(() => world.advance(16));
      const now = frame();
      fresh = now.active !== last.active || now.phase < last.phase;
      if (fresh) cue += 1;
      expect(now.done).toBeLessThanOrEqual(cue);
      if (!fresh) expect(now.done).toBe(cue);
      last = now;
    }
    expect(cue).toBe(3);
    act(() => world.advance(16));
    expect(frame().done).toBe(3);
  });

  it("a new cue shows the monster of its colour in its cell, and no ball in any other cell", async () => {
    const config = { task: "select", level: 3, difficulty: "beginner", targetPercent: 50 };
    view = render(<TrainingView {...props(config, { bpm: 60, durationSeconds: 20 })} />);
    const cues = new ColorSession(normalizeColorConfig(config), 60, 20, SEED);
    // The monsters a cell shows: pictures with a name, not hidden from the player.
    const monsters = (cell: Element) => [...cell.querySelectorAll("[aria-label], img[alt]")].filter((el) => !el.closest('[aria-hidden="true"]'));
    const name = (el: Element) => el.getAttribute("aria-label") ?? el.getAttribute("alt");
    await start();
    advance(400 + 3 * 1000 + 500); // into cue 0
    const colours = new Set<string>();
    for (let i = 0; i < 6; i += 1) {
      const cue = cues.cue(i)!;
      colours.add(cue.color);
      view.container.querySelectorAll(".vx-color__cell").forEach((cell, place) => {
        expect(monsters(cell).map(name)).toEqual(place === cue.cell ? [MONSTER_NAME(colorById(cue.color)!.label)] : []);
      });
      advance(1000);
    }
    // The cues were of more than one colour.
    expect(colours.size).toBeGreaterThan(1);
  });

  it("shows the mark of an untapped cue in its cell as the next cue starts, and a tap's mark at once", async () => {
    view = render(<TrainingView {...props({ task: "sync", level: 1 }, { bpm: 60, durationSeconds: 20 })} />);
    await start();
    advance(400 + 3 * 1000 + 200); // into cue 0, which is not tapped
    const cells = () => [...view!.container.querySelectorAll<HTMLElement>(".vx-color__cell")];
    const active = () => cells().findIndex((c) => c.classList.contains("vx-color__cell--active"));
    const marks = () => cells().map((c) => c.querySelector(".vx-color__mark")?.textContent ?? null);
    // Frame by frame to the first cue in another cell.
    const before = active();
    let frames = 0;
    while (active() === before && frames < 200) {
      act(() => world.advance(16));
      frames += 1;
    }
    const next = active();
    expect(next).not.toBe(before);
    // From a few frames into the new cue to its end, cue 0's cell shows its miss, and no other cell a mark.
    const missed = cells().map((_, cell) => (cell === before ? "×漏拍了" : null));
    const shown: boolean[] = [];
    for (let ms = 0; ms < 1000 - 2 * 16; ms += 16) {
      shown.push(JSON.stringify(marks()) === JSON.stringify(missed));
      act(() => world.advance(16));
    }
    const from = shown.indexOf(true);
    expect(from).toBeGreaterThanOrEqual(0);
    expect(from * 16).toBeLessThanOrEqual(100);
    expect(shown.slice(from).every(Boolean)).toBe(true);
    // A tap: its mark at once, in the active cell.
    expect(active()).toBe(next);
    expect(marks()[next]).toBeNull();
    press(view.container.querySelector('[aria-label="毛球格子"]')!, world.now);
    expect(marks()[next]).not.toBeNull();
  });

  it("shows no cue from the start until the count-in has passed", async () => {
    view = render(<TrainingView {...props({ task: "sync", level: 1 }, { bpm: 60, durationSeconds: 20 })} />);
    await start();
    const active = () => view!.container.querySelector(".vx-color__cell--active");
    const tapDisabled = () => button("拍击").disabled;
    // Running, before its first frame: the count-in, not cue 0.
    expect(view.container.querySelector(".vx-color")!.getAttribute("data-phase")).toBe("running");
    expect(active()).toBeNull();
    expect(tapDisabled()).toBe(true);
    advance(400 + 3 * 1000 - 100);
    expect(active()).toBeNull();
    advance(200);
    expect(active()).not.toBeNull();
    expect(tapDisabled()).toBe(false);
  });

  it("keeps one ring canvas per cell through the round and clears a ring once its cell is no longer active", async () => {
    // Each canvas's drawing: arcs since it was last cleared.
    const drawn = new Map<HTMLCanvasElement, number>();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      const canvas = this;
      return {
        clearRect: () => drawn.set(canvas, 0),
        beginPath: () => {},
        stroke: () => {},
        arc: () => drawn.set(canvas, (drawn.get(canvas) ?? 0) + 1),
      } as unknown as CanvasRenderingContext2D;
    } as never);
    vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({ width: 120 } as DOMRect);
    view = render(<TrainingView {...props({ task: "sync", level: 1 }, { bpm: 60, durationSeconds: 20 })} />);
    const canvases = () => [...view!.container.querySelectorAll<HTMLCanvasElement>(".vx-color__ring")];
    const first = canvases();
    expect(first).toHaveLength(12);
    // Every canvas has its backing before the round, not in the frame of its first ring.
    for (const canvas of first) expect(drawn.get(canvas)).toBe(0);
    await start();
    advance(400 + 3 * 1000 + 500); // into cue 0 (cell 0)
    expect(drawn.get(first[0]!)).toBeGreaterThan(0);
    advance(1000); // cue 1 (cell 1)
    expect(canvases()).toEqual(first);
    expect(drawn.get(first[0]!)).toBe(0);
    expect(drawn.get(first[1]!)).toBeGreaterThan(0);
  });

  it("shows the ready box, plays a select round with screen taps and saves it as a colour record", async () => {
    view = render(<TrainingView {...props({ task: "select", level: 3, difficulty: "beginner", targetPercent: 50 })} />);
    expect(view.container.querySelector('[role="dialog"]')).not.toBeNull();
    expect(text()).toContain("第 3 关 · 分清颜色");
    expect(text()).toContain("看到目标色，在鼓点上拍；其他颜色停一拍。本轮目标：完成 12 次正确跟拍。");
    expect(text()).toContain("毛球节拍 · 第 3 关");
    expect(text()).toContain("150 BPM");
    expect(document.activeElement?.textContent).toBe("开始练习");
    await start();
    expect(view.container.querySelector('[role="dialog"]')).toBeNull();
    // The same seed gives the cues the screen plays (a fixed share: no adaptation): tap every cue to respond to on its hit.
    const cues = new ColorSession(normalizeColorConfig({ task: "select", level: 3, difficulty: "beginner", targetPercent: 50 }), 150, 12, SEED);
    const interval = 400;
    advance(400 + 3 * interval);
    expect(text()).toMatch(/预备|看清目标/);
    const grid = view.container.querySelector('[aria-label="毛球格子"]')!;
    for (let i = 0; i < 30; i += 1) {
      const cue = cues.cue(i)!;
      while (true) {
        const x = world.now - (1000 + 400 + 3 * interval);
        if (x >= cue.hitMs - 8) break;
        advance(16);
      }
      if (cue.shouldRespond) press(grid, world.now);
    }
    expect(text()).toMatch(/连续正确 \d+/);
    advance(12_000 - 30 * interval + 500);
    act(() => vi.advanceTimersByTime(650));
    await flush();
    expect(onSave).toHaveBeenCalledTimes(1);
    const record = onSave.mock.calls[0]![0];
    expect(record).toMatchObject({
      task: "rhythmColor",
      protocolVersion: "rhythm-color-v4",
      participantId: "subject-1",
      mode: "practice",
      startLevel: 3,
      bpm: 150,
      configuredDurationSeconds: 12,
      durationSeconds: 12,
      colorSeed: SEED,
    });
    const trials = record.trials as { beatIndex: number; correct: boolean; inputSource: string; shouldRespond: boolean; presentedAtMs?: number }[];
    expect(trials.map((t) => t.beatIndex)).toEqual(Array.from({ length: 30 }, (_, i) => i));
    expect(trials.filter((t) => !t.correct)).toEqual([]);
    expect(trials.filter((t) => t.shouldRespond).every((t) => t.inputSource === "screen")).toBe(true);
    expect(trials.every((t) => typeof t.presentedAtMs === "number")).toBe(true);
    expect(trials.map((t) => t.shouldRespond)).toEqual(cues.cues.slice(0, 30).map((c) => c.shouldRespond));
  }, 30_000);

  it("pauses when the page is hidden and judges nothing while hidden; the pause box saves what was played", async () => {
    view = render(<TrainingView {...props({ task: "sync" }, { bpm: 60, durationSeconds: 60 })} />);
    await start();
    advance(3400 + 2700); // two cues judged
    expect(text()).toContain("已完成 2/60");
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await flush();
    expect(text()).toContain("练习已暂停");
    expect(text()).toContain("时间和鼓点已暂停，继续后接着当前拍。");
    advance(20_000);
    Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
    expect(text()).toContain("已完成 2/60");
    act(() => button("继续练习").click());
    await flush();
    advance(500);
    expect(text()).toContain("已完成 3/60");
    // Escape pauses; the pause box ends the round and saves it.
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await flush();
    act(() => button("结束并保存成绩").click());
    act(() => vi.advanceTimersByTime(650));
    expect(onSave).toHaveBeenCalledTimes(1);
    const record = onSave.mock.calls[0]![0];
    expect(record.trials).toHaveLength(3);
    expect(record.durationSeconds).toBe(3);
  }, 30_000);

  it("leaves from the ready box, and asks before leaving a running round", async () => {
    view = render(<TrainingView {...props({ task: "reaction", level: 9 }, { bpm: 60 })} />);
    expect(text()).toContain("毛球随机出现，看清后尽快判断，提前猜拍会记错。左边用左侧，右边用右侧。");
    expect(text()).toContain("每分钟 60 次");
    expect(button("左侧拍击")).toBeTruthy();
    expect(button("右侧拍击").disabled).toBe(true);
    await start();
    act(() => button("‹ 退出").click());
    await flush();
    expect(text()).toContain("结束本轮练习？");
    expect(onCancel).not.toHaveBeenCalled();
    act(() => button("放弃本轮，返回设置").click());
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.unmount();
    view = render(<TrainingView {...props({ task: "sync" })} />);
    act(() => button("‹ 退出").click());
    expect(onCancel).toHaveBeenCalledTimes(2);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("starts under the development double mount", async () => {
    view = render(
      <StrictMode>
        <TrainingView {...props({ task: "sync" })} />
      </StrictMode>,
    );
    await start();
    advance(3400);
    expect(view.container.querySelector(".vx-color")?.getAttribute("data-phase")).toBe("running");
  });

  it("shows the level-10 switch notice four cues before the rule changes", async () => {
    view = render(<TrainingView {...props({ task: "select", level: 10 }, { bpm: 60, durationSeconds: 60 })} />);
    await start();
    advance(3400 + 12_100); // cue 12: cue 16 switches the rule (and, every 8, the target)
    expect(text()).toContain("4 次后换目标／规则");
    expect(text()).toMatch(/遇到\S+停/);
  }, 30_000);
});

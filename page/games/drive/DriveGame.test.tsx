// @vitest-environment jsdom
// The drive screen on a fake audio clock and hand-run frames.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWorld, type FakeOscillator } from "../../rhythm/testing/fakeAudio";
import { flush, render, typeInto, type Rendered } from "../../rhythm/testing/render";
import type { SessionRecord } from "../../shell/records";
import { DriveGame } from "./DriveGame";
import { DriveTraining } from "./DriveTraining";
import type { DriveRunDeps } from "./run";

let world: FakeWorld;
let view: Rendered | null;
const START = 10_000_000; // far from jsdom's own event times, which then count as "now"

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  world = new FakeWorld();
  world.now = START;
  vi.spyOn(performance, "now").mockImplementation(() => world.now);
  vi.stubGlobal("requestAnimationFrame", world.frames.request);
  vi.stubGlobal("cancelAnimationFrame", world.frames.cancel);
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  localStorage.clear();
  view = null;
});
afterEach(() => {
  view?.unmount();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const deps = (): DriveRunDeps => ({
  now: () => world.now,
  wallNow: () => Date.UTC(2026, 0, 1) + world.now,
  createContext: world.createContext,
  requestFrame: world.frames.request,
  cancelFrame: world.frames.cancel,
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  session: { randomId: () => `id-${++world.ids}`, isoNow: () => "2026-01-01T00:00:00.000Z" },
});

const root = () => view!.container.querySelector<HTMLElement>(".vx-drive")!;
const attr = (name: string) => root().getAttribute(`data-${name}`);
const button = (text: string) => {
  const found = [...view!.container.querySelectorAll("button")].find((b) => b.textContent === text);
  if (!found) throw new Error(`no button ${text}: ${view!.container.textContent}`);
  return found;
};
const click = (text: string) => act(() => button(text).click());
/** Runs frames of `step` ms for `ms` in total. */
const run = (ms: number, step = 16) =>
  act(() => {
    for (let t = 0; t < ms; t += step) world.advance(Math.min(step, ms - t));
  });
const key = (code: string, key = code) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { code, key, bubbles: true })));
const pointerTap = (text: string) => act(() => void button(text).dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0 })));
const clicks = () => world.context.oscillators.filter((o) => o.frequency.events[0]?.value === 720);
const gainOf = (osc: FakeOscillator) => world.context.gainOf(osc).gain.events[0]!.value;

function mount(initialConfig: unknown, finish = vi.fn(), cancel = vi.fn()) {
  view = render(<DriveGame initialConfig={initialConfig} finish={finish} cancel={cancel} deps={deps()} />);
  return { finish, cancel };
}

async function startRound() {
  click("开始驾车 →");
  await flush(); // the audio context resumes
}

describe("tempo field", () => {
  const field = () => view!.container.querySelector<HTMLInputElement>(".vx-drive-bpm input")!;
  const storedBpm = () => JSON.parse(localStorage.getItem("vx-rhythm-drive-settings-v2")!).bpm;

  it("keeps what is typed and normalises it on leaving the field, on Enter and on start", async () => {
    mount({ task: "rhythm", bpm: 60 });
    typeInto(field(), "8");
    expect(field().value).toBe("8");
    typeInto(field(), "80");
    expect(field().value).toBe("80");
    act(() => field().blur());
    expect(field().value).toBe("80");

    typeInto(field(), ""); // an emptied field keeps the tempo in force
    expect(field().value).toBe("");
    act(() => field().blur());
    expect(field().value).toBe("80");

    typeInto(field(), "150");
    act(() => void field().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(field().value).toBe("100");

    typeInto(field(), "7");
    act(() => field().blur()); // a click on the start button takes the focus first
    expect(field().value).toBe("30");
    await startRound();
    expect(storedBpm()).toBe(30);
  });

  it("in the settings dialog, a tempo still typed when the dialog closes is kept", () => {
    mount({ task: "rhythm", bpm: 60 });
    click("更多设置");
    const dialogField = view!.container.querySelector<HTMLInputElement>(".vx-drive-dialog .vx-drive-bpm input")!;
    typeInto(dialogField, "72");
    expect(dialogField.value).toBe("72");
    key("Escape");
    expect(view!.container.querySelector(".vx-drive-dialog")).toBeNull();
    expect(field().value).toBe("72");
  });
});

describe("status row", () => {
  it("keeps the goal box at the row's end when the beat bar of the rhythm task comes in", async () => {
    mount({ task: "rhythm", bpm: 60 });
    await startRound();
    const last = () => view!.container.querySelector(".vx-drive__status")!.lastElementChild!;
    expect(last().className).toContain("vx-drive-goal");
    run(3400);
    expect(view!.container.querySelector('[aria-label="当前节拍进度"]')).not.toBeNull();
    expect(last().className).toContain("vx-drive-goal");
  });
});

describe("countdown and clicks", () => {
  it("rhythm task at 60 bpm: 3300 ms countdown, three count-in clicks a second apart, first run click at run time 0", async () => {
    mount({ task: "rhythm", bpm: 60 });
    await startRound();
    const countdownEnd = START + 3300;
    run(3300 + 1200);
    // Audio time of a performance time: the context started at START with currentTime 0.
    const perf = (osc: FakeOscillator) => Math.round(osc.startTime! * 1000 + START);
    const list = clicks();
    expect(list.slice(0, 5).map(perf)).toEqual([countdownEnd - 3000, countdownEnd - 2000, countdownEnd - 1000, countdownEnd, countdownEnd + 1000]);
    expect(list.slice(0, 3).map(gainOf).every((g) => Math.abs(g - 0.045 * 0.7) < 1e-12)).toBe(true);
    expect(gainOf(list[3]!)).toBe(0.045);
    expect(attr("countdown")).toBe("0");
  });

  it("a pause in the countdown freezes it and keeps the count-in clicks that had not played", async () => {
    mount({ task: "rhythm", bpm: 60 });
    await startRound();
    run(1250); // the first count-in click (at 300 ms) has played; the second (1300 ms) is scheduled
    key("Escape");
    expect(attr("paused")).toBe("true");
    const stopped = clicks().filter((o) => o.stoppedEarly);
    expect(stopped).toHaveLength(2); // the one that played is stopped too; harmless
    run(5000);
    expect(attr("countdown")).not.toBe("0");
    click("继续驾车");
    run(2050 + 500); // remaining countdown 2050 ms
    expect(attr("countdown")).toBe("0");
    const perf = (osc: FakeOscillator) => Math.round(osc.startTime! * 1000 + START);
    const sounding = clicks().filter((o) => !o.stoppedEarly);
    // Count-in clicks 2 and 3 come again, 5000 ms later than first planned; then the run.
    const end = START + 3300 + 5000;
    expect(sounding.slice(0, 3).map(perf)).toEqual([end - 2000, end - 1000, end]);
  });

  it("other tasks count down 3000 ms in whole seconds; Escape with the settings open only closes them", async () => {
    mount({ task: "free" });
    await startRound();
    run(100);
    expect(attr("countdown")).toBe("3");
    expect(view!.container.textContent).toContain("准备出发");
    run(1000);
    expect(attr("countdown")).toBe("2");
    click("设置");
    expect(view!.container.querySelector('[role="dialog"]')).not.toBeNull();
    expect(attr("paused")).toBe("true");
    key("Escape");
    expect(view!.container.querySelector(".vx-drive-dialog")).toBeNull();
    expect(attr("paused")).toBe("false");
    run(2000);
    expect(attr("countdown")).toBe("0");
  });

  it("‹ 返回 during the countdown cancels; after it, it finishes with the reason stopped", async () => {
    const first = mount({ task: "free" });
    await startRound();
    run(500);
    click("‹ 返回");
    expect(first.cancel).toHaveBeenCalledTimes(1);
    expect(first.finish).not.toHaveBeenCalled();
    view!.unmount();
    const second = mount({ task: "free" });
    await startRound();
    run(3000 + 2000, 50);
    click("‹ 返回");
    expect(second.finish).toHaveBeenCalledTimes(1);
    const [, startedAt, config, summary] = second.finish.mock.calls[0]!;
    expect(summary).toMatchObject({ endReason: "stopped", maxLevel: 1, totalTaps: 0 });
    expect(summary.elapsedMs).toBeGreaterThan(1900);
    expect(summary.distance).toBe(Math.round((summary.elapsedMs / 7000) * 100));
    expect(config).toMatchObject({ task: "free" });
    expect(startedAt).toBe(new Date(Date.UTC(2026, 0, 1) + START + 3000).toISOString().slice(0, 19) + startedAt.slice(19));
  });
});

describe("round", () => {
  it("a stalled frame pauses the round and does not count", async () => {
    mount({ task: "free" });
    await startRound();
    run(3000 + 1000, 50);
    const before = Number(attr("elapsed-ms"));
    act(() => world.advance(600));
    expect(attr("paused")).toBe("true");
    expect(view!.container.textContent).toContain("道路和计时已暂停。");
    run(200);
    expect(Number(attr("elapsed-ms"))).toBe(before);
  });

  it("the pause box takes the focus, keeps Tab and Shift+Tab among its buttons and gives the focus back", async () => {
    mount({ task: "free" });
    await startRound();
    run(3000 + 500, 50);
    const pauseButton = button("Ⅱ 暂停");
    act(() => pauseButton.focus());
    act(() => pauseButton.click());
    const box = view!.container.querySelector<HTMLElement>(".vx-drive-pause")!;
    const tab = (shiftKey = false) => act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true })));
    expect(box.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement?.textContent).toBe("继续驾车");
    tab();
    expect(document.activeElement?.textContent).toBe("结束并保存成绩");
    tab();
    expect(document.activeElement?.textContent).toBe("继续驾车");
    tab(true);
    expect(document.activeElement?.textContent).toBe("结束并保存成绩");
    click("继续驾车");
    expect(attr("paused")).toBe("false");
    expect(document.activeElement).toBe(button("Ⅱ 暂停"));
  });

  it("a rhythm-task barrier missed without a collision shows its own message, not a crash", async () => {
    // Difficulty 2, fixed route: target 0 a coin in lane 1 (3400 ms), target 1 a barrier in lane 1 (6400 ms).
    mount({ task: "rhythm", difficulty: 2, bpm: 60, mode: "single" });
    await startRound();
    run(3300 + 6450, 50);
    expect(attr("trial-count")).toBe("2");
    const message = view!.container.querySelector(".vx-drive__message")!.textContent;
    expect(message).toBe("本次漏响应，准备下一组");
    expect(view!.container.querySelector(".vx-drive__flash")).toBeNull();
    expect(view!.container.querySelector('[aria-label="剩余 3 次机会"]')).not.toBeNull();
    expect(world.context.oscillators.some((o) => o.type === "triangle")).toBe(false);
  });

  it("screen taps steer; three collisions end the round at the third barrier with the crash message each time", async () => {
    // Two-hands mode, difficulty 2, free task: barriers at indices 1, 4, 7.
    const finish = vi.fn();
    mount({ task: "free", difficulty: 2, mode: "hands", durationSeconds: 0 }, finish);
    await startRound();
    run(3000, 50);
    const schedule = (await import("./schedule")).buildDriveSchedule;
    const { normalizeDriveConfig } = await import("./config");
    const road = schedule(normalizeDriveConfig({ task: "free", difficulty: 2, mode: "hands", durationSeconds: 0 }), 120000);
    const barriers = road.filter((t) => t.kind === "barrier").slice(0, 3);
    let elapsed = 0;
    for (const [i, barrier] of barriers.entries()) {
      run(barrier.arrivalMs - 500 - elapsed, 50);
      elapsed = Number(attr("elapsed-ms"));
      pointerTap(barrier.lane === 0 ? "左手 · 左道" : "右手 · 右道");
      run(600, 50);
      elapsed = Number(attr("elapsed-ms"));
      if (i < 2) {
        expect(view!.container.querySelector(".vx-drive__message")!.textContent).toBe(`碰到路障 · 剩余 ${2 - i} 次机会`);
        expect(view!.container.querySelector(".vx-drive__flash")).not.toBeNull();
      }
    }
    expect(finish).toHaveBeenCalledTimes(1);
    const [trials, , , summary] = finish.mock.calls[0]!;
    expect(summary).toMatchObject({ endReason: "collisions", elapsedMs: barriers[2]!.arrivalMs, totalTaps: 3 });
    expect(trials).toHaveLength(road.indexOf(barriers[2]!) + 1);
    expect(world.context.oscillators.filter((o) => o.type === "triangle")).toHaveLength(3);
  });

  it("a tap is stored with the input it came from: a key as the keyboard, a press on the screen as the screen", async () => {
    const finish = vi.fn();
    const config = { task: "free", difficulty: 2, mode: "hands", durationSeconds: 0 } as const;
    mount(config, finish);
    await startRound();
    run(3000, 50);
    const { buildDriveSchedule } = await import("./schedule");
    const { normalizeDriveConfig } = await import("./config");
    const barriers = buildDriveSchedule(normalizeDriveConfig(config), 120000)
      .filter((t) => t.kind === "barrier")
      .slice(0, 3);
    const inputs = ["keyboard", "screen", "keyboard"] as const;
    for (const [i, barrier] of barriers.entries()) {
      run(barrier.arrivalMs - 500 - Number(attr("elapsed-ms")), 50);
      if (inputs[i] === "keyboard") {
        const code = barrier.lane === 0 ? "KeyA" : "KeyL";
        key(code);
        act(() => void window.dispatchEvent(new KeyboardEvent("keyup", { code, key: code, bubbles: true })));
      }      else pointerTap(barrier.lane === 0 ? "左手 · 左道" : "右手 · 右道");
      run(600, 50);
    }
    expect(finish).toHaveBeenCalledTimes(1);
    const trials = finish.mock.calls[0]![0] as { expectedAtMs: number; inputSource: string }[];
    expect(barriers.map((b) => trials.find((t) => t.expectedAtMs === b.arrivalMs)?.inputSource)).toEqual(inputs);
  });

  it("publishes the state for automated checks", async () => {
    mount({ task: "reaction", seed: 5, mode: "dual", difficulty: 2 });
    expect(attr("running")).toBe("false");
    await startRound();
    run(3000 + 100, 50);
    expect(root().dataset).toMatchObject({ task: "reaction", difficulty: "2", mode: "dual", seed: "5", running: "true", paused: "false", countdown: "0", trialCount: "0", nextId: "0-0", nextHitMs: "3000", nextArrivalMs: "4150" });
  });
});

describe("in the training view", () => {
  it("a completed round becomes the drive record; replaying its configuration drives the same road", async () => {
    const saved: SessionRecord[] = [];
    const play = async (config: unknown) => {
      view = render(<DriveTraining participantId="p1" initialConfig={config} onCancel={() => {}} onSave={(r) => saved.push(r)} deps={deps()} />);
      await startRound();
      run(3000 + 61000, 100);
      view.unmount();
      view = null;
    };
    await play({ task: "free", route: "random", seed: 4242, durationSeconds: 60, progression: "ramp" });
    expect(saved).toHaveLength(1);
    const record = saved[0]!;
    expect(record).toMatchObject({
      task: "rhythmDrive",
      protocolVersion: "rhythm-drive-v2",
      participantId: "p1",
      endReason: "completed",
      durationSeconds: 60,
      configuredDurationSeconds: 60,
      startLevel: 1,
      maxLevel: 4,
      coins: expect.any(Number),
      collisions: expect.any(Number),
      totalTaps: 0,
      driveConfig: expect.objectContaining({ seed: 4242, route: "random", progression: "ramp" }),
    });
    expect((record.distance as number) > 900).toBe(true);
    await play(record.driveConfig);
    const road = (r: SessionRecord) => (r.trials as { expectedAtMs: number; targetKind: string; car: number }[]).map((t) => `${t.targetKind}@${t.expectedAtMs}/${t.car}`);
    expect(road(saved[1]!)).toEqual(road(record));
  });
});

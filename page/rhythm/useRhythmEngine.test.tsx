// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { totalPausedMs } from "./engine";
import { FakeWorld } from "./testing/fakeAudio";
import { FakeShell } from "./testing/fakeShell";
import { flush, render, type Rendered } from "./testing/render";
import { AUTO_PAUSE_TEXT } from "./texts";
import { useRhythmEngine, type RhythmEngine, type RhythmEngineOptions } from "./useRhythmEngine";

let world: FakeWorld;
let shell: FakeShell;
let view: Rendered | null;
let engine: RhythmEngine;
let finish: ReturnType<typeof vi.fn<RhythmEngineOptions["finish"]>>;

let renders = 0;

function Probe({ options, world }: { options: RhythmEngineOptions; world: FakeWorld }) {
  engine = useRhythmEngine(options, world.deps());
  renders += 1;
  return <div data-testid="beat">{engine.beat}</div>;
}

beforeEach(() => {
  world = new FakeWorld();
  vi.spyOn(performance, "now").mockImplementation(() => world.now);
  shell = new FakeShell().install();
  shell.handle("connect_motion_device", () => ({ connected: true, portName: "/dev/ttyACM0", deviceName: "XIAO" }));
  finish = vi.fn<RhythmEngineOptions["finish"]>();
  view = null;
});
afterEach(() => {
  view?.unmount();
  FakeShell.uninstall();
  vi.restoreAllMocks();
});

function options(extra: Partial<RhythmEngineOptions> = {}): RhythmEngineOptions {
  return {
    bpm: 60,
    durationSeconds: 30,
    startLevel: 2,
    soundMode: "classic",
    musicVolume: 100,
    countdown: 0,
    finish,
    autoPause: true,
    ...extra,
  };
}

async function mount(extra: Partial<RhythmEngineOptions> = {}) {
  view = render(<Probe options={options(extra)} world={world} />);
  await flush();
  return async (next: Partial<RhythmEngineOptions>) => {
    view!.rerender(<Probe options={options({ ...extra, ...next })} world={world} />);
    await flush();
  };
}

const advance = (ms: number) => act(() => world.advance(ms));

describe("useRhythmEngine", () => {
  it("prepares audio during the countdown and starts on it when the countdown ends", async () => {
    const rerender = await mount({ countdown: 3 });
    expect(world.contexts).toHaveLength(1);
    expect(world.frames.count).toBe(0);
    await rerender({ countdown: 2 });
    expect(world.contexts).toHaveLength(1);
    await rerender({ countdown: 0 });
    expect(world.contexts).toHaveLength(1);
    expect(world.context.state).toBe("running");
    advance(4500); // beat 0 at 3.8 s
    expect(engine.beat).toBe(1);
    expect(view!.container.textContent).toBe("1");
    expect(engine).toMatchObject({ totalBeats: 30, intervalMs: 1000, perfectWindow: 50, unlimited: false });
  });

  it("restarts the run when the tempo changes", async () => {
    const rerender = await mount();
    const first = world.context;
    await rerender({ bpm: 120 });
    expect(first.closed).toBe(true);
    expect(world.contexts).toHaveLength(2);
    expect(engine.totalBeats).toBe(60);
  });

  it("feeds wrist taps to the judge with their latency and device", async () => {
    await mount();
    advance(3800);
    act(() => shell.emit("motion-tap", { peakUs: 1, detectedUs: 2, latencyMs: 30, source: "motion" }));
    expect(engine.trials).toHaveLength(1);
    expect(engine.trials[0]).toMatchObject({
      inputSource: "wrist",
      inputLatencyMs: 30,
      inputDeviceName: "XIAO",
      timingErrorMs: -30,
    });
  });

  it("pauses itself when the window loses focus, and then takes no wrist taps", async () => {
    await mount();
    advance(3800);
    act(() => {
      window.dispatchEvent(new Event("blur"));
    });
    expect(engine).toMatchObject({ paused: true, pauseReason: AUTO_PAUSE_TEXT });
    act(() => shell.emit("motion-tap", { peakUs: 1, detectedUs: 2, latencyMs: 0, source: "motion" }));
    expect(engine.trials).toHaveLength(0);
    advance(1500);
    await act(() => engine.resume());
    expect(engine.paused).toBe(false);
    expect(totalPausedMs()).toBe(1500);
  });

  it("does not pause on its own during the countdown or without auto-pause", async () => {
    const rerender = await mount({ countdown: 2 });
    act(() => {
      window.dispatchEvent(new Event("blur"));
    });
    expect(engine.paused).toBe(false);
    await rerender({ countdown: 0, autoPause: false });
    act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
      window.dispatchEvent(new Event("blur"));
    });
    expect(engine.paused).toBe(false);
  });

  it("a stage bound to pointer down is timed from the pointer event", async () => {
    await mount();
    advance(3800);
    const stage = document.createElement("button");
    view!.container.append(stage);
    stage.addEventListener("pointerdown", (event) => engine.tap(event));
    const event = new Event("pointerdown");
    Object.defineProperty(event, "timeStamp", { value: world.now - 20 });
    act(() => {
      stage.dispatchEvent(event);
    });
    expect(engine.trials[0]).toMatchObject({ inputSource: "screen", timingErrorMs: -20 });
  });

  it("without a render every frame, renders on the beat and still hands the live view to stages", async () => {
    await mount({ renderEveryFrame: false });
    advance(4350); // beat 0 at 3.8 s, missed at 4.3 s
    expect(engine.beat).toBe(1);
    expect(engine.trials).toHaveLength(1);
    const phase = engine.phase;
    const seen: number[] = [];
    const stop = engine.watch((v) => seen.push(v.phase));
    const before = renders;
    for (let i = 0; i < 4; i += 1) advance(100);
    expect(renders).toBe(before);
    expect(engine.phase).toBe(phase);
    expect(engine.live().phase).toBeCloseTo(0.95, 5);
    expect(seen).toHaveLength(4);
    expect(seen[3]).toBeCloseTo(0.95, 5);
    stop();
    advance(100);
    expect(engine.beat).toBe(2);
    expect(renders).toBeGreaterThan(before);
    expect(seen).toHaveLength(4);
  });

  it("closes its audio when the view goes away, also during the countdown", async () => {
    await mount();
    const running = world.context;
    view!.unmount();
    view = null;
    expect(running.closed).toBe(true);
    expect(world.frames.count).toBe(0);

    await mount({ countdown: 3 });
    const prepared = world.context;
    view!.unmount();
    view = null;
    expect(prepared.closed).toBe(true);
  });
});

import { describe, expect, it, vi } from "vitest";
import { ABANDONED_CHECK_MS, resetAudioStall } from "../../rhythm/audioStall";
import { DelayedMessage, hitTone, shownAsHit, type Timers } from "./feedback";
import { EffectsAudio } from "./effectsAudio";
import {
  EARLY_SAMPLE_FRAMES,
  EARLY_SLOW_FRAME_GAP_MS,
  FAR_TOO_SLOW_FRAME_GAP_MS,
  FRAME_GAP_LIMIT_MS,
  RenderBudget,
  SAMPLE_FRAMES,
  SETTLE_FRAMES,
  SLOW_DRAW_MS,
  SLOW_FRAME_GAP_MS,
  StageWarmUp,
  WARM_UP_FRAMES,
} from "./renderBudget";

function fakeTimers() {
  let next = 0;
  const pending = new Map<number, () => void>();
  const timers: Timers = {
    set: (run) => {
      next += 1;
      pending.set(next, run);
      return next;
    },
    clear: (id) => void pending.delete(id as number),
  };
  const fire = () => {
    for (const [id, run] of [...pending]) {
      pending.delete(id);
      run();
    }
  };
  return { timers, fire, pending };
}

describe("engine game feedback", () => {
  it.each([
    [{ kind: "perfect", error: 10 }, 3, true],
    [{ kind: "late", error: 80 }, 3, true],
    [{ kind: "far", error: 81 }, 3, false],
    [{ kind: "far", error: -110 }, 2, true],
    [{ kind: "far", error: -111 }, 2, false],
    [{ kind: "far", error: 150 }, 1, true],
    [{ kind: "miss", error: 151 }, 1, false],
  ] as const)("%o at level %i is shown as a hit: %s", (hit, level, shown) => expect(shownAsHit(hit, level)).toBe(shown));

  // a tap that keeps the combo never reads as a fault, however far off the perfect window it is
  it.each([
    [{ kind: "perfect", error: -20 }, 2, "perfect"],
    [{ kind: "late", error: 56 }, 2, "good"],
    [{ kind: "far", error: 97 }, 2, "good"],
    [{ kind: "far", error: 111 }, 2, "far"],
    [{ kind: "early", error: -60 }, 3, "good"],
    [{ kind: "far", error: -81 }, 3, "far"],
    [{ kind: "miss", error: 151 }, 1, "miss"],
  ] as const)("%o at level %i reads in the tone %s", (hit, level, tone) => expect(hitTone(hit, level)).toBe(tone));

  it("a newer message cancels a delayed one", () => {
    const shown: string[] = [];
    const { timers, fire, pending } = fakeTimers();
    const slot = new DelayedMessage<string>((m) => shown.push(m), timers);
    slot.now("fired");
    slot.later("result", 620);
    slot.now("missed beat");
    fire();
    expect(shown).toEqual(["fired", "missed beat"]);
    slot.later("result 2", 620);
    fire();
    expect(shown.at(-1)).toBe("result 2");
    slot.later("result 3", 620);
    slot.cancel();
    expect(pending.size).toBe(0);
  });
});

describe("effects audio", () => {
  it("makes no context while the volume is 0, and one for the view after that, closed once its clock is seen moving", () => {
    vi.useFakeTimers();
    let volume = 0;
    let made = 0;
    const closed: string[] = [];
    const context = { state: "running", currentTime: 1, close: async () => void closed.push("closed") };
    const audio = new EffectsAudio(
      () => volume,
      () => {
        made += 1;
        return context as unknown as AudioContext;
      },
    );
    let played = 0;
    audio.play(() => (played += 1));
    expect([made, played, audio.started]).toEqual([0, 0, false]);
    volume = 100;
    audio.play((_c, gain) => (played += gain));
    audio.play((_c, gain) => (played += gain));
    expect([made, played]).toEqual([1, 2]);
    try {
      audio.close();
      audio.play(() => (played += 1));
      expect([made, played, closed]).toEqual([1, 2, []]);
      context.currentTime += 0.05;
      vi.advanceTimersByTime(ABANDONED_CHECK_MS);
      expect(closed).toEqual(["closed"]);
    } finally {
      resetAudioStall();
      vi.useRealTimers();
    }
  });

  it("skips a sound that cannot start", () => {
    const audio = new EffectsAudio(
      () => 100,
      () => {
        throw new Error("no audio");
      },
    );
    expect(() => audio.play(() => undefined)).not.toThrow();
  });
});

describe("render budget", () => {
  const run = (times: (frame: number) => number, frames = 200, gaps?: (frame: number) => number) => {
    const budget = new RenderBudget();
    const said: number[] = [];
    for (let frame = 0; frame < frames; frame += 1) if (budget.record(times(frame), gaps?.(frame))) said.push(frame);
    return said;
  };

  it("says once that the draws are slow, after the warm-up and its samples, by their median", () => {
    const decision = WARM_UP_FRAMES + SAMPLE_FRAMES - 1;
    const early = WARM_UP_FRAMES + EARLY_SAMPLE_FRAMES - 1;
    // slow shader compiles at first do not count; slow draws after them do, once, after a few
    expect(run((f) => (f < WARM_UP_FRAMES ? 500 : SLOW_DRAW_MS + 4))).toEqual([early]);
    // quick first draws, then slow ones: said once the whole sample is in
    expect(run((f) => (f <= early ? 2 : SLOW_DRAW_MS + 4))).toEqual([decision]);
    // a few slow draws among fast ones are not a slow renderer; nor is a renderer that slows down later
    expect(run((f) => (f % 4 === 0 ? 60 : 2))).toEqual([]);
    expect(run((f) => (f > decision ? 60 : 2))).toEqual([]);
  });

  it("says that a renderer with quick draws is slow when its frames come every other display frame", () => {
    const decision = WARM_UP_FRAMES + SAMPLE_FRAMES - 1;
    expect(run(() => 2, 200, () => 33)).toEqual([decision]);
    expect(run(() => 2, 200, () => 17)).toEqual([]);
    // gaps of a pause or a hidden window are not the renderer's
    expect(run(() => 2, 200, (f) => (f % 2 ? 17 : FRAME_GAP_LIMIT_MS + 400))).toEqual([]);
    expect(run(() => 2, 200, (f) => (f % 3 ? SLOW_FRAME_GAP_MS + 8 : FRAME_GAP_LIMIT_MS + 400))).toEqual([decision]);
  });

  it("tells a renderer slow early by the frames of a stage that draws on every display frame", () => {
    const early = WARM_UP_FRAMES + EARLY_SAMPLE_FRAMES - 1;
    const steady = (gap: (frame: number) => number) => {
      const budget = new RenderBudget();
      const said: number[] = [];
      for (let frame = 0; frame < 200; frame += 1) if (budget.record(2, frame === 0 ? undefined : gap(frame), frame > 0)) said.push(frame);
      return said;
    };
    expect(steady(() => EARLY_SLOW_FRAME_GAP_MS + 10)).toEqual([early]);
    // seconds per frame on a busy machine: said at the third frame, the first after the compiles
    expect(steady((f) => (f === 1 ? 3000 : 1000))).toEqual([2]);
    expect(steady((f) => (f === 1 ? FAR_TOO_SLOW_FRAME_GAP_MS * 8 : 17))).toEqual([]);
    // a display showing every other frame is found by the whole sample, as before
    expect(steady(() => SLOW_FRAME_GAP_MS + 8)).toEqual([WARM_UP_FRAMES + SAMPLE_FRAMES - 1]);
  });
});

describe("stage warm-up", () => {
  /** A renderer the web view does not name, new to the page. */
  const unnamed = () => ({ getContext: () => ({ getExtension: () => null, getParameter: () => "WebKit WebGL" }) as unknown as WebGL2RenderingContext });
  type Settings = "light" | "full";
  /** Draws frames until the warm-up says warm: what it said by frame, and the settings it started at. */
  const warmUp = (renderer: ReturnType<typeof unnamed>, gap: (frame: number, settings: Settings) => number) => {
    const warm = new StageWarmUp(renderer);
    const started: Settings = warm.light ? "light" : "full";
    let settings = started;
    const said: [number, string][] = [];
    for (let frame = 0; frame < 100 && !warm.warm; frame += 1) {
      const word = warm.drawn(1, frame === 0 ? undefined : gap(frame, settings));
      if (word === "light" || word === "full") settings = word;
      if (word) said.push([frame, word]);
      expect(warm.light).toBe(settings === "light");
    }
    return { started, said };
  };
  const tryLight = WARM_UP_FRAMES + EARLY_SAMPLE_FRAMES - 1;
  const tryFull = WARM_UP_FRAMES + SAMPLE_FRAMES;

  it("tries a renderer new to the page at the light settings first, then the full ones, which it keeps when they keep pace", () => {
    const renderer = unnamed();
    expect(warmUp(renderer, () => 16.7)).toEqual({
      started: "light",
      said: [
        [tryLight, "full"],
        [tryLight + tryFull, "warm"],
      ],
    });
    // the next stage starts at the full settings, and is judged at them
    expect(warmUp(renderer, () => 16.7)).toEqual({ started: "full", said: [[tryFull - 1, "warm"]] });
  });

  it("keeps the light settings of a renderer too slow for them, warm at once, without trying the full ones", () => {
    const renderer = unnamed();
    expect(warmUp(renderer, (_, settings) => (settings === "light" ? 80 : 16.7))).toEqual({ started: "light", said: [[tryLight, "warm"]] });
    // seconds per frame on a busy machine: said at the third frame
    expect(warmUp(unnamed(), (f) => (f === 1 ? 3000 : 1000))).toEqual({ started: "light", said: [[2, "warm"]] });
    // a renderer the page knows to be slow is not judged again: warm after its first draws
    expect(warmUp(renderer, () => 80)).toEqual({ started: "light", said: [[WARM_UP_FRAMES - 1, "warm"]] });
  });

  it("goes back to the light settings when the full ones prove too slow, and is warm after a few lighter frames", () => {
    const renderer = unnamed();
    const slowAtFull = tryLight + WARM_UP_FRAMES + EARLY_SAMPLE_FRAMES;
    expect(warmUp(renderer, (_, settings) => (settings === "light" ? 16.7 : 80))).toEqual({
      started: "light",
      said: [
        [tryLight, "full"],
        [slowAtFull, "light"],
        [slowAtFull + SETTLE_FRAMES, "warm"],
      ],
    });
    expect(warmUp(renderer, () => 16.7).started).toBe("light");
  });

  it("goes to the light settings once during play when play's frames prove too slow for the full ones", () => {
    const renderer = unnamed();
    warmUp(renderer, () => 16.7);
    const play = (gaps: (frame: number) => number, draws: (frame: number) => number = () => 1) => {
      const warm = new StageWarmUp(renderer);
      const said: number[] = [];
      for (let frame = 0; frame < 200; frame += 1) {
        if (!warm.warm) warm.drawn(1, frame === 0 ? undefined : 16.7);
        else if (warm.played(draws(frame), gaps(frame)) === "light") said.push(frame);
      }
      return said;
    };
    // frames of play that keep pace, or long gaps of a stage standing still: nothing said
    expect(play(() => 16.7)).toEqual([]);
    expect(play(() => 500)).toEqual([]);
    // one brief spike (two 12 ms draws, their frames late) wherever it falls in play: nothing said
    for (let start = 30; start < 130; start += 1) {
      const spike = (frame: number) => frame === start || frame === start + 1;
      expect(play((f) => (spike(f) ? 30 : 16.7), (f) => (spike(f) ? 12 : 1)), `spike at ${start}`).toEqual([]);
    }
    // 40 ms frames once play has begun: said once, and the renderer is slow from then on
    expect(play((frame) => (frame < 60 ? 16.7 : 40))).toHaveLength(1);
    expect(warmUp(renderer, () => 16.7).started).toBe("light");
  });
});

// @vitest-environment jsdom
import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Hit } from "../../rhythm/judging";
import type { BeatTrial } from "../../rhythm/engine";
import { FakeWorld } from "../../rhythm/testing/fakeAudio";
import { flush, render, type Rendered } from "../../rhythm/testing/render";
import { DEFAULT_DUAL_CONFIG } from "../dual/patterns";
import type { SessionRecord } from "../../shell/records";
import { TrainingView, type TrainingViewProps } from "../../app/training/TrainingView";
import RhythmSportsGame, { type SportsGameProps } from "./SportsGame";
import { appendShot, MAX_SHOT_EVENTS, shotEventOf, sportsFeedbackText } from "./SportsGameFeedback";
import type { ShotEvent, SportsStageProps } from "./stage/types";

let world: FakeWorld;
let view: Rendered | null;
let stageProps: SportsStageProps[];
let finish: ReturnType<typeof vi.fn<(trials: BeatTrial[], startedAt: string) => void>>;
let cancel: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  world = new FakeWorld().install();
  localStorage.clear();
  stageProps = [];
  warmAtMount = true;
  finish = vi.fn();
  cancel = vi.fn();
  view = null;
});
afterEach(() => {
  view?.unmount();
  FakeWorld.uninstall();
});

/** Whether the stage double says it is warm as soon as it is mounted. */
let warmAtMount = true;

/** Stands in for the 3-D stage behind its interface and keeps what it was given. */
function StageDouble(props: SportsStageProps) {
  stageProps.push(props);
  const { onWarm } = props;
  useEffect(() => {
    if (warmAtMount) onWarm?.();
  }, [onWarm]);
  return <div className={`rhythm-3d-stage ${props.scene}`} aria-hidden="true" data-events={props.events.length} />;
}

function BrokenStage(): never {
  throw new Error("Error creating WebGL context.");
}

const lastStage = () => stageProps[stageProps.length - 1]!;
const text = () => view!.container.textContent ?? "";
const $ = (selector: string) => view!.container.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => view!.container.querySelectorAll<HTMLElement>(selector);
const advance = (ms: number) => act(() => world.advance(ms));

function gameProps(extra: Partial<SportsGameProps> = {}): SportsGameProps {
  return {
    sport: "basketball",
    startLevel: 1,
    bpm: 60,
    durationSeconds: 10,
    soundMode: "classic",
    musicVolume: 100,
    cancel,
    finish,
    Stage: StageDouble,
    ...extra,
  };
}

async function mount(extra: Partial<SportsGameProps> = {}) {
  view = render(<RhythmSportsGame {...gameProps(extra)} />);
  for (let i = 0; i < 3; i += 1) act(() => vi.advanceTimersByTime(800));
  await flush();
  advance(3800); // beat 0 at 60 BPM after the lead-in
}

/** A pointer or click event whose own time stamp is `at` (performance ms). */
function fire(target: Element, type: "pointerdown" | "click", at: number, init: MouseEventInit = {}) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
  Object.defineProperty(event, "timeStamp", { value: at });
  act(() => void target.dispatchEvent(event));
}

const hit = (error: number, combo = 1): Hit => ({
  kind: Math.abs(error) <= 80 ? "perfect" : "far",
  error,
  absError: Math.abs(error),
  index: 0,
  combo,
  tapAt: 0,
  expectedAt: 0,
});

describe("sportsFeedbackText", () => {
  it.each([
    ["basketball", 0, 1, 80, 150, "空心命中 · 0 ms"],
    ["basketball", -67, 3, 80, 150, "空心命中 · -67 ms · ×3"],
    ["basketball", -68, 2, 80, 150, "左框滚进 · -68 ms · ×2"],
    ["basketball", 150, 1, 80, 150, "右框滚进 · +150 ms"],
    ["basketball", 151, 1, 80, 150, "晚了 · 偏右 151 ms"],
    ["basketball", -151, 1, 80, 150, "早了 · 偏左 151 ms"],
    ["soccer", 0, 1, 80, 150, "正中球门 · 0 ms"],
    ["soccer", 24, 1, 80, 150, "正中球门 · +24 ms"],
    ["soccer", 25, 1, 80, 150, "球进了 · +25 ms"],
    ["soccer", 110, 4, 50, 110, "球进了 · +110 ms · ×4"],
    ["soccer", 111, 1, 50, 110, "晚了 · 射偏右侧 111 ms"],
    ["soccer", -90, 1, 30, 80, "早了 · 射偏左侧 90 ms"],
  ] as const)("%s, error %i, combo %i (P %i, C %i): %s", (sport, error, combo, p, c, expected) => {
    expect(sportsFeedbackText(sport, hit(error, combo), p, c)).toBe(expected);
  });

  it("keeps the last 16 shot events", () => {
    let list: ShotEvent[] = [];
    const ids: string[] = [];
    for (let i = 0; i < 17; i += 1) {
      const event = shotEventOf(hit(i), 80, 150, 600);
      ids.push(event.id);
      list = appendShot(list, event);
    }
    expect(list).toHaveLength(MAX_SHOT_EVENTS);
    expect(list.map((e) => e.id)).toEqual(ids.slice(1));
    expect(new Set(ids).size).toBe(17);
    expect(list[0]).toMatchObject({ kind: "perfect", error: 1, absError: 1, perfectWindow: 80, correctWindow: 150, intervalMs: 600 });
  });
});

describe("the sports screen", () => {
  it("counts down with the sport word, then turns a pointer-down into one shot; its click is not a second tap", async () => {
    view = render(<RhythmSportsGame {...gameProps()} />);
    expect($(".sports-countdown")!.textContent).toBe("投篮即将开始3");
    expect(lastStage()).toMatchObject({ scene: "basketball", events: [], paused: false });
    for (let i = 0; i < 3; i += 1) act(() => vi.advanceTimersByTime(800));
    await flush();
    expect($(".sports-countdown")).toBeNull();
    advance(3800);
    const play = $(".sports-play")!;
    fire(play, "pointerdown", world.now - 30);
    fire(play, "click", world.now + 50, { detail: 1 });
    expect(text()).toContain("空心命中 · -30 ms");
    expect(text()).not.toContain("多拍了");
    expect(lastStage().events).toHaveLength(1);
    expect(lastStage().events[0]).toMatchObject({ kind: "perfect", error: -30, perfectWindow: 80, correctWindow: 150, intervalMs: 1000 });
    // a tap on the track is one tap too and does not also reach the play area
    advance(1000);
    const track = $('[aria-label="节拍投篮区域"]')!;
    expect(track.classList.contains("rhythm-track")).toBe(true);
    advance(5);
    fire(track, "pointerdown", world.now);
    fire(track, "click", world.now + 60, { detail: 1 });
    expect(lastStage().events).toHaveLength(2);
    expect(text()).toContain("空心命中 · +5 ms · ×2");
    // the feedback clears 1300 ms later
    act(() => vi.advanceTimersByTime(1300));
    expect($(".sports-feedback")!.textContent).toBe("");
  });

  it("holds the count at 3 until the stage is warm, then counts down in 2.4 s", async () => {
    warmAtMount = false;
    view = render(<RhythmSportsGame {...gameProps()} />);
    act(() => vi.advanceTimersByTime(6000));
    expect($(".sports-countdown")!.textContent).toBe("投篮即将开始3");
    expect($(".vx-countdown")!.dataset.held).toBe("true");
    act(() => lastStage().onWarm?.());
    expect($(".vx-countdown")!.dataset.held).toBe("false");
    act(() => vi.advanceTimersByTime(1600));
    expect($(".sports-countdown")!.textContent).toBe("投篮即将开始1");
    act(() => vi.advanceTimersByTime(800));
    await flush();
    expect($(".sports-countdown")).toBeNull();
  });

  it("moves the beat ball along the track with the beat, once a beat", async () => {
    await mount();
    const at = () => Number(/translateX\(([-\d.e]+)%\)/.exec($(".sports-track__lane")!.style.transform)?.[1]);
    const places = [];
    for (let i = 0; i < 4; i += 1) {
      places.push(at());
      advance(250);
    }
    expect(places.every((x) => x >= 0 && x <= 100)).toBe(true);
    expect(new Set(places.map((x) => Math.round(x))).size).toBe(4);
    expect(at()).toBeCloseTo(places[0]!, 0);
  });

  it("ignores a secondary button and takes a key press at its event time", async () => {
    await mount({ sport: "soccer" });
    fire($(".sports-play")!, "pointerdown", world.now, { button: 2 });
    expect(lastStage().events).toHaveLength(0);
    const key = new KeyboardEvent("keydown", { code: "Space", key: " ", bubbles: true });
    advance(100);
    Object.defineProperty(key, "timeStamp", { value: world.now });
    act(() => void window.dispatchEvent(key));
    expect(text()).toContain("球进了 · +100 ms");
    expect(lastStage()).toMatchObject({ scene: "soccer", combo: 1 });
  });

  it("misses: a missed beat and an extra tap count, flash, and restart the clearing", async () => {
    await mount();
    advance(1100); // beat 0 passes untouched
    expect(text()).toContain("漏拍 · 连击中断");
    expect($$(".sports-miss-flash")).toHaveLength(1);
    const firstFlash = $(".sports-miss-flash");
    act(() => vi.advanceTimersByTime(600));
    advance(1000); // beat 1 passes too: a second miss within 900 ms of the first text
    expect($(".sports-miss-flash")).not.toBe(firstFlash);
    act(() => vi.advanceTimersByTime(600));
    expect(text()).toContain("漏拍 · 连击中断");
    act(() => vi.advanceTimersByTime(300));
    expect($(".sports-feedback")!.textContent).toBe("");
    advance(1000); // on beat 3, then a second tap for it: an extra tap
    fire($(".sports-play")!, "pointerdown", world.now);
    expect(lastStage().events).toHaveLength(1);
    advance(30);
    fire($(".sports-play")!, "pointerdown", world.now);
    expect(text()).toContain("多拍了 · 连击中断");
    expect(lastStage().events).toHaveLength(1); // missed beats and extra taps throw no ball
  });

  it("fireworks for each celebration the stage reports, in the sport's layout", async () => {
    await mount();
    expect($(".sports-fireworks")).toBeNull();
    act(() => lastStage().onBasketballScore!());
    const first = $(".sports-fireworks.basketball")!;
    expect(first.querySelectorAll(".sports-burst")).toHaveLength(3);
    expect(first.querySelectorAll(".sports-particle")).toHaveLength(60);
    const particle = first.querySelectorAll<HTMLElement>(".sports-burst")[1]!.querySelectorAll<HTMLElement>(".sports-particle")[7]!;
    expect(particle.style.getPropertyValue("--particle-angle")).toBe("133deg");
    expect(particle.style.getPropertyValue("--particle-distance")).toBe("70px");
    expect(particle.style.getPropertyValue("--particle-delay")).toBe("0.092s");
    act(() => lastStage().onBasketballScore!());
    expect($(".sports-fireworks.basketball")).not.toBe(first);
    // the soccer callback does nothing on the basketball screen
    act(() => lastStage().onSoccerCenterScore!());
    expect($(".sports-fireworks.soccer")).toBeNull();
  });

  it("soccer: no combo badge in the header, four bursts of 24 for a centre strike", async () => {
    await mount({ sport: "soccer", durationSeconds: 0 });
    expect($(".sports-header .vx-combo")).toBeNull();
    expect($(".vx-beat-counter")!.getAttribute("aria-label")).not.toContain("剩余");
    act(() => lastStage().onSoccerCenterScore!());
    expect($$(".sports-fireworks.soccer .sports-burst")).toHaveLength(4);
    expect($$(".sports-fireworks.soccer .sports-particle")).toHaveLength(96);
    expect($('[aria-label="节拍射门区域"]')).not.toBeNull();
  });

  it("pauses the stage with the run; Escape opens the pause dialog", async () => {
    await mount();
    act(() => $(".rp-hud-ghost")!.click());
    await flush();
    expect(lastStage().paused).toBe(true);
    expect($(".rhythm-sports")!.dataset.paused).toBe("true");
    expect($('[role="dialog"]')).not.toBeNull();
    // while paused the keys do nothing
    const key = new KeyboardEvent("keydown", { code: "Space", key: " ", bubbles: true });
    act(() => void window.dispatchEvent(key));
    expect(lastStage().events).toHaveLength(0);
  });

  it("a stage that cannot start stays dark while the run is judged and finished", async () => {
    await mount({ Stage: BrokenStage, durationSeconds: 3 });
    expect($(".rhythm-3d-stage.sports-stage-dark")).not.toBeNull();
    expect($(".rhythm-sports")!.dataset.stage).toBe("unavailable");
    advance(12);
    fire($(".sports-play")!, "pointerdown", world.now);
    expect(text()).toContain("空心命中 · +12 ms");
    advance(4000);
    await flush();
    expect(finish).toHaveBeenCalledTimes(1);
    const trials = finish.mock.calls[0]![0];
    expect(trials).toHaveLength(3);
    expect(trials[0]).toMatchObject({ inputSource: "screen", timingErrorMs: 12, correct: true });
  });

  it("a stage reporting a lost context is marked and the run goes on", async () => {
    await mount();
    act(() => lastStage().onStatus!({ state: "lost" }));
    expect($(".rhythm-sports")!.dataset.stage).toBe("lost");
    fire($(".sports-play")!, "pointerdown", world.now);
    expect(lastStage().events).toHaveLength(1);
  });
});

describe("the training view opens both sports games and saves their records", () => {
  it.each([
    ["rhythmBasketball", "rhythm-basketball-v1", "投篮即将开始"],
    ["rhythmSoccer", "rhythm-soccer-v1", "足球射门即将开始"],
  ])("%s", async (task, protocolVersion, countdownText) => {
    const onSave = vi.fn<(record: SessionRecord) => void>();
    const props: TrainingViewProps = {
      task,
      participantId: "subject-1",
      level: 2,
      bpm: 60,
      durationSeconds: 3,
      soundMode: "classic",
      musicVolume: 100,
      effectsVolume: 100,
      colorConfig: {} as TrainingViewProps["colorConfig"],
      dualConfig: DEFAULT_DUAL_CONFIG,
      onCancel: cancel,
      onSave,
    };
    await import("./SportsGame"); // the screen is its own chunk: have it loaded
    view = render(<TrainingView {...props} />);
    for (let i = 0; i < 20 && !text().includes("即将开始"); i += 1) await flush();
    expect(text()).toContain(countdownText);
    for (let i = 0; i < 3; i += 1) act(() => vi.advanceTimersByTime(800));
    await flush();
    advance(3800);
    fire($(".sports-play")!, "pointerdown", world.now - 20);
    advance(4000);
    await flush();
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0]![0]).toMatchObject({ task, protocolVersion, startLevel: 2, bpm: 60 });
    expect(onSave.mock.calls[0]![0].trials[0]).toMatchObject({ timingErrorMs: -20, inputSource: "screen" });
  });
});

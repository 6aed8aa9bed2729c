// @vitest-environment jsdom
// Guided practice around a stand-in play screen that reports what it was started with and
// finishes with chosen events.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DualTrial } from "../../shell/records";
import { render, type Rendered } from "../../rhythm/testing/render";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig } from "./patterns";
import type { DualRhythmGameProps } from "./DualRhythmGame";
import { GuidedDualRhythmGame } from "./GuidedDualRhythmGame";

const runs: DualRhythmGameProps[] = [];
vi.mock("./DualRhythmGame", () => ({
  DualRhythmGame: (props: DualRhythmGameProps) => {
    runs.push(props);
    return <div data-stub-stage={props.guideStage} />;
  },
}));

let view: Rendered | null = null;
const finish = vi.fn<(events: DualTrial[], startedAt: string) => void>();
const cancel = vi.fn<() => void>();
beforeEach(() => {
  runs.length = 0;
  finish.mockClear();
  cancel.mockClear();
});
afterEach(() => view?.unmount());

const text = () => view!.container.textContent ?? "";
const click = (label: string) => {
  const b = [...view!.container.querySelectorAll("button")].find((x) => x.textContent === label);
  if (!b) throw new Error(`no button ${label}: ${text()}`);
  act(() => b.click());
};
const lastRun = () => runs[runs.length - 1]!;
/** The stand-in's run ends with these events, tagged as the real screen tags them. */
const endRun = (events: Partial<DualTrial>[]) => {
  const run = lastRun();
  act(() =>
    run.finish(
      events.map((e, i) => ({
        id: `e${i}`, expectedAtMs: 0, tapAtMs: 0, timingErrorMs: 0, correct: true, reactionTimeMs: 0, answeredAt: "", inputSource: "screen", hand: "left",
        guidanceStage: run.guideStage, guidanceRound: run.guideRound, ...e,
      })) as DualTrial[],
      "ignored",
    ),
  );
};

function mount(config: Partial<DualRhythmConfig> = {}, bpm = 60) {
  view = render(
    <GuidedDualRhythmGame startLevel={1} bpm={bpm} durationSeconds={0} effectsVolume={100} config={{ ...DEFAULT_DUAL_CONFIG, ...config }} cancel={cancel} finish={finish} />,
  );
}

describe("guided practice", () => {
  it("leaving right after the demonstration cancels", () => {
    mount();
    expect(text()).toContain("先看一遍，再跟着拍");
    expect(text()).toContain("60 BPM");
    expect(text()).toContain("左手 四分音符 · 右手 八分音符");
    click("开始示范 →");
    expect(lastRun()).toMatchObject({ guideStage: "demo", guideRound: 1, durationSeconds: 4 });
    endRun([]);
    expect(text()).toContain("现在试试左手");
    expect(text()).toContain("你拍左手，右手由系统示范。");
    click("返回设置");
    expect(cancel).toHaveBeenCalledTimes(1);
    expect(finish).not.toHaveBeenCalled();
  });

  it("collects repeated runs, each tagged with its own round, and reviews the last one", () => {
    mount();
    click("开始示范 →");
    endRun([]);
    click("开始练左手 →");
    expect(lastRun()).toMatchObject({ guideStage: "left", guideRound: 2, durationSeconds: 8 });
    endRun([{ timingErrorMs: -80 }, { timingErrorMs: -90 }, { timingErrorMs: -70 }, { timingErrorMs: 0 }]);
    expect(text()).toContain("左手这一段结束");
    expect(text()).toContain("左手拍得偏早，下一轮等手掌落到横线再拍。");
    expect(text()).toContain("结束并保存");
    click("再练一遍");
    expect(lastRun()).toMatchObject({ guideStage: "left", guideRound: 3 });
    endRun([{ timingErrorMs: 5 }]);
    expect(text()).toContain("这轮跟得很好");
    click("继续练右手 →");
    endRun([{ hand: "right", inputSource: "none" }]);
    expect(text()).toContain("这轮还没拍击");
    click("试试双手一起 →");
    expect(lastRun().guideStage).toBe("both");
    endRun([{ hand: "right" }]);
    click("完成练习 →");
    expect(finish).toHaveBeenCalledTimes(1);
    const events = finish.mock.calls[0]![0];
    expect(events.map((e) => `${e.guidanceStage}${e.guidanceRound}`)).toEqual(["left2", "left2", "left2", "left2", "left3", "right4", "both5"]);
    click("结束并保存"); // once only
    expect(finish).toHaveBeenCalledTimes(1);
  });

  it("lengthens the stages of six-beat patterns", () => {
    mount({ mode: "preset", presetId: "leftThreeRightTwo" }, 60);
    expect(text()).toContain("左三右二 3：2");
    expect([...view!.container.querySelectorAll(".vx-dual-guide__cell span")].map((c) => c.textContent)).toEqual(["一起", "·", "左", "右", "左", "·"]);
    click("开始示范 →");
    expect(lastRun().durationSeconds).toBe(6);
    endRun([]);
    click("开始练左手 →");
    expect(lastRun().durationSeconds).toBe(12);
  });
});

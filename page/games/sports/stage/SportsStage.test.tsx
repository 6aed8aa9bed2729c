// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { render } from "../../../rhythm/testing/render";
import { SportsStage } from "./SportsStage";
import { placeholderBalls } from "./placeholderBalls";
import type { ShotEvent, SportsBallSource, StageStatus } from "./types";
import { EARLY_SAMPLE_FRAMES, WARM_UP_FRAMES } from "../../engine/renderBudget";
import type { RendererLender } from "./createSportsStage";
import { standInRenderer } from "./standInRenderer";

const shot = (id: string, error = 0): ShotEvent => ({ id, kind: "perfect", error, absError: Math.abs(error) });

function countingBalls() {
  const made = { basketball: 0, soccer: 0 };
  const source: SportsBallSource = {
    ...placeholderBalls,
    createSportsBall(kind, radius) {
      made[kind] += 1;
      return placeholderBalls.createSportsBall(kind, radius);
    },
  };
  return { source, made };
}

/** A renderer that draws nothing, a new one for every stage. */
const renderers: RendererLender = { borrow: () => standInRenderer(), giveBack: () => undefined };

describe("SportsStage", () => {
  it("stays dark without WebGL and never throws into the screen", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const statuses: StageStatus[] = [];
    const onStatus = (s: StageStatus) => statuses.push(s);
    const view = render(<SportsStage scene="soccer" events={[]} combo={0} paused={false} onStatus={onStatus} />);
    const stage = view.container.querySelector(".rhythm-3d-stage.soccer");
    expect(stage?.getAttribute("aria-hidden")).toBe("true");
    expect(statuses.at(-1)?.state).toBe("unavailable");
    expect(() =>
      view.rerender(<SportsStage scene="soccer" events={[shot("a")]} combo={3} paused onStatus={onStatus} />),
    ).not.toThrow();
    expect(() => view.unmount()).not.toThrow();
    vi.restoreAllMocks();
  });

  it("spawns new shots once and does not replay shown shots when the stage is built again", () => {
    const { source, made } = countingBalls();
    const options = { renderers, surfaces: {} };
    const a = shot("a");
    const b = shot("b", -40);
    const view = render(<SportsStage scene="basketball" events={[]} combo={0} paused={false} balls={source} stageOptions={options} />);
    view.rerender(<SportsStage scene="basketball" events={[a]} combo={0} paused={false} balls={source} stageOptions={options} />);
    view.rerender(<SportsStage scene="basketball" events={[a, b]} combo={1} paused={false} balls={source} stageOptions={options} />);
    view.rerender(<SportsStage scene="basketball" events={[a, b]} combo={2} paused={false} balls={source} stageOptions={options} />);
    expect(made.basketball).toBe(2);
    // a new stage (new options stand for anything that re-creates it) shows nothing old again
    const rebuilt = { ...options };
    view.rerender(<SportsStage scene="basketball" events={[a, b]} combo={2} paused={false} balls={source} stageOptions={rebuilt} />);
    expect(made.basketball).toBe(2);
    view.rerender(<SportsStage scene="basketball" events={[a, b, shot("c")]} combo={3} paused={false} balls={source} stageOptions={rebuilt} />);
    expect(made.basketball).toBe(3);
    view.unmount();

    // a stage mounted beside shots that already happened does not replay them
    const late = render(<SportsStage scene="basketball" events={[a, b]} combo={0} paused={false} balls={source} stageOptions={options} />);
    expect(made.basketball).toBe(3);
    late.rerender(<SportsStage scene="basketball" events={[a, b, shot("d")]} combo={0} paused={false} balls={source} stageOptions={options} />);
    expect(made.basketball).toBe(4);
    late.unmount();
  });

  it("says once that it is warm, after drawing the frames that judge the renderer, and a new stage starts cold", async () => {
    let compiled = 0;
    let drawn = 0;
    const counting: RendererLender = {
      borrow: () => ({ ...standInRenderer(), compile: () => void (compiled += 1), render: () => void (drawn += 1) }),
      giveBack: () => undefined,
    };
    const options = { renderers: counting, surfaces: {} };
    const onWarm = vi.fn();
    const view = render(<SportsStage scene="soccer" events={[]} combo={0} paused={false} balls={placeholderBalls} stageOptions={options} onWarm={onWarm} />);
    const element = () => view.container.querySelector<HTMLElement>(".rhythm-3d-stage")!;
    expect(element().dataset.warm).toBeUndefined();
    await vi.waitFor(() => expect(element().dataset.warm).toBe("done"), { timeout: 5000 });
    expect(onWarm).toHaveBeenCalledTimes(1);
    // the scenery's programs, then the opaque and the faded ball's
    expect(compiled).toBe(2);
    expect(drawn).toBeGreaterThan(WARM_UP_FRAMES + EARLY_SAMPLE_FRAMES);
    view.rerender(<SportsStage scene="basketball" events={[]} combo={0} paused={false} balls={placeholderBalls} stageOptions={options} onWarm={onWarm} />);
    expect(element().dataset.warm).toBeUndefined();
    await vi.waitFor(() => expect(element().dataset.warm).toBe("done"), { timeout: 5000 });
    expect(onWarm).toHaveBeenCalledTimes(2);
    view.unmount();
  });
});

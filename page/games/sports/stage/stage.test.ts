// The stage built in Node without WebGL: a stand-in renderer, a recording 2-D canvas.
import { BufferGeometry, Material, Mesh, Texture, type Object3D } from "three";
import { describe, expect, it, vi } from "vitest";
import { createSportsStage, type StageContainer } from "./createSportsStage";
import { standInCanvas, standInLender, standInRenderer } from "./standInRenderer";
import type { CanvasSource } from "../scenery/canvasTextures";
import type { ShotEvent, StageStatus } from "./types";

interface Drawn {
  texts: { text: string; fill: unknown }[];
}

function recordingCanvas(drawn: Drawn): CanvasSource {
  return (width, height) => {
    const state: Record<string, unknown> = {};
    const ctx = new Proxy(state, {
      get(target, key) {
        if (key in target) return target[key as string];
        if (key === "createLinearGradient") return () => ({ addColorStop: () => undefined });
        if (key === "fillText") return (text: string) => drawn.texts.push({ text, fill: target.fillStyle });
        return () => undefined;
      },
      set(target, key, value) {
        target[key as string] = value;
        return true;
      },
    });
    return { width, height, getContext: () => ctx as unknown as CanvasRenderingContext2D };
  };
}

function fakeRenderer() {
  const canvas = standInCanvas();
  const renderer = { ...standInRenderer(canvas), render: vi.fn(), compile: vi.fn() };
  return { renderer, canvas, lender: standInLender(renderer) };
}

function container(width = 800, height = 450): StageContainer {
  return { clientWidth: width, clientHeight: height };
}

let n = 0;
const shot = (error = 0, kind: ShotEvent["kind"] = "perfect"): ShotEvent => ({
  id: `e${(n += 1)}`,
  kind,
  error,
  absError: Math.abs(error),
});

function build(sport: "basketball" | "soccer", org = {}) {
  const { renderer, canvas, lender } = fakeRenderer();
  const drawn: Drawn = { texts: [] };
  const statuses: StageStatus[] = [];
  const box = container();
  const result = createSportsStage(box, sport, {
    renderers: lender,
    canvas: recordingCanvas(drawn),
    surfaces: {},
    org,
    clock: () => 0,
    onStatus: (s) => statuses.push(s),
  });
  if (!result.ok) throw new Error(result.error);
  return { stage: result.stage, renderer, canvas, drawn, statuses, box, lender };
}

const frames = (stage: { frame(now: number, paused: boolean): void }, from: number, ms: number, paused = false) => {
  let t = from;
  while (t < from + ms) {
    t += 1000 / 60;
    stage.frame(t, paused);
  }
  return t;
};

describe("sports stage", () => {
  it.each([
    ["throws", () => {
      throw new Error("Error creating WebGL context.");
    }],
    ["gives nothing", () => null],
  ])("reports a renderer that %s as unavailable and does not throw", (_, borrow) => {
    const statuses: StageStatus[] = [];
    const renderers = { borrow, giveBack: () => undefined };
    const result = createSportsStage(container(), "soccer", { renderers, onStatus: (s) => statuses.push(s), surfaces: {} });
    expect(result.ok).toBe(false);
    expect(statuses.at(-1)?.state).toBe("unavailable");
  });

  it("stands the clock, physics, flights and nets still while paused, and resumes without a jump", () => {
    const { stage, renderer } = build("basketball");
    let t = frames(stage, 0, 100);
    stage.spawn([shot(0)], new Set(), {});
    t = frames(stage, t, 700);
    const ball = stage.balls[0];
    const clock = stage.clock;
    const y = ball?.body.position.y;
    const renders = renderer.render.mock.calls.length;
    t = frames(stage, t, 3000, true);
    expect(stage.clock).toBe(clock);
    expect(ball?.body.position.y).toBe(y);
    expect(renderer.render.mock.calls.length).toBe(renders);
    t += 1000 / 60;
    stage.frame(t, false);
    expect(stage.clock - clock).toBeCloseTo(1000 / 60, 6);
    frames(stage, t, 1000);
    expect(ball?.state.released).toBe(true);
  });

  it.each(["basketball", "soccer"] as const)(
    "draws the warm %s stage on every frame while a shot moves, and a still one only when it changes or to refresh it",
    async (sport) => {
      const { stage, renderer } = build(sport);
      const warm = stage.warm(() => true);
      let t = frames(stage, 0, 1000);
      await warm;
      const drawsIn = (ms: number) => {
        const before = renderer.render.mock.calls.length;
        t = frames(stage, t, ms);
        return renderer.render.mock.calls.length - before;
      };
      // a still stage is drawn again twice a second (STILL_REDRAW_MS) for pictures loaded late
      expect(drawsIn(2000)).toBeLessThanOrEqual(5);
      stage.spawn([shot(0)], new Set(), {});
      expect(drawsIn(1000)).toBeGreaterThanOrEqual(59);
      // the shot, its net and its fade are over: still again
      drawsIn(12000);
      expect(stage.balls).toHaveLength(0);
      expect(drawsIn(2000)).toBeLessThanOrEqual(5);
      const before = renderer.render.mock.calls.length;
      stage.setSoccerCombo(3);
      stage.frame((t += 1000 / 60), false);
      expect(renderer.render.mock.calls.length).toBe(before + 1);
      stage.resize();
      stage.frame((t += 1000 / 60), false);
      expect(renderer.render.mock.calls.length).toBe(before + 2);
    },
  );

  it("spawns each event once, never respawns dropped ones, and a new stage does not replay shown shots", () => {
    const { stage } = build("soccer");
    const shown = new Set<string>();
    const events = Array.from({ length: 17 }, (_, i) => shot(i * 5 - 40, "late"));
    let t = 0;
    for (let i = 1; i <= 17; i += 1) {
      stage.spawn(events.slice(Math.max(0, i - 16), i), shown, {});
      t = frames(stage, t, 150);
    }
    stage.spawn(events.slice(1), shown, {});
    expect(shown.size).toBe(17);
    expect(stage.balls.length).toBe(17);
    stage.dispose();

    const again = build("soccer").stage;
    again.spawn(events.slice(1), shown, {});
    expect(again.balls).toHaveLength(0);
  });

  it("hides the ready ball for 700 ms after a shot, restarting the wait at each new shot", () => {
    const { stage } = build("soccer");
    let t = frames(stage, 0, 50);
    const shown = new Set<string>();
    stage.spawn([shot()], shown, {});
    expect(stage.readyBall?.visible).toBe(false);
    t = frames(stage, t, 500);
    stage.spawn([shot()], shown, {});
    t = frames(stage, t, 500);
    expect(stage.readyBall?.visible).toBe(false);
    t = frames(stage, t, 250);
    expect(stage.readyBall?.visible).toBe(true);
  });

  it("keeps the game going when the context is lost or a frame fails", () => {
    const { stage, renderer, canvas, statuses } = build("basketball");
    frames(stage, 0, 100);
    canvas.dispatchEvent(new Event("webglcontextlost"));
    expect(statuses.at(-1)?.state).toBe("lost");
    const renders = renderer.render.mock.calls.length;
    stage.spawn([shot()], new Set(), {});
    expect(() => frames(stage, 100, 500)).not.toThrow();
    expect(renderer.render.mock.calls.length).toBe(renders);

    const other = build("soccer");
    other.renderer.render.mockImplementation(() => {
      throw new Error("context gone");
    });
    expect(() => frames(other.stage, 0, 100)).not.toThrow();
    expect(other.statuses.at(-1)?.state).toBe("unavailable");
  });

  it.each(["basketball", "soccer"] as const)("releases every geometry, material and texture of the %s stage at teardown", (sport) => {
    const { stage, renderer, canvas, lender } = build(sport);
    let t = frames(stage, 0, 50);
    stage.spawn([shot(0), shot(-120, "late")], new Set(), {});
    t = frames(stage, t, 1500);
    stage.setSoccerCombo(7);
    // the balls' geometries and materials are the ball source's shared caches: all but the
    // shadow's material, which is the ball's own
    const ballGroups = [...stage.balls.map((b) => b.group), ...(stage.readyBall ? [stage.readyBall] : [])];
    const shared = new Set<unknown>();
    for (const g of ballGroups) {
      g.traverse((obj) => {
        if (obj instanceof Mesh && obj !== g.userData.shadowMesh) shared.add(obj.material);
        if (obj instanceof Mesh) shared.add(obj.geometry);
      });
    }
    const live = new Set<BufferGeometry | Material | Texture>();
    stage.scene.traverse((obj: Object3D) => {
      if (!(obj instanceof Mesh)) return;
      live.add(obj.geometry);
      for (const m of Array.isArray(obj.material) ? obj.material : [obj.material]) {
        live.add(m);
        for (const v of Object.values(m)) if (v instanceof Texture) live.add(v);
      }
    });
    for (const item of shared) live.delete(item as Material);
    expect(live.size).toBeGreaterThan(20);
    const released = new Set<unknown>();
    for (const item of live) item.addEventListener("dispose", () => released.add(item));
    const bodies = stage.balls.map((b) => b.body);
    expect(bodies.length).toBeGreaterThan(0);
    stage.dispose();
    expect([...live].filter((x) => !released.has(x))).toEqual([]);
    // the renderer goes back to the page, for the next 3-D stage
    expect(lender.givenBack).toEqual([renderer]);
    for (const b of bodies) expect(stage.world.bodies).not.toContain(b);
    expect(stage.balls).toHaveLength(0);
    expect(canvas.parentNode).toBeNull();
    // nothing runs after teardown
    expect(() => frames(stage, t, 100)).not.toThrow();
    expect(() => stage.spawn([shot()], new Set(), {})).not.toThrow();
  });
});

describe("sports scenery", () => {
  it("draws the organisation name (or Tempodeck) on the banner and the combo screen, and turns 50 gold", () => {
    const { stage, drawn } = build("soccer", { name: "  " });
    expect(drawn.texts.some((d) => d.text === "Tempodeck")).toBe(true);
    expect(drawn.texts.filter((d) => d.text === "0")).toHaveLength(1);
    stage.setSoccerCombo(0);
    expect(drawn.texts.filter((d) => d.text === "0")).toHaveLength(1);
    stage.setSoccerCombo(49);
    stage.setSoccerCombo(50);
    expect(drawn.texts.find((d) => d.text === "49")?.fill).toBe("#FFFFFF");
    expect(drawn.texts.find((d) => d.text === "50")?.fill).toBe("#FFD34D");
    const named = build("soccer", { name: "晨光体育" });
    expect(named.drawn.texts.filter((d) => d.text === "晨光体育").length).toBeGreaterThan(8);
  });

  it("holds an unkicked net exactly at rest, bulges a kicked soccer net and lets it settle", () => {
    const { stage } = build("soccer");
    const net = stage.netRefs.soccer;
    if (!net) throw new Error("no soccer net");
    const mesh = net.group.children[0] as Mesh;
    const positions = () => Float32Array.from(mesh.geometry.getAttribute("position").array as Float32Array);
    let t = frames(stage, 0, 500);
    expect(positions()).toEqual(net.base);
    net.kick({ x: 0.4, y: 1.2, z: -8.4 }, 2.05);
    expect(net.shake).toBe(2.05);
    t = frames(stage, t, 200);
    const bulged = positions();
    let deepest = 0;
    for (let i = 2; i < bulged.length; i += 3) deepest = Math.min(deepest, (bulged[i] as number) - (net.base[i] as number));
    expect(deepest).toBeLessThan(-0.1);
    frames(stage, t, 8000);
    expect(net.shake).toBe(0);
    expect(positions()).toEqual(net.base);
  });

  it("ripples the rim net after a make and returns it to rest", () => {
    const { stage } = build("basketball");
    const net = stage.netRefs.basketball;
    if (!net) throw new Error("no rim net");
    const lines = net.group.children[0] as Mesh;
    const positions = () => Float32Array.from(lines.geometry.getAttribute("position").array as Float32Array);
    expect(net.base.length / 6).toBe(360);
    let t = frames(stage, 0, 300);
    expect(positions()).toEqual(net.base);
    stage.spawn([shot(0)], new Set(), {});
    t = frames(stage, t, 1400);
    expect(net.shake).toBeGreaterThan(1.5);
    const rippled = positions();
    expect(rippled.some((v, i) => Math.abs(v - (net.base[i] as number)) > 0.01)).toBe(true);
    frames(stage, t, 3000);
    expect(net.shake).toBe(0);
    expect(positions()).toEqual(net.base);
  });
});

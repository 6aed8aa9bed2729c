// A page that builds the real sports stage (WebGL, textures, ball models) for browser tests.
import type { WebGLRenderer } from "three";
import * as balls from "../../models/sportsBallModel";
import { createSportsStage, PAGE_RENDERER, type RendererLender, type SportsStageHandle } from "../createSportsStage";
import type { ShotEvent, Sport, SportsBallSource, StageStatus } from "../types";

const source: SportsBallSource = balls;
let stage: SportsStageHandle | null = null;
let frame = 0;
let alive = false;
let statuses: StageStatus[] = [];
const shown = new Set<string>();
const events: ShotEvent[] = [];
let shots = 0;
let paused = false;
let intervals: number[] = [];
let work: number[] = [];
let previous: number | null = null;
let warm = false;
// the page's renderer, whose programs linked and pictures uploaded are counted
let renderer: WebGLRenderer | null = null;
const counted = new WeakSet<object>();
let links = 0;
let uploads = 0;
const lender: RendererLender = {
  borrow: (host, className) => {
    const lent = PAGE_RENDERER.borrow(host, className);
    renderer = lent as WebGLRenderer | null;
    const gl = renderer?.getContext();
    if (gl && !counted.has(gl)) {
      counted.add(gl);
      const link = gl.linkProgram.bind(gl);
      gl.linkProgram = (program) => {
        links += 1;
        link(program);
      };
      for (const name of ["texImage2D", "texSubImage2D"] as const) {
        const upload = (gl[name] as (...args: unknown[]) => void).bind(gl);
        (gl as unknown as Record<string, unknown>)[name] = (...args: unknown[]) => {
          uploads += 1;
          upload(...args);
        };
      }
    }
    return lent;
  },
  giveBack: (lent) => PAGE_RENDERER.giveBack(lent),
};

function mount(sport: Sport) {
  unmount();
  const box = document.createElement("div");
  box.style.cssText = "position:fixed;inset:0;background:#111";
  document.body.replaceChildren(box);
  statuses = [];
  const result = createSportsStage(box, sport, { balls: source, renderers: lender, onStatus: (s) => statuses.push(s) });
  if (!result.ok) return result.error;
  stage = result.stage;
  alive = true;
  const loop = (now: number) => {
    if (!alive || !stage) return;
    if (previous !== null) intervals.push(now - previous);
    previous = now;
    const start = performance.now();
    stage.frame(now, paused);
    work.push(performance.now() - start);
    frame = requestAnimationFrame(loop);
  };
  frame = requestAnimationFrame(loop);
  warm = false;
  const warming = stage;
  void stage.warm(() => alive).then(() => {
    if (stage === warming) warm = true;
  });
  return "ok";
}

function unmount() {
  alive = false;
  cancelAnimationFrame(frame);
  stage?.dispose();
  stage = null;
}

function shoot(errors: number[]) {
  for (const error of errors) {
    shots += 1;
    events.push({ id: `b${shots}`, kind: Math.abs(error) <= 24 ? "perfect" : "late", error, absError: Math.abs(error) });
  }
  stage?.spawn(events.slice(-16), shown, {});
}

declare global {
  interface Window {
    sportsStageHarness?: typeof harness;
  }
}
const harness = {
  mount,
  unmount,
  shoot,
  setPaused: (p: boolean) => void (paused = p),
  setCombo: (c: number) => stage?.setSoccerCombo(c),
  /** Frame intervals and the stage's own work per frame (ms) since the last call. */
  frameStats: () => {
    const out = { intervals, work };
    intervals = [];
    work = [];
    return out;
  },
  state: () => ({
    status: statuses.at(-1)?.state ?? "none",
    balls: stage?.balls.length ?? 0,
    clock: stage?.clock ?? 0,
    warm,
    /** The shader programs linked so far, by every stage. */
    links,
    /** The pictures uploaded so far, by every stage. */
    uploads,
  }),
};
window.sportsStageHarness = harness;

// Builds one sport's stage (scene, camera, physics world, props, lights, nets) on the renderer
// that the page lends to its 3-D stages, and runs its frames. No renderer to be had (no WebGL)
// is an error value, never an exception. The frame function is what the component's animation
// loop calls. The stage draws within the page's render budget: on a renderer known or found
// to be slow, at fewer pixels, without shadows and with plain filtering.
import {
  ACESFilmicToneMapping,
  Color,
  Fog,
  Group,
  PCFShadowMap,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  type Camera,
  type Object3D,
  type ShadowMapType,
  type ToneMapping,
  type WebGLRenderer,
} from "three";
import type * as CANNON from "cannon-es";
import { isImageDataUrl, loadOrgProfile } from "../../../shell/orgProfile";
import { SURFACE_URLS } from "../art";
import { PENALTY_SPOT_Z, SOCCER_RADIUS } from "../physics/geometry";
import { applyFade, disposeBallGroup, removeShotBall, spawnShotBall, stepShotBalls, type ShotBall } from "../physics/shotBall";
import type { BasketballFinish } from "../physics/shotPlanning";
import { createSportsWorld, stepWorld } from "../physics/world";
import { StageWarmUp } from "../../engine/renderBudget";
import {
  borrowRenderer,
  fitRenderer,
  limitFiltering,
  returnRenderer,
  setStageSettings,
  stageAnisotropy,
  type JudgedRenderer,
  type SizedRenderer,
  STILL_REDRAW_MS,
  type StageLimits,
} from "../../engine/webgl";
import { createBurstLight, createScoreBurst } from "../scenery/basketballScenery";
import { browserCanvas, type CanvasSource } from "../scenery/canvasTextures";
import { addSportProps, type NetObjects, type Surfaces } from "../scenery/props";
import { buildLedBoard, softenBackdrop, type OrgLook } from "../scenery/soccerScenery";
import { disposeSceneResources } from "./dispose";
import { addLights } from "./lights";
import { placeholderBalls } from "./placeholderBalls";
import { loadImage, stageTexture } from "./textureCache";
import type { ShotEvent, Sport, SportsBallSource, StageStatus } from "./types";

export const STAGE_TEXTS = {
  noWebGL: "WebGL unavailable",
  frameFailed: "stage frame failed",
} as const;

/** The part of the WebGL renderer the stage uses (a test can stand in for it). */
export interface StageRenderer extends JudgedRenderer, SizedRenderer {
  render(scene: Object3D, camera: Camera): void;
  compile(scene: Object3D, camera: Camera): unknown;
  shadowMap: { enabled: boolean; type: ShadowMapType };
  toneMapping: ToneMapping;
  toneMappingExposure: number;
  outputColorSpace: string;
}

/** Where the stage's renderer comes from and goes back to: the page's lent renderer. */
export interface RendererLender {
  /** A renderer whose canvas is placed in `host`; null where WebGL cannot be had. */
  borrow(host: HTMLElement, className: string): StageRenderer | null;
  giveBack(renderer: StageRenderer): void;
}

export const PAGE_RENDERER: RendererLender = {
  borrow: (host, className) => borrowRenderer(host, className),
  giveBack: (renderer) => returnRenderer(renderer as WebGLRenderer),
};

export interface StageContainer {
  clientWidth: number;
  clientHeight: number;
}

export interface StageOptions {
  balls?: SportsBallSource;
  /** Lends the renderer (the page's, unless a test stands in); may throw or give none where WebGL cannot be had. */
  renderers?: RendererLender;
  canvas?: CanvasSource;
  surfaces?: Surfaces;
  org?: OrgLook;
  /** The page's clock in ms (the stage clock starts at it). */
  clock?: () => number;
  onStatus?: (status: StageStatus) => void;
}

export interface StageCallbacks {
  onBasketballScore?: () => void;
  onSoccerCenterScore?: () => void;
}

export interface SportsStageHandle {
  sport: Sport;
  scene: Scene;
  camera: PerspectiveCamera;
  world: CANNON.World;
  netRefs: NetObjects;
  readyBall: Object3D | null;
  /** Stage-clock time in ms; advances only on frames that are not paused. */
  readonly clock: number;
  readonly balls: readonly ShotBall[];
  readonly status: StageStatus;
  /** Whether the stage draws at its light settings (a renderer slow or not judged yet). */
  readonly light: boolean;
  resize(): void;
  /** One display frame at page time `now` (ms). */
  frame(now: number, paused: boolean): void;
  /** Spawns a ball for every event not shown before; `shown` is the set of ids already spawned. */
  spawn(events: readonly ShotEvent[], shown: Set<string>, callbacks: StageCallbacks): void;
  setSoccerCombo(combo: number): void;
  /**
   * Resolves once the stage is warm: the renderer judged (and the stage lightened if it is too
   * slow), the programs of the scenery and of the opaque and faded balls compiled. Its frames
   * must go on meanwhile: the judging is done on them.
   */
  warm(isAlive: () => boolean): Promise<void>;
  dispose(): void;
}

export type StageResult = { ok: true; stage: SportsStageHandle } | { ok: false; error: string };

export const STAGE_CANVAS_CLASS = "sports-stage-canvas";
/** The most pixels per CSS pixel the stage draws. */
export const STAGE_PIXEL_RATIO_LIMIT = 2;
const STAGE_LIMITS: StageLimits = { pixelRatio: STAGE_PIXEL_RATIO_LIMIT, shadows: true };

const errorText = (e: unknown) => (e instanceof Error && e.message ? e.message : String(e));

const READY_BALL_HIDE_MS = 700;

export function createSportsStage(container: StageContainer, sport: Sport, options: StageOptions = {}): StageResult {
  const balls = options.balls ?? placeholderBalls;
  const clockNow = options.clock ?? (() => performance.now());
  let status: StageStatus = { state: "starting" };
  const report = (next: StageStatus) => {
    status = next;
    try {
      options.onStatus?.(next);
    } catch {
      // a listener's fault is not the stage's
    }
  };

  const lender = options.renderers ?? PAGE_RENDERER;
  let renderer: StageRenderer | null;
  try {
    renderer = lender.borrow(container as HTMLElement, STAGE_CANVAS_CLASS);
  } catch (e) {
    renderer = null;
    report({ state: "unavailable", reason: errorText(e) || STAGE_TEXTS.noWebGL });
    return { ok: false, error: errorText(e) || STAGE_TEXTS.noWebGL };
  }
  if (!renderer) {
    report({ state: "unavailable", reason: STAGE_TEXTS.noWebGL });
    return { ok: false, error: STAGE_TEXTS.noWebGL };
  }
  const r = renderer;
  // the warm-up judges the renderer on the stage's first frames, drawn one on every display
  // frame, starting at the settings that the page already knows it for (see renderBudget.ts)
  const warmUp = new StageWarmUp(r);
  r.shadowMap.type = PCFShadowMap;
  r.outputColorSpace = SRGBColorSpace;
  r.toneMapping = ACESFilmicToneMapping;
  r.toneMappingExposure = sport === "basketball" ? 1.04 : 1.08;

  try {
    balls.preloadBallModels();
  } catch {
    // balls keep their placeholder
  }
  const canvas = options.canvas ?? browserCanvas;
  const surfaces: Surfaces =
    options.surfaces ??
    (sport === "basketball"
      ? { arena: stageTexture(SURFACE_URLS.arena) }
      : { stadium: stageTexture(SURFACE_URLS.stadium), grass: stageTexture(SURFACE_URLS.grass), net: stageTexture(SURFACE_URLS.net) });

  const scene = new Scene();
  scene.background = new Color(sport === "basketball" ? 0x120a07 : 0x03090d);
  if (sport === "soccer") scene.fog = new Fog(0x0b1821, 17, 34);
  const world = createSportsWorld(sport);
  const camera =
    sport === "basketball" ? new PerspectiveCamera(52, 1, 0.1, 100) : new PerspectiveCamera(32, 1, 0.1, 100);
  if (sport === "basketball") {
    camera.position.set(0, 1.72, 5.85);
    camera.lookAt(0, 1.6, -4.55);
  } else {
    camera.position.set(0, 1.25, 7.6);
    camera.lookAt(0, 0.7, -6.62);
  }
  addLights(scene, sport);
  const burstLight = sport === "basketball" ? createBurstLight() : null;
  if (burstLight) scene.add(burstLight);
  const scoreBurst = burstLight ? (finish: BasketballFinish) => createScoreBurst(finish, burstLight) : undefined;
  const netRefs: NetObjects = {};
  const props = addSportProps(scene, sport, surfaces, netRefs, canvas);
  const org: OrgLook = options.org ?? readOrg();
  let setCombo: ((combo: number) => void) | null = null;
  let readyBall: Object3D | null = null;
  let alive = true;
  if (sport === "soccer") {
    const board = buildLedBoard(scene, org, canvas);
    setCombo = board.setSoccerCombo;
    // only a picture carried in the profile itself; never an address that loads from elsewhere
    if (isImageDataUrl(org.logo)) {
      void loadImage(org.logo as string).then((image) => {
        if (alive && image && image.width > 0) {
          board.setLogo({ width: image.width, height: image.height, image });
          changed = true;
        }
      });
    }
    if (props.backdrop && !options.surfaces) {
      const backdrop = props.backdrop;
      void loadImage(SURFACE_URLS.stadium).then((image) => {
        if (alive && image) {
          softenBackdrop(backdrop, image, canvas);
          changed = true;
        }
      });
    }
    readyBall = balls.createSportsBall("soccer", SOCCER_RADIUS);
    readyBall.position.set(0, SOCCER_RADIUS, PENALTY_SPOT_Z);
    scene.add(readyBall);
  }
  let pixelRatio = setStageSettings(r, [scene], warmUp.light, STAGE_LIMITS);

  let stageClock = clockNow();
  let lastFrame: number | null = null;
  let shotBalls: ShotBall[] = [];
  let readyHiddenUntil = -Infinity;
  let contextLost = false;
  let drawnAt: number | null = null;
  // something changed since the last draw that no moving part shows (a resize, the combo
  // board, a picture): a stage that stands still is otherwise drawn only every STILL_REDRAW_MS
  let changed = true;
  // releases what the warm-up drew to compile the programs of the shots
  let warmed: (() => void) | null = null;
  let judged: () => void = () => undefined;
  const whenJudged = new Promise<void>((resolve) => (judged = resolve));

  const canvasElement = r.domElement as HTMLCanvasElement | undefined;
  let onLostWarm: () => void = () => undefined;
  const lost = new Promise<void>((resolve) => (onLostWarm = resolve));
  const onLost = () => {
    contextLost = true;
    onLostWarm();
    report({ state: "lost" });
  };
  canvasElement?.addEventListener?.("webglcontextlost", onLost);

  const netsSwinging = () => (netRefs.basketball?.shake ?? 0) > 0 || (netRefs.soccer?.shake ?? 0) > 0;

  const render = () => {
    if (contextLost || !alive) return;
    r.render(scene, camera);
  };

  /** Draws the frame of page time `now`, and judges the renderer by it while warming up. */
  const draw = (now: number) => {
    const start = clockNow();
    render();
    const drawMs = clockNow() - start;
    const gap = drawnAt === null ? undefined : now - drawnAt;
    drawnAt = now;
    if (contextLost) return;
    if (warmUp.warm) {
      if (warmUp.played(drawMs, gap) === "light") {
        pixelRatio = setStageSettings(r, [scene], true, STAGE_LIMITS);
        stage.resize();
      }
      return;
    }
    const said = warmUp.drawn(drawMs, gap);
    if (said === "light" || said === "full") {
      pixelRatio = setStageSettings(r, [scene], said === "light", STAGE_LIMITS);
      stage.resize();
    } else if (said === "warm") judged();
  };

  const stage: SportsStageHandle = {
    sport,
    scene,
    camera,
    world,
    netRefs,
    readyBall,
    get clock() {
      return stageClock;
    },
    get balls() {
      return shotBalls;
    },
    get status() {
      return status;
    },
    get light() {
      return warmUp.light;
    },
    resize() {
      if (!alive) return;
      const width = container.clientWidth;
      const height = container.clientHeight;
      try {
        fitRenderer(r, width, height, pixelRatio);
      } catch {
        // a lost context cannot be resized; the stage stays dark
      }
      camera.aspect = width / Math.max(1, height);
      camera.updateProjectionMatrix();
      changed = true;
    },
    frame(now, paused) {
      if (!alive || status.state === "unavailable") return;
      const d = lastFrame === null ? 0 : Math.max(0, now - lastFrame);
      lastFrame = now;
      if (paused) {
        drawnAt = null;
        return;
      }
      try {
        stageClock += d;
        stepWorld(world, d);
        // balls in flight or at rest, or a net still swinging, move on this frame
        const moving = shotBalls.length > 0 || netsSwinging();
        shotBalls = stepShotBalls(shotBalls, stageClock, world);
        netRefs.basketball?.deform(stageClock, netRefs.basketball.shake);
        netRefs.soccer?.deform(stageClock, netRefs.soccer.shake);
        if (readyBall) {
          const visible = stageClock >= readyHiddenUntil;
          if (readyBall.visible !== visible) changed = true;
          readyBall.visible = visible;
        }
        const still = warmUp.warm && !moving && !changed && drawnAt !== null && now - drawnAt < STILL_REDRAW_MS;
        if (!still) {
          changed = false;
          draw(now);
        }
        if (status.state === "starting") report({ state: "running" });
      } catch (e) {
        report({ state: "unavailable", reason: `${STAGE_TEXTS.frameFailed}: ${errorText(e)}` });
      }
    },
    spawn(events, shown, callbacks) {
      if (!alive) return;
      for (const event of events) {
        if (shown.has(event.id)) continue;
        shown.add(event.id);
        try {
          const ball = spawnShotBall(
            scene, world, sport, event, netRefs,
            callbacks.onBasketballScore, callbacks.onSoccerCenterScore,
            stageClock, { createBall: balls.createSportsBall, ...(scoreBurst ? { createScoreBurst: scoreBurst } : {}) },
          );
          shotBalls.push(ball);
        } catch {
          // a ball that cannot be made is a ball not shown; the run goes on
        }
        if (readyBall) {
          readyHiddenUntil = stageClock + READY_BALL_HIDE_MS;
          readyBall.visible = false;
        }
      }
    },
    setSoccerCombo(combo) {
      if (!alive) return;
      try {
        setCombo?.(combo);
        changed = true;
      } catch {
        // the combo screen is decoration
      }
    },
    async warm(isAlive) {
      const live = () => alive && isAlive() && !contextLost;
      try {
        r.compile(scene, camera);
        await Promise.race([whenJudged, lost]);
        if (!live()) return;
        await balls.whenBallModelReady(sport);
        if (!live()) return;
        // two balls below the floor, one faded, and a spent score burst compile the programs
        // of the shots before the first one. They are kept (out of the scene) until the stage
        // goes: a program whose last material is released is deleted, and compiled anew for
        // the next material that needs it
        const radius = sport === "basketball" ? 0.238 : SOCCER_RADIUS;
        const group = new Group();
        const a = balls.createSportsBall(sport, radius);
        const b = balls.createSportsBall(sport, radius);
        const burst = scoreBurst?.("swish");
        warmed = () => {
          disposeBallGroup(a);
          disposeBallGroup(b);
          burst?.dispose();
        };
        a.position.set(-1, -50, 0);
        b.position.set(1, -50, 0);
        // a ball takes its loaded model on in a callback of the load: after this wait
        await balls.whenBallModelReady(sport);
        if (!live()) return;
        group.add(a, b);
        applyFade(b, 0.5);
        // drawn although out of sight, so that their pictures are uploaded now too
        group.traverse((object) => (object.frustumCulled = false));
        if (burst) {
          burst.update(1);
          group.add(burst.group);
        }
        limitFiltering(group, stageAnisotropy(warmUp.light));
        scene.add(group);
        r.compile(scene, camera);
        render();
        group.removeFromParent();
      } catch {
        // warming is an optimisation; a failure only costs a hitch at the first shot
      }
    },
    dispose() {
      if (!alive) return;
      alive = false;
      canvasElement?.removeEventListener?.("webglcontextlost", onLost);
      for (const ball of shotBalls) removeShotBall(ball, world);
      shotBalls = [];
      if (readyBall) {
        readyBall.removeFromParent();
        disposeBallGroup(readyBall);
      }
      for (const net of Object.values(netRefs)) net?.dispose();
      warmed?.();
      disposeSceneResources(scene);
      judged();
      onLostWarm();
      try {
        lender.giveBack(r);
      } catch {
        // already gone
      }
    },
  };
  stage.resize();
  stage.setSoccerCombo(0);
  return { ok: true, stage };
}

function readOrg(): OrgLook {
  try {
    const profile = loadOrgProfile();
    return { name: profile.name, ...(profile.color ? { color: profile.color } : {}), ...(profile.logo ? { logo: profile.logo } : {}) };
  } catch {
    return {};
  }
}

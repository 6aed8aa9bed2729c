// Builds one sport's stage (scene, camera, renderer, physics world, props, lights, nets) and
// runs its frames. Creating the renderer can fail (no WebGL): the result is then an error
// value, never an exception. The frame function is what the component's animation loop calls.
import {
  ACESFilmicToneMapping,
  Fog,
  Group,
  PCFShadowMap,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  WebGLRenderer,
  Color,
  type Camera,
  type Object3D,
} from "three";
import type * as CANNON from "cannon-es";
import { isImageDataUrl, loadOrgProfile } from "../../../app/orgProfile";
import { SURFACE_URLS } from "../art";
import { PENALTY_SPOT_Z, SOCCER_RADIUS } from "../physics/geometry";
import { applyFade, disposeBallGroup, removeShotBall, spawnShotBall, stepShotBalls, type ShotBall } from "../physics/shotBall";
import { createSportsWorld, stepWorld } from "../physics/world";
import { createScoreBurst } from "../scenery/basketballScenery";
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
export interface StageRenderer {
  domElement: HTMLCanvasElement;
  setPixelRatio(ratio: number): void;
  setSize(width: number, height: number, updateStyle?: boolean): void;
  render(scene: Object3D, camera: Camera): void;
  compile(scene: Object3D, camera: Camera): unknown;
  dispose(): void;
  forceContextLoss?(): void;
}

export interface StageContainer {
  clientWidth: number;
  clientHeight: number;
  replaceChildren(...nodes: Node[]): void;
}

export interface StageOptions {
  balls?: SportsBallSource;
  /** Makes the renderer; throws or returns null where WebGL cannot be had. */
  makeRenderer?: (sport: Sport) => StageRenderer | null;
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
  resize(): void;
  /** One display frame at page time `now` (ms). */
  frame(now: number, paused: boolean): void;
  /** Spawns a ball for every event not shown before; `shown` is the set of ids already spawned. */
  spawn(events: readonly ShotEvent[], shown: Set<string>, callbacks: StageCallbacks): void;
  setSoccerCombo(combo: number): void;
  warm(isAlive: () => boolean): Promise<void>;
  dispose(): void;
}

export type StageResult = { ok: true; stage: SportsStageHandle } | { ok: false; error: string };

const pixelRatio = () => Math.min(typeof window === "undefined" ? 1 : window.devicePixelRatio || 1, 2);

export function createWebGLRenderer(sport: Sport): StageRenderer | null {
  const renderer = new WebGLRenderer({ antialias: true, alpha: true });
  renderer.setPixelRatio(pixelRatio());
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = PCFShadowMap;
  renderer.outputColorSpace = SRGBColorSpace;
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = sport === "basketball" ? 1.04 : 1.08;
  return renderer;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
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

  let renderer: StageRenderer | null;
  try {
    renderer = (options.makeRenderer ?? createWebGLRenderer)(sport);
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
  container.replaceChildren(r.domElement);
  const style = (r.domElement as { style?: CSSStyleDeclaration }).style;
  if (style) {
    style.display = "block";
    style.width = "100%";
    style.height = "100%";
  }

  addLights(scene, sport);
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
        if (alive && image && image.width > 0) board.setLogo({ width: image.width, height: image.height, image });
      });
    }
    if (props.backdrop && !options.surfaces) {
      const backdrop = props.backdrop;
      void loadImage(SURFACE_URLS.stadium).then((image) => {
        if (alive && image) softenBackdrop(backdrop, image, canvas);
      });
    }
    readyBall = balls.createSportsBall("soccer", SOCCER_RADIUS);
    readyBall.position.set(0, SOCCER_RADIUS, PENALTY_SPOT_Z);
    scene.add(readyBall);
  }

  let stageClock = clockNow();
  let lastFrame: number | null = null;
  let shotBalls: ShotBall[] = [];
  let readyHiddenUntil = -Infinity;
  let contextLost = false;

  const canvasElement = r.domElement as HTMLCanvasElement | undefined;
  const onLost = () => {
    contextLost = true;
    report({ state: "lost" });
  };
  canvasElement?.addEventListener?.("webglcontextlost", onLost);

  const render = () => {
    if (contextLost || !alive) return;
    r.render(scene, camera);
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
    resize() {
      if (!alive) return;
      const width = container.clientWidth;
      const height = container.clientHeight;
      try {
        r.setSize(width, height, false);
      } catch {
        // a lost context cannot be resized; the stage stays dark
      }
      camera.aspect = width / Math.max(1, height);
      camera.updateProjectionMatrix();
    },
    frame(now, paused) {
      if (!alive || status.state === "unavailable") return;
      const d = lastFrame === null ? 0 : Math.max(0, now - lastFrame);
      lastFrame = now;
      if (paused) return;
      try {
        stageClock += d;
        stepWorld(world, d);
        shotBalls = stepShotBalls(shotBalls, stageClock, world);
        netRefs.basketball?.deform(stageClock, netRefs.basketball.shake);
        netRefs.soccer?.deform(stageClock, netRefs.soccer.shake);
        if (readyBall) readyBall.visible = stageClock >= readyHiddenUntil;
        render();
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
            stageClock, { createBall: balls.createSportsBall, createScoreBurst },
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
      } catch {
        // the combo screen is decoration
      }
    },
    async warm(isAlive) {
      const live = () => alive && isAlive() && !contextLost;
      try {
        r.compile(scene, camera);
        await wait(500);
        if (!live()) return;
        render();
        await balls.whenBallModelReady(sport);
        if (!live()) return;
        const radius = sport === "basketball" ? 0.238 : SOCCER_RADIUS;
        const group = new Group();
        const a = balls.createSportsBall(sport, radius);
        const b = balls.createSportsBall(sport, radius);
        a.position.set(-1, -50, 0);
        b.position.set(1, -50, 0);
        group.add(a, b);
        await wait(0);
        if (!live()) return;
        applyFade(b, 0.5);
        scene.add(group);
        r.compile(scene, camera);
        await wait(300);
        if (live()) render();
        group.removeFromParent();
        disposeBallGroup(a);
        disposeBallGroup(b);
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
      disposeSceneResources(scene);
      try {
        r.dispose();
        r.forceContextLoss?.();
      } catch {
        // already gone
      }
      const el = r.domElement as unknown as { parentNode?: unknown; remove?: () => void };
      if (el && el.parentNode === container) el.remove?.();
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

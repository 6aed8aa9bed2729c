// One panel of the ball preview page: a small set for the kind's balls (backdrop, floor, side
// panels, glow, lights), three balls of falling sizes, and a camera the pointer can turn.
import {
  ACESFilmicToneMapping,
  AdditiveBlending,
  Color,
  DirectionalLight,
  Group,
  HemisphereLight,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PCFSoftShadowMap,
  PerspectiveCamera,
  PlaneGeometry,
  PointLight,
  Scene,
  SRGBColorSpace,
  TextureLoader,
  Vector3,
  WebGLRenderer,
  type Texture,
} from "three";
import { createSportsBall, preloadBallModels, type BallKind } from "../models/sportsBallModel";
import basketballCourtUrl from "./assets/basketball-court-v1.png?url";
import soccerStadiumUrl from "./assets/soccer-stadium-v1.png?url";

interface PreviewLook {
  background: number;
  backdrop: string;
  floor: number;
  side: number;
  glow: number;
  glowOpacity: number;
  ground: number;
  key: number;
  point: number;
  radius: number;
}

export const PREVIEW_LOOKS: Readonly<Record<BallKind, PreviewLook>> = {
  basketball: {
    background: 0x180907,
    backdrop: basketballCourtUrl,
    floor: 0xb96d37,
    side: 0x8b4d28,
    glow: 0xff7a22,
    glowOpacity: 0.12,
    ground: 0x5d2a12,
    key: 0xffe8c8,
    point: 0xffb063,
    radius: 0.36,
  },
  soccer: {
    background: 0x06170f,
    backdrop: soccerStadiumUrl,
    floor: 0x2f8547,
    side: 0x2d6f42,
    glow: 0x8dffb1,
    glowOpacity: 0.09,
    ground: 0x1d4f2a,
    key: 0xf2fff5,
    point: 0xb8ffc7,
    radius: 0.32,
  },
};

const CAMERA_Z = 6.15;
const BALL_X = [-2.7, 1.45, 3.2];
const BALL_Z = [-0.6, -1.25, 0.65];
const BALL_SCALE = [1, 0.82, 0.64];

/** The camera's turn and zoom: where they are and where the pointer wants them. */
export interface CameraControl {
  yaw: number;
  pitch: number;
  zoom: number;
  targetYaw: number;
  targetPitch: number;
  targetZoom: number;
  dragging: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function newCameraControl(): CameraControl {
  return { yaw: 0, pitch: 0, zoom: 1, targetYaw: 0, targetPitch: 0, targetZoom: 1, dragging: false };
}

/** A drag by (dx, dy) pixels. */
export function dragBy(control: CameraControl, dx: number, dy: number): void {
  control.targetYaw = clamp(control.targetYaw + dx * 0.003, -0.42, 0.42);
  control.targetPitch = clamp(control.targetPitch + dy * 0.002, -0.12, 0.18);
}

/** A wheel turn of `delta` units. */
export function zoomBy(control: CameraControl, delta: number): void {
  control.targetZoom = clamp(control.targetZoom + delta * 0.0008, 0.82, 1.28);
}

/** One frame at `t` seconds: the sway while not dragging, then 8 % of the way to the targets. */
export function stepCamera(control: CameraControl, t: number): void {
  if (!control.dragging) control.targetYaw = 0.08 * Math.sin(0.35 * t);
  control.yaw += (control.targetYaw - control.yaw) * 0.08;
  control.pitch += (control.targetPitch - control.pitch) * 0.08;
  control.zoom += (control.targetZoom - control.zoom) * 0.08;
}

/** The height of ball `i` of base radius `a` at `t` seconds. */
export function ballHeight(i: number, a: number, t: number): number {
  return (i === 0 ? a : 0.82 * a) + 0.035 * Math.abs(Math.sin(1.25 * t + i));
}

const backdrops = new Map<string, Promise<Texture | null>>();

function loadBackdrop(url: string): Promise<Texture | null> {
  let promise = backdrops.get(url);
  if (!promise) {
    promise = new TextureLoader()
      .loadAsync(url)
      .then((texture) => {
        texture.colorSpace = SRGBColorSpace;
        return texture;
      })
      .catch(() => null);
    backdrops.set(url, promise);
  }
  return promise;
}

export interface PreviewSet {
  scene: Scene;
  camera: PerspectiveCamera;
  group: Group;
  balls: Group[];
  radius: number;
}

/** The scene of one panel, without a renderer. */
export function buildPreviewSet(kind: BallKind): PreviewSet {
  const look = PREVIEW_LOOKS[kind];
  const scene = new Scene();
  scene.background = new Color(look.background);
  const group = new Group();
  scene.add(group);

  const backdropMaterial = new MeshBasicMaterial({ color: 0xffffff });
  const backdrop = new Mesh(new PlaneGeometry(16, 9), backdropMaterial);
  backdrop.position.set(0, 2.55, -6);
  group.add(backdrop);
  void loadBackdrop(look.backdrop).then((texture) => {
    if (!texture) return;
    backdropMaterial.map = texture;
    backdropMaterial.needsUpdate = true;
  });

  const floor = new Mesh(new PlaneGeometry(14.8, 7.8), new MeshStandardMaterial({ color: look.floor, roughness: 0.74, transparent: true, opacity: 0.42 }));
  floor.rotation.x = -Math.PI / 2;
  floor.position.set(0, 0, -0.85);
  floor.receiveShadow = true;
  group.add(floor);

  for (const side of [-1, 1]) {
    const panel = new Mesh(new PlaneGeometry(6.5, 5.2), new MeshStandardMaterial({ color: look.side, roughness: 0.88, transparent: true, opacity: 0.18 }));
    panel.position.set(side * 7.85, 2.35, -2.65);
    panel.rotation.y = -side * (Math.PI / 2.7);
    group.add(panel);
  }

  const glow = new Mesh(
    new PlaneGeometry(16, 9),
    new MeshBasicMaterial({ color: look.glow, transparent: true, opacity: look.glowOpacity, blending: AdditiveBlending, depthWrite: false }),
  );
  glow.position.set(0, 2.55, -5.97);
  group.add(glow);

  scene.add(new HemisphereLight(0xffffff, look.ground, 1.72));
  const key = new DirectionalLight(look.key, 1.75);
  key.position.set(-3.8, 6.2, 4.8);
  key.castShadow = true;
  key.shadow.mapSize.set(2048, 2048);
  scene.add(key);
  const point = new PointLight(look.point, 1.55, 10);
  point.position.set(3.2, 2.4, -2.8);
  scene.add(point);

  const balls = BALL_SCALE.map((scale, i) => {
    const radius = look.radius * scale;
    const ball = createSportsBall(kind, radius);
    ball.position.set(BALL_X[i]!, radius, BALL_Z[i]!);
    group.add(ball);
    return ball;
  });

  const camera = new PerspectiveCamera(40, 1, 0.1, 80);
  camera.position.set(0, 2.65, CAMERA_Z);
  camera.lookAt(new Vector3(0, 1.55, -4.1));
  return { scene, camera, group, balls, radius: look.radius };
}

/** Moves the set one frame on: camera control, ball spin and float. */
export function animatePreviewSet(set: PreviewSet, control: CameraControl, t: number): void {
  stepCamera(control, t);
  set.group.rotation.set(control.pitch, control.yaw, 0);
  set.camera.position.z = CAMERA_Z * control.zoom;
  set.balls.forEach((ball, i) => {
    const holder = ball.userData.ballMesh as Group;
    holder.rotation.x += 0.014 + 0.004 * i;
    holder.rotation.y += 0.021 + 0.003 * i;
    ball.position.y = ballHeight(i, set.radius, t);
  });
}

function disposeSet(set: PreviewSet): void {
  set.scene.traverse((object) => {
    const mesh = object as Mesh;
    if (!mesh.isMesh) return;
    // ball geometry and materials are shared page-wide; only the set's own pieces go
    if (mesh.parent?.name === "ball-holder" || mesh.parent?.parent?.name === "ball-holder") return;
    if (mesh.name === "ball-contact-shadow") {
      (mesh.material as MeshBasicMaterial).dispose();
      return;
    }
    if (mesh.geometry.type === "PlaneGeometry") mesh.geometry.dispose();
    const material = mesh.material as MeshBasicMaterial;
    material.dispose();
  });
}

/**
 * Shows the kind's set in `container` until the returned stop is called. Without WebGL the
 * panel stays dark (nothing is thrown).
 */
export function mountPreviewPanel(container: HTMLElement, kind: BallKind): () => void {
  preloadBallModels();
  let renderer: WebGLRenderer;
  try {
    renderer = new WebGLRenderer({ antialias: true, alpha: false });
  } catch {
    container.dataset.webgl = "unavailable";
    return () => {
      delete container.dataset.webgl;
    };
  }
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = PCFSoftShadowMap;
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1.08;
  renderer.outputColorSpace = SRGBColorSpace;
  const canvas = renderer.domElement;
  canvas.style.display = "block";
  canvas.style.width = "100%";
  canvas.style.height = "100%";
  container.replaceChildren(canvas);
  container.dataset.webgl = "ready";

  const set = buildPreviewSet(kind);
  const control = newCameraControl();

  const resize = () => {
    const width = Math.max(1, container.clientWidth);
    const height = container.clientHeight;
    renderer.setSize(width, Math.max(1, height), false);
    set.camera.aspect = width / Math.max(1, height);
    set.camera.updateProjectionMatrix();
  };
  resize();

  let last: { x: number; y: number } | null = null;
  const onDown = (event: PointerEvent) => {
    control.dragging = true;
    last = { x: event.clientX, y: event.clientY };
    try {
      canvas.setPointerCapture(event.pointerId);
    } catch {
      // capture is a nicety; the drag works without it
    }
  };
  const onMove = (event: PointerEvent) => {
    if (!control.dragging || !last) return;
    dragBy(control, event.clientX - last.x, event.clientY - last.y);
    last = { x: event.clientX, y: event.clientY };
  };
  const onUp = (event: PointerEvent) => {
    control.dragging = false;
    last = null;
    try {
      canvas.releasePointerCapture(event.pointerId);
    } catch {
      // a failing release is of no consequence
    }
  };
  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    zoomBy(control, event.deltaY);
  };
  canvas.addEventListener("pointerdown", onDown);
  canvas.addEventListener("pointermove", onMove);
  canvas.addEventListener("pointerup", onUp);
  canvas.addEventListener("pointercancel", onUp);
  canvas.addEventListener("wheel", onWheel, { passive: false });
  window.addEventListener("resize", resize);

  let frame = 0;
  const start = performance.now();
  const loop = (now: number) => {
    frame = requestAnimationFrame(loop);
    animatePreviewSet(set, control, (now - start) / 1000);
    renderer.render(set.scene, set.camera);
  };
  frame = requestAnimationFrame(loop);

  return () => {
    cancelAnimationFrame(frame);
    canvas.removeEventListener("pointerdown", onDown);
    canvas.removeEventListener("pointermove", onMove);
    canvas.removeEventListener("pointerup", onUp);
    canvas.removeEventListener("pointercancel", onUp);
    canvas.removeEventListener("wheel", onWheel);
    window.removeEventListener("resize", resize);
    disposeSet(set);
    renderer.dispose();
    container.replaceChildren();
    delete container.dataset.webgl;
  };
}

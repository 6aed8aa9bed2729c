// Soccer scenery: the stadium backdrop, the mown pitch with its markings, the goal with its
// net, the LED board with the organisation's name and the hanging combo screen.
import {
  CanvasTexture,
  CircleGeometry,
  Color,
  CylinderGeometry,
  BoxGeometry,
  Group,
  Mesh,
  MeshBasicMaterial,
  MeshPhysicalMaterial,
  MeshStandardMaterial,
  PlaneGeometry,
  RepeatWrapping,
  SRGBColorSpace,
  TorusGeometry,
  type Texture,
  type Object3D,
} from "three";
import { GOAL, PENALTY_SPOT_Z, PITCH_SCALE } from "../physics/geometry";
import {
  bannerText,
  DEFAULT_ORG_COLOR,
  drawComboScreen,
  drawGrassBump,
  drawLedBanner,
  drawMowingStripes,
  gradientCanvas,
  type Canvas2D,
  type CanvasSource,
  type LogoPicture,
  type Stops,
} from "./canvasTextures";
import { tubeBetween } from "./blocks";

type P = [number, number, number];

const canvasTexture = (canvas: Canvas2D | null, srgb = true): CanvasTexture | null => {
  if (!canvas) return null;
  const texture = new CanvasTexture(canvas as unknown as HTMLCanvasElement);
  if (srgb) texture.colorSpace = SRGBColorSpace;
  return texture;
};

export function gradientTexture(source: CanvasSource, stops: Stops): CanvasTexture | null {
  return canvasTexture(gradientCanvas(source, stops));
}

const flatPlane = (w: number, h: number, material: MeshBasicMaterial | MeshStandardMaterial, at: P): Mesh => {
  const mesh = new Mesh(new PlaneGeometry(w, h), material);
  mesh.rotation.x = -Math.PI / 2;
  mesh.position.set(...at);
  return mesh;
};

export function buildStadiumBackdrop(picture: Texture | null): Mesh {
  const material = new MeshBasicMaterial({ color: 0xd9e6ef, map: picture, fog: false });
  const mesh = new Mesh(new PlaneGeometry(23.3, 13.1), material);
  mesh.position.set(0, 0.02, -9.85);
  mesh.name = "soccer-backdrop";
  return mesh;
}

/** Swaps the backdrop's picture for a softened copy of it (blur 2.2 px, 5 % brighter). */
export function softenBackdrop(backdrop: Mesh, image: CanvasImageSource & { width: number; height: number }, source: CanvasSource): void {
  const canvas = source(image.width, image.height);
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) return;
  ctx.filter = "blur(2.2px) brightness(1.05)";
  ctx.drawImage(image, 0, 0);
  const texture = canvasTexture(canvas);
  const material = backdrop.material as MeshBasicMaterial;
  material.map = texture;
  material.needsUpdate = true;
}

export function buildPitch(group: Group, grass: Texture | null, source: CanvasSource): void {
  if (grass) {
    grass.wrapS = RepeatWrapping;
    grass.wrapT = RepeatWrapping;
    grass.repeat.set(13.333, 13.333);
    grass.anisotropy = 16;
  }
  const bump = canvasTexture(drawGrassBump(source), false);
  if (bump) {
    bump.wrapS = RepeatWrapping;
    bump.wrapT = RepeatWrapping;
    bump.repeat.set(2.1, 3.2);
    bump.anisotropy = 12;
  }
  const pitch = flatPlane(
    40,
    30,
    new MeshStandardMaterial({ color: 0xc6e8b4, map: grass, bumpMap: bump, bumpScale: 0.055, roughness: 0.9, metalness: 0 }),
    [0, 0, -0.15],
  );
  pitch.receiveShadow = true;
  pitch.name = "soccer-pitch";
  const stripes = flatPlane(
    40,
    20,
    new MeshBasicMaterial({ map: canvasTexture(drawMowingStripes(source)), transparent: true, depthWrite: false }),
    [0, 0.006, -0.8],
  );
  stripes.receiveShadow = true;
  const shade = flatPlane(
    40,
    5,
    new MeshBasicMaterial({
      map: gradientTexture(source, [[0, "rgba(3,8,12,.62)"], [1, "rgba(3,8,12,0)"]]),
      transparent: true,
      depthWrite: false,
      fog: false,
    }),
    [0, 0.01, -7.6],
  );
  group.add(pitch, stripes, shade);
  buildMarkings(group, source);
}

const LINE = 0.12 * PITCH_SCALE;

function buildMarkings(group: Group, source: CanvasSource): void {
  const material = new MeshStandardMaterial({ color: 0xe6eee3, roughness: 0.86 });
  const line = (x0: number, z0: number, x1: number, z1: number, extra = 0) => {
    const length = Math.hypot(x1 - x0, z1 - z0) + extra;
    const mesh = new Mesh(new BoxGeometry(LINE, 0.018, length), material);
    mesh.position.set((x0 + x1) / 2, 0.024, (z0 + z1) / 2);
    mesh.rotation.y = Math.atan2(x1 - x0, z1 - z0);
    mesh.receiveShadow = true;
    group.add(mesh);
  };
  const mz = GOAL.mouthZ;
  line(-20, mz, 20, mz);
  const box = (depthM: number, widthM: number) => {
    const front = mz + depthM * PITCH_SCALE;
    const half = (widthM / 2) * PITCH_SCALE;
    line(-half, front, half, front);
    line(-half, mz, -half, front);
    line(half, mz, half, front);
    return front;
  };
  box(5.5, 18.32);
  const penaltyFront = box(16.5, 40.32);
  const radius = 9.15 * PITCH_SCALE;
  const edge = Math.acos((penaltyFront - PENALTY_SPOT_Z) / radius);
  for (let i = 0; i < 40; i += 1) {
    const a0 = -edge + (2 * edge * i) / 40;
    const a1 = -edge + (2 * edge * (i + 1)) / 40;
    line(
      radius * Math.sin(a0), PENALTY_SPOT_Z + radius * Math.cos(a0),
      radius * Math.sin(a1), PENALTY_SPOT_Z + radius * Math.cos(a1),
      0.01,
    );
  }
  const spot = new Mesh(new CircleGeometry(0.0842, 32), material);
  spot.rotation.x = -Math.PI / 2;
  spot.position.set(0, 0.026, PENALTY_SPOT_Z);
  group.add(spot);
  const mouthShade = flatPlane(
    1,
    1,
    new MeshBasicMaterial({
      map: gradientTexture(source, [[0, "rgba(0,0,0,0)"], [0.5, "rgba(0,0,0,.55)"], [1, "rgba(0,0,0,0)"]]),
      transparent: true,
      depthWrite: false,
    }),
    [0, 0.008, -6.67],
  );
  mouthShade.scale.set(7.78, 0.5, 1);
  group.add(mouthShade);
}

export function buildSoccerGoal(net: Object3D): Group {
  const goal = new Group();
  goal.name = "soccer-goal";
  const post = new MeshPhysicalMaterial({ color: 0xf4f6f1, roughness: 0.28, metalness: 0.42, clearcoat: 0.22, clearcoatRoughness: 0.34 });
  const frame = new MeshStandardMaterial({ color: 0xb9c3c0, roughness: 0.46, metalness: 0.28 });
  const feet = new MeshStandardMaterial({ color: 0x9da7a4, roughness: 0.5, metalness: 0.35 });
  const w = GOAL.width / 2;
  const r = GOAL.rearWidth / 2;
  const h = GOAL.height;
  const rh = GOAL.rearHeight;
  const F = GOAL.mouthZ;
  const B = GOAL.backZ;
  for (const s of [-1, 1]) {
    goal.add(tubeBetween([s * w, 0, F], [s * w, h, F], post));
    goal.add(tubeBetween([s * w, h, F], [s * r, rh, B], frame, 0.048));
    goal.add(tubeBetween([s * w, 0.035, F], [s * r, 0.035, B], frame, 0.042));
    goal.add(tubeBetween([s * r, 0.035, B], [s * r, rh, B], frame, 0.026));
    const foot = new Mesh(new CylinderGeometry(0.105, 0.13, 0.075, 24), feet);
    foot.position.set(s * w, 0.037, F);
    goal.add(foot);
  }
  goal.add(tubeBetween([-w, h, F], [w, h, F], post));
  goal.add(tubeBetween([-r, 0.035, B], [r, 0.035, B], frame, 0.042));
  goal.traverse((o) => {
    if (o instanceof Mesh) o.castShadow = true;
  });
  goal.add(net);
  return goal;
}

export interface OrgLook {
  name?: string;
  color?: string;
  /** A data: image address, or nothing. */
  logo?: string;
}

export interface LedBoard {
  setSoccerCombo(combo: number): void;
  /** Redraws the banner with a loaded logo (the old banner picture is released). */
  setLogo(logo: LogoPicture): void;
}

/** The LED board along the goal line and the octagonal combo screen above the pitch. */
export function buildLedBoard(scene: Object3D, org: OrgLook, source: CanvasSource): LedBoard {
  const text = bannerText(org.name);
  const colour = org.color || DEFAULT_ORG_COLOR;
  const board = new Group();
  board.name = "led-board";
  board.position.z = -9.2;
  const tilted = new Group();
  tilted.rotation.x = -0.14;
  tilted.position.y = 0.43;
  const box = new Mesh(new BoxGeometry(26, 0.78, 0.22), new MeshStandardMaterial({ color: 0x0b0d10, roughness: 0.6, metalness: 0.4 }));
  box.castShadow = true;
  const makeBanner = (logo: LogoPicture | null) => {
    const texture = canvasTexture(drawLedBanner(source, 26, 0.7, text, colour, logo));
    if (texture) texture.anisotropy = 16;
    return texture;
  };
  const screenMaterial = new MeshBasicMaterial({ map: makeBanner(null), fog: false, toneMapped: false });
  screenMaterial.color = new Color(1.2, 1.2, 1.2);
  const screen = new Mesh(new PlaneGeometry(25.97, 0.7), screenMaterial);
  screen.position.z = 0.111;
  tilted.add(box, screen);
  const groundShade = new Mesh(
    new PlaneGeometry(26.2, 0.7),
    new MeshBasicMaterial({
      map: gradientTexture(source, [[0, "rgba(0,0,0,0)"], [0.55, "rgba(0,0,0,.6)"], [1, "rgba(0,0,0,0)"]]),
      transparent: true,
      depthWrite: false,
    }),
  );
  groundShade.rotation.x = -Math.PI / 2;
  groundShade.position.set(0, 0.009, 0.05);
  board.add(tilted, groundShade);
  scene.add(board);

  // the combo screen
  const drum = new Group();
  drum.name = "combo-screen";
  drum.position.set(0, 3.45, -5.3);
  drum.rotation.y = Math.PI / 8;
  const comboCanvas = source(1024, 540);
  let lastCombo: number | null = null;
  const comboTexture = canvasTexture(comboCanvas);
  const sideMaterial = new MeshStandardMaterial({ color: 0x15181d, roughness: 0.45, metalness: 0.7 });
  const screenLook = new MeshBasicMaterial({ map: comboTexture, fog: false, toneMapped: false });
  screenLook.color = new Color(1.15, 1.15, 1.15);
  const faceWidth = 2 * Math.tan(Math.PI / 8) + 0.02;
  const sideGeometry = new BoxGeometry(faceWidth, 0.9, 0.14);
  const screenGeometry = new PlaneGeometry(0.7684, 0.74);
  for (let i = 0; i < 8; i += 1) {
    const angle = (i * Math.PI) / 4;
    const side = new Mesh(sideGeometry, sideMaterial);
    side.position.set(Math.sin(angle), 0, Math.cos(angle));
    side.rotation.y = angle;
    const face = new Mesh(screenGeometry, screenLook);
    face.position.set(1.075 * Math.sin(angle), 0, 1.075 * Math.cos(angle));
    face.rotation.y = angle;
    drum.add(side, face);
  }
  const bottom = new Mesh(new CylinderGeometry(0.98, 0.98, 0.06, 8), sideMaterial);
  bottom.position.y = -0.43;
  const glow = new Mesh(new TorusGeometry(1.06, 0.012, 8, 64), new MeshBasicMaterial({ color: 0x6fb6ff, toneMapped: false }));
  glow.rotation.x = Math.PI / 2;
  glow.position.y = -0.44;
  const top = new Mesh(new CylinderGeometry(0.9, 0.95, 0.25, 8), sideMaterial);
  top.position.y = 0.52;
  drum.add(bottom, glow, top);
  scene.add(drum);
  const cable = new MeshStandardMaterial({ color: 0x22262c, roughness: 0.5, metalness: 0.6 });
  const cableGeometry = new CylinderGeometry(0.012, 0.012, 30, 8);
  for (const [sx, sz] of [[1, 1], [1, -1], [-1, 1], [-1, -1]] as const) {
    const c = new Mesh(cableGeometry, cable);
    c.position.set(sx * 0.495, 19.1, -5.3 + sz * 0.495);
    scene.add(c);
  }

  const board_: LedBoard = {
    setSoccerCombo(combo) {
      if (combo === lastCombo || !comboCanvas) return;
      lastCombo = combo;
      drawComboScreen(comboCanvas, combo, text);
      if (comboTexture) comboTexture.needsUpdate = true;
    },
    setLogo(logo) {
      const next = makeBanner(logo);
      if (!next) return;
      const old = screenMaterial.map;
      screenMaterial.map = next;
      screenMaterial.needsUpdate = true;
      old?.dispose();
    },
  };
  board_.setSoccerCombo(0);
  return board_;
}

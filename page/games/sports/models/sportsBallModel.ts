// The balls of the sports games: a basketball and a soccer ball, each loaded once from its
// model file, cleaned of props, re-textured and scaled to radius 1, so that any number of
// balls of any radius are cheap clones. Until a model is ready (or when it never loads) a
// ball shows a plain coloured sphere; play never waits for a model and a failed kind is not
// loaded again during the page's life.
import {
  Box3,
  CircleGeometry,
  Group,
  Material,
  Mesh,
  MeshBasicMaterial,
  MeshPhysicalMaterial,
  MeshStandardMaterial,
  Object3D,
  RepeatWrapping,
  SphereGeometry,
  SRGBColorSpace,
  Texture,
  TextureLoader,
  Vector3,
} from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import basketballModelUrl from "./assets/basketball.glb?url";
import soccerModelUrl from "./assets/soccer.glb?url";
import basketballSurfaceUrl from "./assets/basketball-surface.png?url";
import basketballGroovesUrl from "./assets/basketball-grooves.png?url";

export type BallKind = "basketball" | "soccer";

export const NO_ROUND_MESH = "Sports ball model contains no round mesh";
export const INVALID_BOUNDS = "Sports ball model has invalid bounds";

/** A mesh is round when its smallest world extent is at least this share of its largest. */
export const ROUNDNESS_MIN = 0.65;

export const BALL_MODEL_URLS: Readonly<Record<BallKind, string>> = {
  basketball: basketballModelUrl,
  soccer: soccerModelUrl,
};

export interface BasketballPictures {
  surface: Texture;
  grooves: Texture;
}

export type PrepareResult = { ok: true; model: Group } | { ok: false; error: string };

// ---- preparing a loaded model ---------------------------------------------------------

function isStandard(material: Material): material is MeshStandardMaterial {
  return (material as MeshStandardMaterial).isMeshStandardMaterial === true || (material as MeshPhysicalMaterial).isMeshPhysicalMaterial === true;
}

function materialsOf(mesh: Mesh): Material[] {
  return Array.isArray(mesh.material) ? mesh.material : [mesh.material];
}

/** Smallest over largest edge of the mesh's world bounding box; 0 for an empty box. */
export function meshRoundness(mesh: Mesh): number {
  const box = new Box3().setFromObject(mesh);
  if (box.isEmpty()) return 0;
  const size = box.getSize(new Vector3());
  const max = Math.max(size.x, size.y, size.z);
  if (!(max > 0)) return 0;
  return Math.min(size.x, size.y, size.z) / max;
}

/** Ball look for one material: plain leather or rubber, never metallic. */
export function adjustBallMaterial(material: Material, kind: BallKind, pictures: BasketballPictures | null): void {
  if (!isStandard(material)) return;
  if (kind === "basketball") {
    const seam = material.name.toLowerCase().includes("black");
    if (pictures) {
      material.map = seam ? pictures.grooves : pictures.surface;
      material.color.set(0xffffff);
      material.bumpMap = pictures.surface;
      material.bumpScale = 0.008;
    } else {
      material.map = null;
      material.color.set(seam ? 0x191613 : 0xc45a24);
    }
    material.roughness = 0.68;
    material.alphaTest = 0;
    material.transparent = false;
    material.opacity = 1;
  }
  material.metalness = 0;
  material.roughness = Math.max(0.42, material.roughness);
  if (material.map) material.map.anisotropy = 8;
  material.needsUpdate = true;
}

/**
 * Cleans a loaded model: drops every mesh that is not round (stands, boxes and other props),
 * adjusts the ball materials and scales the rest to diameter 2 around the origin.
 */
export function prepareBallModel(root: Object3D, kind: BallKind, pictures: BasketballPictures | null = null): PrepareResult {
  root.updateMatrixWorld(true);
  const meshes: Mesh[] = [];
  root.traverse((object) => {
    if ((object as Mesh).isMesh) meshes.push(object as Mesh);
  });
  const round = meshes.filter((mesh) => meshRoundness(mesh) >= ROUNDNESS_MIN);
  if (round.length === 0) return { ok: false, error: NO_ROUND_MESH };
  for (const mesh of meshes) {
    if (!round.includes(mesh)) {
      mesh.removeFromParent();
      continue;
    }
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    for (const material of materialsOf(mesh)) adjustBallMaterial(material, kind, pictures);
  }
  root.updateMatrixWorld(true);
  const box = new Box3().setFromObject(root);
  const size = box.isEmpty() ? new Vector3() : box.getSize(new Vector3());
  const extent = Math.max(size.x, size.y, size.z);
  if (!Number.isFinite(extent) || !(extent > 0)) return { ok: false, error: INVALID_BOUNDS };
  const centre = box.getCenter(new Vector3());
  root.position.sub(centre);
  const model = new Group();
  model.name = `${kind}-ball-model`;
  model.add(root);
  model.scale.setScalar(2 / extent);
  model.userData.sourceDiameter = extent;
  model.updateMatrixWorld(true);
  return { ok: true, model };
}

// ---- loading, once per page -----------------------------------------------------------

export type ModelResult = PrepareResult;

const modelPromises = new Map<BallKind, Promise<ModelResult>>();
let picturesPromise: Promise<BasketballPictures | null> | null = null;

function loadPicture(loader: TextureLoader, url: string): Promise<Texture> {
  return loader.loadAsync(url).then((texture) => {
    texture.colorSpace = SRGBColorSpace;
    texture.flipY = false;
    texture.wrapS = RepeatWrapping;
    texture.wrapT = RepeatWrapping;
    texture.anisotropy = 8;
    return texture;
  });
}

function loadBasketballPictures(): Promise<BasketballPictures | null> {
  picturesPromise ??= (async () => {
    try {
      const loader = new TextureLoader();
      const [surface, grooves] = await Promise.all([loadPicture(loader, basketballSurfaceUrl), loadPicture(loader, basketballGroovesUrl)]);
      return { surface, grooves };
    } catch {
      return null;
    }
  })();
  return picturesPromise;
}

/** Reads and prepares a model file's bytes (a parse failure is a failed result). */
export async function parseBallModel(data: ArrayBuffer, kind: BallKind, pictures: BasketballPictures | null): Promise<ModelResult> {
  try {
    const gltf = await new GLTFLoader().parseAsync(data, "");
    return prepareBallModel(gltf.scene, kind, pictures);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

async function fetchModel(kind: BallKind): Promise<ModelResult> {
  try {
    const response = await fetch(BALL_MODEL_URLS[kind]);
    if (!response.ok) return { ok: false, error: `HTTP ${response.status}` };
    const [data, pictures] = await Promise.all([response.arrayBuffer(), kind === "basketball" ? loadBasketballPictures() : Promise.resolve(null)]);
    return await parseBallModel(data, kind, pictures);
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

/** The kind's prepared model; loaded once, a failure stays a failure. */
export function loadBallModel(kind: BallKind): Promise<ModelResult> {
  let promise = modelPromises.get(kind);
  if (!promise) {
    promise = fetchModel(kind);
    modelPromises.set(kind, promise);
  }
  return promise;
}

/** Settles when the kind's model has loaded or failed; never rejects. */
export function whenBallModelReady(kind: BallKind): Promise<void> {
  return loadBallModel(kind).then(() => undefined);
}

export function preloadBallModels(): void {
  void loadBallModel("basketball");
  void loadBallModel("soccer");
}

// ---- balls ---------------------------------------------------------------------------

let unitSphere: SphereGeometry | null = null;
const shadowDiscs = new Map<number, CircleGeometry>();
const placeholderMaterials = new Map<BallKind, MeshStandardMaterial>();

function placeholderMaterial(kind: BallKind): MeshStandardMaterial {
  let material = placeholderMaterials.get(kind);
  if (!material) {
    material =
      kind === "basketball"
        ? new MeshStandardMaterial({ color: 0xb94a18, roughness: 0.72, metalness: 0 })
        : new MeshStandardMaterial({ color: 0xf4f5f1, roughness: 0.58, metalness: 0 });
    placeholderMaterials.set(kind, material);
  }
  return material;
}

function contactShadow(radius: number): Mesh {
  let disc = shadowDiscs.get(radius);
  if (!disc) {
    disc = new CircleGeometry(0.86 * radius, 48);
    shadowDiscs.set(radius, disc);
  }
  // the stage sets each shadow's opacity, so the material is the ball's own
  const material = new MeshBasicMaterial({ color: 0x000000, transparent: true, opacity: 0.22, depthWrite: false });
  const shadow = new Mesh(disc, material);
  shadow.name = "ball-contact-shadow";
  shadow.rotation.x = -Math.PI / 2;
  shadow.position.y = -0.98 * radius;
  shadow.scale.set(1, 0.38, 1);
  shadow.renderOrder = 1;
  return shadow;
}

/**
 * Puts the model clone into the holder in place of whatever it holds. The clone's meshes are
 * new objects carrying the cache's shared materials; a ball that is fading gets them faded by
 * its next fade step, which clones materials per mesh and so never touches the shared ones.
 */
export function attachModel(holder: Object3D, model: Group, radius: number): void {
  const clone = model.clone(true);
  clone.scale.multiplyScalar(radius);
  holder.clear();
  holder.add(clone);
  holder.userData.modelLoaded = true;
}

/** A ball of the kind and radius: placeholder sphere at once, the model when it is ready. */
export function createSportsBall(kind: BallKind, radius: number): Group {
  unitSphere ??= new SphereGeometry(1, 32, 24);
  const group = new Group();
  group.name = `${kind}-ball`;
  const holder = new Group();
  holder.name = "ball-holder";
  const sphere = new Mesh(unitSphere, placeholderMaterial(kind));
  sphere.scale.setScalar(radius);
  sphere.castShadow = true;
  sphere.receiveShadow = true;
  holder.add(sphere);
  holder.userData.modelLoaded = false;
  const shadow = contactShadow(radius);
  group.add(holder, shadow);
  group.userData.ballMesh = holder;
  group.userData.shadowMesh = shadow;
  void loadBallModel(kind).then((result) => {
    if (result.ok) attachModel(holder, result.model, radius);
    else holder.userData.modelLoaded = false;
  });
  return group;
}

/** Forgets the cached models (tests only). */
export function resetBallModelCache(): void {
  modelPromises.clear();
  picturesPromise = null;
}

// The drum game's 3-D stage: a wooden drum with a leather head on a round stage, two sticks,
// strike rings, the incoming beat rings and the lit columns behind. Built once per view; each
// frame only moves, scales and recolours what is there. Fixed parts of one material are merged
// into one geometry each (hoops, legs, each stick), so that each is one draw. Round parts get
// as many segments as their size on the screen shows and no more: a software renderer runs
// the vertex work of every draw on the page's thread. Parts that never move keep the matrix
// they were placed with. No renderer here, so it can be built and stepped anywhere.
import * as THREE from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";
import { releaseLights } from "../engine/webgl";
import { incomingRing, sectionIndex, stickHeight, strikeDecay, strikeSide } from "./drumRules";

export const HEAD_HEIGHT = 1.728;
export const HEAD_RADIUS = 1.305;
export const SECTION_COLOURS = ["#5ac3c5", "#d3a75d", "#9f9ad8"] as const;
const RING_MISS = new THREE.Color("#c58f82");
const RING_HIT = new THREE.Color("#ffdd96");
export const INCOMING_RINGS = 5;
export const STRIKE_RINGS = 3;

export interface DrumTextures {
  leather?: { map: THREE.Texture; normalMap: THREE.Texture; roughnessMap: THREE.Texture };
  wood?: { map: THREE.Texture; normalMap: THREE.Texture; roughnessMap: THREE.Texture };
}

export interface DrumFrame {
  /** Scene time (ms), stopped while paused. */
  time: number;
  phase: number;
  beat: number;
  combo: number;
  /** Strikes so far (hits and extra taps). */
  strike: number;
  /** Scene time of the last strike (ms). */
  strikeAt: number;
  /** Whether the last strike's feedback is a miss. */
  missed: boolean;
  /**
   * Draw every part, also those that show nothing just now (at no size): while the stage warms
   * up, so that the programs of all of them are compiled before the first beat.
   */
  allParts?: boolean;
}

export interface DrumScene {
  scene: THREE.Scene;
  camera: THREE.PerspectiveCamera;
  update: (frame: DrumFrame) => void;
  resize: (width: number, height: number) => void;
  dispose: () => void;
  /** For checks: the parts that move. */
  parts: {
    /** Where each stick is (the two are drawn as one instanced mesh). */
    sticks: Record<"left" | "right", THREE.Object3D>;
    strikeRings: THREE.InstancedMesh;
    incoming: THREE.InstancedMesh;
    target: THREE.Mesh;
    studs: THREE.InstancedMesh;
    strips: THREE.MeshStandardMaterial;
    warm: THREE.PointLight;
    drum: THREE.Group;
  };
}

/**
 * How finely the round parts are cut. "full" gives them as many segments as their size on the
 * screen shows and no more; "light" is for a renderer that proved slow (a software one
 * draws at half the pixels, where fewer segments show no difference and every vertex costs
 * the page's thread).
 */
export type DrumDetail = "full" | "light";

interface Segments {
  around: number;
  profileSteps: number;
  /** Sides of the lit tubes (hoops). */
  tubeSides: number;
  /** Sides of the unlit thin rings (edge, beat rings, target): they show only their width. */
  thinTubeSides: number;
  thinRingAround: number;
  /** Studs: segments around and from top to bottom. */
  stud: [number, number];
  /** Sides of the rods, the legs and the stick shafts. */
  rodSides: number;
  tip: [number, number];
  floorAround: number;
}

// The drum fills about a third of the view's width; a thin tube is a few pixels across, so a
// handful of sides around it draw it as round as more would.
const SEGMENTS: Record<DrumDetail, Segments> = {
  full: { around: 48, profileSteps: 10, tubeSides: 6, thinTubeSides: 3, thinRingAround: 40, stud: [5, 3], rodSides: 6, tip: [10, 8], floorAround: 64 },
  light: { around: 32, profileSteps: 6, tubeSides: 4, thinTubeSides: 3, thinRingAround: 28, stud: [4, 2], rodSides: 4, tip: [6, 4], floorAround: 40 },
};

function shellProfile(steps: number): THREE.Vector2[] {
  const points: THREE.Vector2[] = [];
  for (let i = 0; i <= steps; i += 1) {
    const t = i / steps;
    const y = 0.64 + t * (1.72 - 0.64);
    // out from 1.28 to 1.48 at the waist, back to 1.31 at the top
    const bulge = Math.sin(Math.PI * t) * (0.2 - 0.03 * t) + (1.31 - 1.28) * t;
    points.push(new THREE.Vector2(1.28 + bulge, y));
  }
  return points;
}

function isUnder(part: THREE.Object3D, ancestor: THREE.Object3D): boolean {
  for (let up = part.parent; up; up = up.parent) if (up === ancestor) return true;
  return false;
}

export function buildDrumScene(textures: DrumTextures = {}, detail: DrumDetail = "full"): DrumScene {
  const cut = SEGMENTS[detail];
  const AROUND = cut.around;
  const THIN_TUBE_SIDES = cut.thinTubeSides;
  const THIN_RING_AROUND = cut.thinRingAround;
  const scene = new THREE.Scene();
  const background = new THREE.Color("#0c121a");
  scene.background = background;
  scene.fog = new THREE.Fog(background, 13, 34);
  const camera = new THREE.PerspectiveCamera(43, 16 / 9, 0.1, 80);
  camera.position.set(0, 4.65, 7.3);
  camera.lookAt(0, 1.45, -0.3);

  const geometries: THREE.BufferGeometry[] = [];
  const materials: THREE.Material[] = [];
  const geo = <T extends THREE.BufferGeometry>(g: T): T => (geometries.push(g), g);
  const mat = <T extends THREE.Material>(m: T): T => (materials.push(m), m);
  /** One geometry of copies of `parts`, each placed by its matrix. */
  const merged = (parts: [THREE.BufferGeometry, THREE.Matrix4][]) => {
    const copies = parts.map(([g, m]) => g.clone().applyMatrix4(m));
    const out = geo(mergeGeometries(copies)!);
    for (const g of copies) g.dispose();
    return out;
  };
  const placed = (position: THREE.Vector3Tuple, rotation: THREE.Vector3Tuple = [0, 0, 0]) =>
    new THREE.Matrix4().compose(new THREE.Vector3(...position), new THREE.Quaternion().setFromEuler(new THREE.Euler(...rotation)), new THREE.Vector3(1, 1, 1));
  const mesh = (g: THREE.BufferGeometry, m: THREE.Material, shadows = true) => {
    const made = new THREE.Mesh(g, m);
    made.castShadow = shadows;
    made.receiveShadow = shadows;
    return made;
  };
  // Every part keeps the matrix it was placed with, and the renderer does not walk the scene to
  // update world matrices: a part that the frames move, turn or scale is added through
  // `addMoving`, which alone keeps its matrix following it, and each frame updates the world
  // matrices of these parts (and of what hangs under them).
  const moving = new Set<THREE.Object3D>();
  const addMoving = <T extends THREE.Object3D>(parent: THREE.Object3D, part: T): T => {
    parent.add(part);
    moving.add(part);
    return part;
  };

  // floor and stage
  const wood = mat(new THREE.MeshStandardMaterial({ color: textures.wood ? "#ffffff" : "#7a4a26", roughness: 0.7, ...(textures.wood ?? {}) }));
  const floor = mesh(geo(new THREE.CircleGeometry(9, cut.floorAround)), wood);
  floor.rotation.x = -Math.PI / 2;
  scene.add(floor);
  const stage = mesh(geo(new THREE.CylinderGeometry(3.2, 3.3, 0.16, AROUND)), mat(new THREE.MeshStandardMaterial({ color: "#1a2029", roughness: 0.8 })));
  stage.position.y = 0.08;
  scene.add(stage);
  const edge = mesh(geo(new THREE.TorusGeometry(3.22, 0.018, THIN_TUBE_SIDES, cut.floorAround)), mat(new THREE.MeshBasicMaterial({ color: "#3fd0c8" })), false);
  edge.rotation.x = Math.PI / 2;
  edge.position.y = 0.165;
  scene.add(edge);

  // the drum
  const drum = addMoving(scene, new THREE.Group());
  const shellMaterial = mat(new THREE.MeshStandardMaterial({ color: textures.wood ? "#ffffff" : "#8a5630", roughness: 0.55, side: THREE.DoubleSide, ...(textures.wood ?? {}) }));
  const shell = mesh(geo(new THREE.LatheGeometry(shellProfile(cut.profileSteps), AROUND)), shellMaterial);
  drum.add(shell);
  const leather = mat(new THREE.MeshStandardMaterial({ color: textures.leather ? "#ffffff" : "#efe3cc", roughness: 0.75, ...(textures.leather ?? {}) }));
  const head = addMoving(drum, mesh(geo(new THREE.CircleGeometry(HEAD_RADIUS, AROUND)), leather));
  head.rotation.x = -Math.PI / 2;
  head.position.y = HEAD_HEIGHT;
  const centreRing = mesh(geo(new THREE.RingGeometry(0.34, 0.37, Math.min(32, AROUND))), mat(new THREE.MeshBasicMaterial({ color: "#b8a27e", transparent: true, opacity: 0.35 })), false);
  centreRing.rotation.x = -Math.PI / 2;
  centreRing.position.y = HEAD_HEIGHT + 0.002;
  drum.add(centreRing);
  const brass = mat(new THREE.MeshStandardMaterial({ color: "#c9a24a", metalness: 0.85, roughness: 0.3 }));
  const hoopShapes = [new THREE.TorusGeometry(1.29, 0.045, cut.tubeSides, AROUND), new THREE.TorusGeometry(1.33, 0.045, cut.tubeSides, AROUND)];
  const hoops = mesh(
    merged([
      [hoopShapes[0]!, placed([0, 0.66, 0], [Math.PI / 2, 0, 0])],
      [hoopShapes[1]!, placed([0, 1.7, 0], [Math.PI / 2, 0, 0])],
    ]),
    brass,
  );
  drum.add(hoops);
  for (const g of hoopShapes) g.dispose();
  // An instanced mesh gets a material of its own: one material drawn both with and without
  // instancing switches its program twice on every frame.
  const studs = new THREE.InstancedMesh(geo(new THREE.SphereGeometry(0.035, ...cut.stud)), mat(brass.clone()), 80);
  const placer = new THREE.Object3D();
  for (let row = 0; row < 2; row += 1) {
    for (let k = 0; k < 40; k += 1) {
      const a = (k / 40) * Math.PI * 2;
      const y = row === 0 ? 0.78 : 1.58;
      const r = row === 0 ? 1.34 : 1.39;
      placer.position.set(Math.cos(a) * r, y, Math.sin(a) * r);
      placer.updateMatrix();
      studs.setMatrixAt(row * 40 + k, placer.matrix);
    }
  }
  drum.add(studs);
  // The tension rods and the crossed legs are steel that never moves apart from the drum: one
  // geometry, one draw.
  const steel = mat(new THREE.MeshStandardMaterial({ color: "#9aa3ad", metalness: 0.9, roughness: 0.35 }));
  const rodShape = new THREE.CylinderGeometry(0.016, 0.016, 1.04, cut.rodSides);
  const legShape = new THREE.CylinderGeometry(0.04, 0.05, 1.0, cut.rodSides);
  const steelParts: [THREE.BufferGeometry, THREE.Matrix4][] = [];
  for (let k = 0; k < 20; k += 1) {
    const a = ((k + 0.5) / 20) * Math.PI * 2;
    steelParts.push([rodShape, placed([Math.cos(a) * 1.5, 1.18, Math.sin(a) * 1.5])]);
  }
  for (let k = 0; k < 4; k += 1) {
    const a = (k / 4) * Math.PI * 2 + Math.PI / 4;
    steelParts.push([legShape, placed([Math.cos(a) * 0.9, 0.5, Math.sin(a) * 0.9], [Math.sin(a) * 0.5, 0, -Math.cos(a) * 0.5])]);
  }
  const steelMesh = mesh(merged(steelParts), steel);
  drum.add(steelMesh);
  rodShape.dispose();
  legShape.dispose();

  // Columns behind, each with a light strip: one instanced draw of a column and its strip. The
  // strip's vertices carry a glow of 1, which turns the dark lit surface into the emissive one.
  const columnShape = new THREE.BoxGeometry(0.5, 7, 0.5);
  const stripShape = new THREE.BoxGeometry(0.06, 6.2, 0.02);
  const glowOf = (shape: THREE.BufferGeometry, glow: number) =>
    shape.setAttribute("glow", new THREE.Float32BufferAttribute(new Array<number>(shape.getAttribute("position").count).fill(glow), 1));
  glowOf(columnShape, 0);
  glowOf(stripShape, 1);
  const columnAndStrip = merged([
    [columnShape, placed([0, 0, 0])],
    [stripShape, placed([0, 0, 0.26])],
  ]);
  columnShape.dispose();
  stripShape.dispose();
  const strips = mat(new THREE.MeshStandardMaterial({ color: "#141b24", roughness: 0.9, emissive: SECTION_COLOURS[0], emissiveIntensity: 1 }));
  strips.onBeforeCompile = (shader) => {
    shader.vertexShader = `attribute float glow;\nvarying float vGlow;\n${shader.vertexShader.replace("#include <begin_vertex>", "#include <begin_vertex>\n\tvGlow = glow;")}`;
    shader.fragmentShader = `varying float vGlow;\n${shader.fragmentShader
      .replace("#include <color_fragment>", "#include <color_fragment>\n\tdiffuseColor.rgb *= 1.0 - vGlow;")
      .replace("#include <emissivemap_fragment>", "#include <emissivemap_fragment>\n\ttotalEmissiveRadiance *= vGlow;")}`;
  };
  strips.customProgramCacheKey = () => "drum-columns";
  const columns = new THREE.InstancedMesh(columnAndStrip, strips, 19);
  for (let k = 0; k < 19; k += 1) {
    const a = Math.PI * (0.08 + (0.84 * k) / 18);
    const x = -Math.cos(a) * 13;
    const z = -Math.sin(a) * 9 - 4;
    placer.position.set(x, 3.5, z);
    placer.lookAt(0, 3.5, 2);
    placer.updateMatrix();
    columns.setMatrixAt(k, placer.matrix);
  }
  scene.add(columns);

  // The two sticks are one instanced draw of one stick; `sticks` holds where each one is.
  const stickWood = mat(new THREE.MeshStandardMaterial({ color: "#e4c48e", roughness: 0.5 }));
  const shaftShape = new THREE.CylinderGeometry(0.03, 0.045, 1.7, cut.rodSides + 4);
  const tipShape = new THREE.SphereGeometry(0.06, ...cut.tip);
  // the tip sits at the stick's origin; the shaft leans back toward the player
  const stickShape = merged([
    [shaftShape, placed([0, 0.85 * Math.cos(0.9), 0.85 * Math.sin(0.9)], [0.9, 0, 0])],
    [tipShape, placed([0, 0, 0])],
  ]);
  shaftShape.dispose();
  tipShape.dispose();
  const stickMesh = new THREE.InstancedMesh(stickShape, stickWood, 2);
  stickMesh.castShadow = true;
  stickMesh.receiveShadow = true;
  scene.add(stickMesh);
  const stickAt = (side: number) => {
    const place = new THREE.Object3D();
    place.position.set(side * 0.65, HEAD_HEIGHT + 0.3, 0.2);
    return place;
  };
  const sticks = { left: stickAt(-1), right: stickAt(1) };

  // Rings of one draw each kind, every ring with an opacity of its own: an attribute of its
  // instance that the material's shader multiplies in.
  const ringsOf = (shape: THREE.BufferGeometry, material: THREE.MeshBasicMaterial, opacities: number[], name: string) => {
    const opacity = new THREE.InstancedBufferAttribute(Float32Array.from(opacities), 1);
    shape.setAttribute("ringOpacity", opacity);
    material.onBeforeCompile = (shader) => {
      shader.vertexShader = `attribute float ringOpacity;\nvarying float vRingOpacity;\n${shader.vertexShader.replace("#include <begin_vertex>", "#include <begin_vertex>\n\tvRingOpacity = ringOpacity;")}`;
      shader.fragmentShader = `varying float vRingOpacity;\n${shader.fragmentShader.replace("#include <color_fragment>", "#include <color_fragment>\n\tdiffuseColor.a *= vRingOpacity;")}`;
    };
    material.customProgramCacheKey = () => name;
    const rings = new THREE.InstancedMesh(shape, material, opacities.length);
    return { rings, opacity };
  };
  // strike rings spreading on the head
  const strike = ringsOf(
    geo(new THREE.RingGeometry(0.5, 0.56, AROUND)),
    mat(new THREE.MeshBasicMaterial({ color: RING_HIT, transparent: true, depthWrite: false })),
    Array.from({ length: STRIKE_RINGS }, () => 0),
    "drum-strike-rings",
  );
  const strikeRings = strike.rings;
  strikeRings.rotation.x = -Math.PI / 2;
  strikeRings.position.y = HEAD_HEIGHT + 0.01;
  strikeRings.visible = false;
  drum.add(strikeRings);
  // the five incoming beat rings
  const incoming = ringsOf(
    geo(new THREE.TorusGeometry(1.0, 0.03, THIN_TUBE_SIDES, THIN_RING_AROUND)),
    mat(new THREE.MeshBasicMaterial({ color: "#ffe2a8", transparent: true, depthWrite: false, blending: THREE.AdditiveBlending })),
    Array.from({ length: INCOMING_RINGS }, (_, k) => 0.85 - 0.14 * k),
    "drum-incoming-rings",
  ).rings;
  scene.add(incoming);
  const target = addMoving(scene, mesh(geo(new THREE.TorusGeometry(1.0, 0.025, THIN_TUBE_SIDES, THIN_RING_AROUND)), mat(new THREE.MeshBasicMaterial({ color: "#7fe3da", transparent: true, opacity: 0.7 })), false));
  target.rotation.x = -Math.PI / 2;
  target.position.y = HEAD_HEIGHT + 0.015;

  // lights
  scene.add(new THREE.HemisphereLight("#9fb8d0", "#1a120c", 0.7));
  const key = new THREE.DirectionalLight("#ffffff", 1.6);
  key.position.set(3, 8, 5);
  key.castShadow = true;
  key.shadow.mapSize.set(1024, 1024);
  scene.add(key);
  const warm = new THREE.PointLight("#ffb86b", 12, 14, 2);
  warm.position.set(0, 4, 2.5);
  scene.add(warm);

  // The solid parts are drawn in groups of one shader program each (the renderer orders them by
  // this before their materials): every change of program uploads the camera and the lights
  // anew. The see-through parts keep their back-to-front order.
  const programGroups: THREE.Object3D[][] = [[floor, head], [shell], [stage, hoops, steelMesh], [studs, stickMesh], [columns], [edge]];
  programGroups.forEach((group, order) => group.forEach((object) => (object.renderOrder = order)));

  // All of the stage is in view (the columns are one instanced draw), so nothing is culled.
  scene.traverse((object) => {
    object.frustumCulled = false;
    if (moving.has(object)) return;
    object.updateMatrix();
    object.matrixAutoUpdate = false;
  });
  scene.matrixWorldAutoUpdate = false;
  scene.updateMatrixWorld(true);
  // The moving parts that no other moving part carries: updating their world matrices updates
  // those of everything under them.
  const movingRoots = [...moving].filter((part) => ![...moving].some((other) => other !== part && isUnder(part, other)));

  const stripColour = new THREE.Color();
  const ringPlace = new THREE.Object3D();
  ringPlace.rotation.x = -Math.PI / 2;
  const ringSize = new THREE.Matrix4();
  const update = (frame: DrumFrame) => {
    const since = frame.strike > 0 ? frame.time - frame.strikeAt : Infinity;
    const d = strikeDecay(since);
    const striking = frame.strike > 0 ? strikeSide(frame.strike) : null;
    sticks.left.position.y = HEAD_HEIGHT + stickHeight(frame.phase, striking === "left", since);
    sticks.right.position.y = HEAD_HEIGHT + stickHeight(frame.phase, striking === "right", since);
    [sticks.left, sticks.right].forEach((stick, k) => {
      stick.updateMatrix();
      stickMesh.setMatrixAt(k, stick.matrix);
    });
    stickMesh.instanceMatrix.needsUpdate = true;
    drum.rotation.z = Math.sin(frame.time / 60) * 0.012 * d;
    head.scale.setScalar(1 + 0.012 * d);
    strikeRings.visible = false;
    for (let k = 0; k < STRIKE_RINGS; k += 1) {
      const t = since - 52 * k;
      // a ring that shows nothing is drawn at no size; with none showing, none is drawn at all
      const shown = t >= 0 && t <= 480;
      const g = shown ? t / 480 : 0;
      const size = shown ? 1 + 3.6 * g : 0;
      strikeRings.visible ||= shown;
      strikeRings.setMatrixAt(k, ringSize.makeScale(size, size, size));
      strike.opacity.setX(k, shown ? 0.62 * (1 - g) : 0);
    }
    strikeRings.visible ||= frame.allParts === true;
    if (strikeRings.visible) {
      (strikeRings.material as THREE.MeshBasicMaterial).color.copy(frame.missed ? RING_MISS : RING_HIT);
      strikeRings.instanceMatrix.needsUpdate = true;
      strike.opacity.needsUpdate = true;
    }
    for (let k = 0; k < INCOMING_RINGS; k += 1) {
      const at = incomingRing(k, frame.phase);
      // a ring that has passed the head is drawn at no size, which draws nothing
      const size = at.visible ? 1 + 0.12 * Math.max(0, 1 - at.back) : 0;
      ringPlace.position.set(0, HEAD_HEIGHT + 0.02 + at.up, -at.back);
      ringPlace.scale.setScalar(size);
      ringPlace.updateMatrix();
      incoming.setMatrixAt(k, ringPlace.matrix);
    }
    incoming.instanceMatrix.needsUpdate = true;
    target.scale.setScalar(0.9 + 0.1 * Math.cos(2 * Math.PI * frame.phase));
    stripColour.set(SECTION_COLOURS[sectionIndex(frame.beat)]!);
    strips.emissive.copy(stripColour);
    strips.emissiveIntensity = 0.8 + 0.15 * Math.sin(frame.time / 900) + Math.min(frame.combo, 16) * 0.018;
    warm.intensity = 12 + Math.min(frame.combo, 20) * 0.32 + 4 * d;
    for (const part of movingRoots) part.updateMatrixWorld();
  };

  return {
    scene,
    camera,
    update,
    resize: (width, height) => {
      camera.aspect = width / Math.max(1, height);
      camera.updateProjectionMatrix();
    },
    dispose: () => {
      for (const g of geometries) g.dispose();
      for (const m of materials) m.dispose();
      studs.dispose();
      columns.dispose();
      incoming.dispose();
      strikeRings.dispose();
      stickMesh.dispose();
      releaseLights(scene);
      scene.clear();
    },
    parts: { sticks, strikeRings, incoming, target, studs, strips, warm, drum },
  };
}

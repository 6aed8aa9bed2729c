// Plain coloured balls with a contact shadow: what the stage shows when it is given no ball
// model source (and what tests use).
import { CircleGeometry, Group, Mesh, MeshBasicMaterial, MeshStandardMaterial, SphereGeometry } from "three";
import type { Sport, SportsBallSource } from "./types";

let sphere: SphereGeometry | null = null;
const discs = new Map<number, CircleGeometry>();
const looks: Partial<Record<Sport, MeshStandardMaterial>> = {};

export const placeholderBalls: SportsBallSource = {
  createSportsBall(kind, radius) {
    sphere ??= new SphereGeometry(1, 32, 24);
    const material = (looks[kind] ??= new MeshStandardMaterial({
      color: kind === "basketball" ? 0xb94a18 : 0xf4f5f1,
      roughness: kind === "basketball" ? 0.72 : 0.58,
      metalness: 0,
    }));
    const group = new Group();
    const holder = new Group();
    const mesh = new Mesh(sphere, material);
    mesh.scale.setScalar(radius);
    mesh.castShadow = true;
    holder.add(mesh);
    const shadow = new Mesh(
      discs.get(radius) ?? discs.set(radius, new CircleGeometry(0.86 * radius, 48)).get(radius),
      new MeshBasicMaterial({ color: 0x000000, transparent: true, opacity: 0.22, depthWrite: false }),
    );
    shadow.rotation.x = -Math.PI / 2;
    shadow.position.y = -0.98 * radius;
    shadow.scale.set(1, 0.38, 1);
    group.add(holder, shadow);
    group.userData.ballMesh = holder;
    group.userData.shadowMesh = shadow;
    holder.userData.modelLoaded = false;
    return group;
  },
  whenBallModelReady: () => Promise.resolve(),
  preloadBallModels: () => undefined,
};

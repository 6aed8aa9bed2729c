// Checks for the 3-D stages' tests: run without a renderer, so nothing here draws.
import * as THREE from "three";

const composed = new THREE.Matrix4();

/**
 * The objects under `root` whose matrix does not follow their position, turn and scale: a
 * part whose matrix was fixed at building but that a frame still moves would be drawn where
 * it was built.
 */
export function staleMatrices(root: THREE.Object3D): string[] {
  root.updateMatrixWorld();
  const stale: string[] = [];
  root.traverse((object) => {
    composed.compose(object.position, object.quaternion, object.scale);
    const a = composed.elements;
    const b = object.matrix.elements;
    if (a.some((v, i) => Math.abs(v - b[i]!) > 1e-9)) stale.push(`${object.type} ${object.name || object.id}`);
  });
  return stale;
}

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

const expected = new THREE.Matrix4();

/**
 * The objects under `root` whose world matrix is not where their parent's and their own
 * position, turn and scale put them, as the scene stands now (nothing is updated first): a
 * scene whose frames update the world matrices of what they move, and not the renderer,
 * would draw a part it forgot where the part was.
 */
export function unplacedWorldMatrices(root: THREE.Object3D): string[] {
  const unplaced: string[] = [];
  root.traverse((object) => {
    expected.compose(object.position, object.quaternion, object.scale);
    if (object !== root && object.parent) expected.premultiply(object.parent.matrixWorld);
    const a = expected.elements;
    const b = object.matrixWorld.elements;
    if (a.some((v, i) => Math.abs(v - b[i]!) > 1e-9)) unplaced.push(`${object.type} ${object.name || object.id}`);
  });
  return unplaced;
}

// Geometry building blocks of the scenery.
import {
  BoxGeometry,
  CylinderGeometry,
  ExtrudeGeometry,
  Mesh,
  Quaternion,
  Shape,
  BufferGeometry,
  Float32BufferAttribute,
  Vector3,
  type Material,
} from "three";
import { GOAL } from "../physics/geometry";

type P = [number, number, number];
const UP = new Vector3(0, 1, 0);

function placeBetween(mesh: Mesh, a: P, b: P): Mesh {
  const from = new Vector3(...a);
  const to = new Vector3(...b);
  const dir = to.clone().sub(from);
  mesh.position.copy(from).add(to).multiplyScalar(0.5);
  mesh.quaternion.copy(new Quaternion().setFromUnitVectors(UP, dir.normalize()));
  return mesh;
}

/** A round bar with 24 sides from a to b. */
export function tubeBetween(a: P, b: P, material: Material, radius: number = GOAL.postRadius): Mesh {
  const length = new Vector3(...a).distanceTo(new Vector3(...b));
  return placeBetween(new Mesh(new CylinderGeometry(radius, radius, length, 24), material), a, b);
}

/** A box of `width` x `depth` section from a to b. */
export function beamBetween(a: P, b: P, width: number, depth: number, material: Material): Mesh {
  const length = new Vector3(...a).distanceTo(new Vector3(...b));
  return placeBetween(new Mesh(new BoxGeometry(width, length, depth), material), a, b);
}

/** An extruded rounded rectangle, centred. */
export function roundedSlab(width: number, height: number, depth: number, radius: number, material: Material): Mesh {
  const w = width / 2;
  const h = height / 2;
  const r = Math.min(radius, w, h);
  const shape = new Shape();
  shape.moveTo(-w + r, -h);
  shape.lineTo(w - r, -h);
  shape.quadraticCurveTo(w, -h, w, -h + r);
  shape.lineTo(w, h - r);
  shape.quadraticCurveTo(w, h, w - r, h);
  shape.lineTo(-w + r, h);
  shape.quadraticCurveTo(-w, h, -w, h - r);
  shape.lineTo(-w, -h + r);
  shape.quadraticCurveTo(-w, -h, -w + r, -h);
  const bevel = 0.025;
  const geometry = new ExtrudeGeometry(shape, {
    depth: Math.max(0.001, depth - 2 * bevel),
    bevelEnabled: true,
    bevelThickness: bevel,
    bevelSize: bevel,
    bevelSegments: 3,
    curveSegments: 6,
  });
  geometry.center();
  return new Mesh(geometry, material);
}

/** A prism whose front and back faces are trapezoids (bottom wider than top), centred. */
export function taperedBlock(bottom: number, top: number, height: number, depth: number, material: Material): Mesh {
  const b = bottom / 2;
  const t = top / 2;
  const h = height / 2;
  const d = depth / 2;
  const corners: P[] = [
    [-b, -h, d], [b, -h, d], [t, h, d], [-t, h, d],
    [-b, -h, -d], [b, -h, -d], [t, h, -d], [-t, h, -d],
  ];
  const faces = [
    [0, 1, 2, 3], [5, 4, 7, 6], [4, 0, 3, 7], [1, 5, 6, 2], [3, 2, 6, 7], [4, 5, 1, 0],
  ];
  const positions: number[] = [];
  for (const [q0, q1, q2, q3] of faces as [number, number, number, number][]) {
    for (const i of [q0, q1, q2, q0, q2, q3]) positions.push(...(corners[i] as P));
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new Float32BufferAttribute(positions, 3));
  geometry.computeVertexNormals();
  return new Mesh(geometry, material);
}

// The lights of each sport; only the key light casts shadows.
import { DirectionalLight, HemisphereLight, Object3D, PointLight, SpotLight, type Scene } from "three";
import type { Sport } from "./types";

function keyLight(colour: number, intensity: number, at: [number, number, number], box: { x: number; y: number }) {
  const light = new DirectionalLight(colour, intensity);
  light.position.set(...at);
  light.castShadow = true;
  light.shadow.mapSize.set(2048, 2048);
  const cam = light.shadow.camera;
  cam.left = -box.x;
  cam.right = box.x;
  cam.top = box.y;
  cam.bottom = -box.y;
  cam.near = 0.5;
  cam.far = 40;
  light.shadow.bias = -0.00035;
  light.shadow.normalBias = 0.025;
  return light;
}

export function addLights(scene: Scene, sport: Sport): void {
  if (sport === "soccer") {
    scene.add(new HemisphereLight(0xe6f0ff, 0x1d3322, 1.3));
    const key = keyLight(0xf6f8ff, 2.8, [-5.5, 11, 4.5], { x: 14, y: 14 });
    key.target.position.set(0, 0, -3);
    scene.add(key, key.target);
    const fill = new DirectionalLight(0x8eb8e6, 0.55);
    fill.position.set(5.5, 4.2, -1.6);
    scene.add(fill);
    const spots: [[number, number, number], [number, number, number], number][] = [
      [[-9, 16, 7], [-0.8, 0, -5.4], 1.6],
      [[9, 16, 7], [0.8, 0, -5.4], 1.6],
      [[0, 16, 14], [0, 0, 1], 1.1],
    ];
    for (const [at, to, intensity] of spots) {
      const spot = new SpotLight(0xe8f1ff, intensity, 0, 0.36, 0.95, 0);
      spot.position.set(...at);
      spot.target = new Object3D();
      spot.target.position.set(...to);
      scene.add(spot, spot.target);
    }
    return;
  }
  scene.add(new HemisphereLight(0xffead8, 0x5b2c1b, 1.42));
  scene.add(keyLight(0xffe1bd, 1.82, [-4.6, 8.4, 3.7], { x: 12, y: 16 }));
  const rim = new DirectionalLight(0xb8d3ed, 0.92);
  rim.position.set(4.8, 4.4, -1.2);
  const front = new DirectionalLight(0xffd8b5, 0.58);
  front.position.set(0, 3.4, 6.2);
  const point = new PointLight(0xffc48a, 1.05, 8);
  point.position.set(0, 5.3, -5.7);
  scene.add(rim, front, point);
}

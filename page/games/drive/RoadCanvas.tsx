// The road canvas: one long-lived drawing loop that reads the latest scene from a getter,
// sized to its box (device-pixel ratio capped at 2).
import { memo, useEffect, useRef } from "react";
import { drivePictures, pictureReady } from "./art";
import { ROAD_CANVAS, drawRoadScene, type RoadSceneInput } from "./roadScene";

export interface RoadCanvasProps {
  /** Read on every frame. */
  scene: () => RoadSceneInput;
  label: string;
  className?: string;
}

export const RoadCanvas = memo(function RoadCanvas({ scene, label, className }: RoadCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const read = useRef(scene);
  read.current = scene;

  useEffect(() => {
    const element = canvas.current;
    const g = element?.getContext?.("2d", ROAD_CANVAS) ?? null;
    if (!element || !g) return undefined;
    const pictures = drivePictures();
    let size = { width: 0, height: 0, scale: 1 };
    // Whether the canvas holds a whole drawing of the current size (resizing clears it).
    let drawn = false;
    const measure = () => {
      const box = element.getBoundingClientRect();
      const scale = Math.min(2, window.devicePixelRatio || 1);
      const width = Math.max(1, box.width);
      const height = Math.max(1, box.height);
      if (width === size.width && height === size.height && scale === size.scale) return;
      size = { width, height, scale };
      drawn = false;
      element.width = Math.round(width * scale);
      element.height = Math.round(height * scale);
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    measure();
    let frame = 0;
    let still = "";
    const draw = () => {
      frame = requestAnimationFrame(draw);
      const scene = read.current();
      if (!scene.active) {
        // A still scene (the preview) is drawn again only when it or the canvas changes.
        const loaded = pictures ? [pictures.car, pictures.blueCar, pictures.coin, pictures.barrier].map(pictureReady).join() : "";
        const key = `${JSON.stringify(scene.config)}|${size.width}x${size.height}x${size.scale}|${loaded}`;
        if (key === still) return;
        still = key;
      } else still = "";
      g.setTransform(size.scale, 0, 0, size.scale, 0, 0);
      // A running road draws again only the strip in which things move.
      drawRoadScene(g, size.width, size.height, size.scale, { ...scene, pictures }, !(drawn && scene.active));
      drawn = true;
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  }, []);

  return <canvas ref={canvas} className={className ?? "vx-drive-road"} role="img" aria-label={label} />;
});

// A fur monster in one palette colour: its recoloured picture once prepared, until then a
// disc in the colour.
import { useEffect, useRef } from "react";
import { colorById } from "../../games/color/config";
import { MONSTER_SIZE, prepareFurMonsters, preparedMonster } from "./furMonsters";
import { MONSTER_NAME } from "./texts";
import "./widgets.css";

export function FurMonster({ colorId }: { colorId: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const colour = colorById(colorId);

  useEffect(() => {
    const context = canvas.current?.getContext("2d");
    if (!context) return undefined;
    const draw = () => {
      const picture = preparedMonster(colorId);
      context.clearRect(0, 0, MONSTER_SIZE, MONSTER_SIZE);
      if (picture) {
        context.putImageData(picture, 0, 0);
        return true;
      }
      context.beginPath();
      context.arc(MONSTER_SIZE / 2, MONSTER_SIZE / 2, (MONSTER_SIZE / 2) * 0.48, 0, Math.PI * 2);
      context.fillStyle = colour?.hex ?? "#999999";
      context.fill();
      return false;
    };
    if (draw()) return undefined;
    let live = true;
    prepareFurMonsters()
      .then(() => {
        if (live) draw();
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [colorId, colour]);

  return (
    <canvas
      ref={canvas}
      className="vx-fur-monster"
      width={MONSTER_SIZE}
      height={MONSTER_SIZE}
      role="img"
      aria-label={MONSTER_NAME(colour?.label ?? colorId)}
    />
  );
}

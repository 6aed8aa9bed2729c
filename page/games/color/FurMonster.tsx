// A fur monster in one palette colour: its recoloured picture once prepared, until then a
// disc in the colour.
import { useEffect, useState, type CSSProperties } from "react";
import { colorById } from "./config";
import { prepareFurMonsters, preparedMonsterUrl } from "./furMonsters";
import { MONSTER_NAME } from "../../play/texts";
import "../../play/widgets.css";

export function FurMonster({ colorId }: { colorId: string }) {
  const colour = colorById(colorId);
  const label = MONSTER_NAME(colour?.label ?? colorId);
  const [ready, setReady] = useState(() => preparedMonsterUrl(colorId) !== undefined);

  useEffect(() => {
    if (ready) return undefined;
    let live = true;
    prepareFurMonsters()
      .then(() => {
        if (live) setReady(true);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [ready]);

  const url = ready ? preparedMonsterUrl(colorId) : undefined;
  // Decoded in advance: shown in the very frame its cue starts, never a blank frame first.
  if (url) return <img className="vx-fur-monster" src={url} alt={label} decoding="sync" draggable={false} />;
  return (
    <span
      className="vx-fur-monster vx-fur-monster--pending"
      role="img"
      aria-label={label}
      style={{ "--vx-fur-colour": colour?.hex ?? "#999999" } as CSSProperties}
    />
  );
}

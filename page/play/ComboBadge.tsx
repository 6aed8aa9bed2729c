// The combo count in the colour of its tier, with the milestone banner.
import { ComboMilestone } from "../rhythm/ComboMilestone";
import { comboTier } from "../rhythm/judging";
import { COMBO } from "./texts";
import "./widgets.css";

export const STRONG_COMBO = 50;

export function ComboBadge({ combo }: { combo: number }) {
  const strong = combo >= STRONG_COMBO ? " vx-combo--strong" : "";
  return (
    <>
      <div className={`vx-combo vx-combo--${comboTier(combo)}${strong}`}>
        <span className="vx-combo__label">{COMBO}</span>
        <span className="vx-combo__count">{combo}</span>
      </div>
      <ComboMilestone combo={combo} />
    </>
  );
}

// The combo milestone banner: a big number and its praise when the combo climbs to 10, 20,
// 30, 50 or 100, with the fanfare; gone after 1.3 s or replaced by the next milestone.
import { useEffect, useRef, useState } from "react";
import { reachedMilestone } from "./judging";
import { playComboFanfare } from "./sounds";
import { COMBO_BANNER_PREFIX, COMBO_MILESTONE_TEXTS } from "./texts";
import "./rhythm.css";

export const MILESTONE_BANNER_MS = 1300;

export function ComboMilestone({ combo }: { combo: number }) {
  const last = useRef(combo);
  const [shown, setShown] = useState<{ value: number; serial: number } | null>(null);

  useEffect(() => {
    const reached = reachedMilestone(last.current, combo);
    last.current = combo;
    if (reached === null) return;
    setShown((previous) => ({ value: reached, serial: (previous?.serial ?? 0) + 1 }));
    playComboFanfare(reached);
  }, [combo]);

  useEffect(() => {
    if (!shown) return undefined;
    const timer = setTimeout(() => setShown(null), MILESTONE_BANNER_MS);
    return () => clearTimeout(timer);
  }, [shown]);

  return (
    <div className="rcm-region" role="status" aria-live="polite">
      {shown && (
        <div key={shown.serial} className={`rcm rcm-${shown.value}`}>
          <div className="rcm-number">{shown.value}</div>
          <div className="rcm-text">{COMBO_BANNER_PREFIX + (COMBO_MILESTONE_TEXTS[shown.value] ?? "")}</div>
        </div>
      )}
    </div>
  );
}

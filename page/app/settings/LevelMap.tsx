// The level map: ten levels with their best stars, locked above the highest open one.
import { DIFFICULTY_NAMES, LEVEL_INFO, LEVEL_NAME, LOCK_SIGN, LOCKED_SUFFIX, MODE_LEVELS, STAR_TOTAL, STARS_SUFFIX } from "./texts";
import { MAX_STARS, rhythmLevels } from "./levels";

export interface LevelMapProps {
  /** Best stars per level; index 0 is level 1. */
  stars: readonly number[];
  unlocked: number;
  selected: number;
  onSelect: (level: number) => void;
}

export function LevelMap({ stars, unlocked, selected, onSelect }: LevelMapProps) {
  const total = stars.reduce((sum, s) => sum + s, 0);
  const row = rhythmLevels[Math.min(selected, unlocked) - 1] ?? rhythmLevels[0]!;
  return (
    <div className="vx-level-map">
      <div className="vx-level-map__head">
        <h3>{MODE_LEVELS}</h3>
        <span className="vx-level-map__total">{STAR_TOTAL(total, MAX_STARS)}</span>
      </div>
      <div className="vx-level-map__grid">
        {rhythmLevels.map(({ level }) => {
          const locked = level > unlocked;
          const earned = stars[level - 1] ?? 0;
          const classes = ["vx-level"];
          if (locked) classes.push("vx-level--locked");
          if (earned === 3) classes.push("vx-level--full");
          if (level === selected) classes.push("vx-level--selected");
          return (
            <button
              key={level}
              type="button"
              className={classes.join(" ")}
              disabled={locked}
              aria-pressed={level === selected}
              aria-label={LEVEL_NAME(level) + (locked ? LOCKED_SUFFIX : STARS_SUFFIX(earned))}
              onClick={() => onSelect(level)}
            >
              {locked ? (
                <span className="vx-level__lock" aria-hidden="true">
                  {LOCK_SIGN}
                </span>
              ) : (
                <>
                  <span className="vx-level__number">{level}</span>
                  <span className="vx-level__stars" aria-hidden="true">
                    {[1, 2, 3].map((k) => (
                      <span key={k} className={k <= earned ? "vx-star vx-star--lit" : "vx-star"}>
                        ★
                      </span>
                    ))}
                  </span>
                </>
              )}
            </button>
          );
        })}
      </div>
      <p className="vx-level-map__info">
        {LEVEL_INFO(row.level, row.bpm, DIFFICULTY_NAMES[row.difficulty] ?? "", row.seconds)}
      </p>
    </div>
  );
}

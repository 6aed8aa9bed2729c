// The unified score card: grade, total and the three axes.
import type { AxisId, UnifiedScore } from "./figures";
import { RESULT_TEXTS as T } from "./texts";

export interface ScoreCardProps {
  score: UnifiedScore;
  title: string;
  subtitle: string;
  compact?: boolean;
}

const AXES: AxisId[] = ["precision", "speed", "stability"];

export function ScoreCard({ score, title, subtitle, compact }: ScoreCardProps) {
  return (
    <div className={`rs-score${compact ? " rs-score-compact" : ""}`}>
      <div className="rs-score-head">
        <div className={`rs-grade rs-grade-${score.grade.toLowerCase()}`}>
          <span className="rs-grade-letter">{score.grade}</span>
          <span className="rs-grade-label">{score.gradeLabel}</span>
        </div>
        <div className="rs-score-title">
          <strong>{title}</strong>
          <span>{subtitle}</span>
        </div>
        <div className="rs-score-total">
          <strong>{score.total === undefined ? T.dash : Math.round(score.total)}</strong>
          <span>{T.score.total}</span>
        </div>
      </div>
      <ul className="rs-axes">
        {AXES.map((id) => {
          const value = score.axes[id];
          const { label, hint } = T.score[id];
          return (
            <li key={id} className={`rs-axis rs-axis-${id}`}>
              <span className="rs-axis-dot" aria-hidden="true" />
              <span className="rs-axis-label">{label}</span>
              <span className="rs-axis-value">{value === undefined ? T.dash : Math.round(value)}</span>
              <span
                className="rs-axis-bar"
                role="meter"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={value === undefined ? 0 : Math.round(value)}
                aria-label={value === undefined ? `${label} ${T.score.noData}` : `${label} ${Math.round(value)} ${T.score.points}`}
              >
                <span style={{ width: `${value ?? 0}%` }} />
              </span>
              <span className="rs-axis-hint">{value === undefined ? T.score.noAxis : hint}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

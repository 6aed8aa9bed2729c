// The trend chart over the primary values of one game (also used by the records screen).
import { useId } from "react";
import { CHART, pointLabel, trendGeometry } from "./trend";
import { RESULT_TEXTS as T } from "./texts";

export interface TrendChartProps {
  points: readonly { at: string; value: number }[];
  unit: string;
  higherBetter: boolean;
  /** Labels under the points (else dates, "今天 H:MM" and "本次"). */
  labels?: readonly string[];
  emptyText?: string;
  now?: Date;
}

const valueWithUnit = (value: number, unit: string) => (unit === "%" ? `${value}%` : `${value} ${unit}`);

export function TrendChart({ points, unit, higherBetter, labels, emptyText, now }: TrendChartProps) {
  const gradientId = useId();
  if (points.length < 2) {
    const only = points[0];
    return (
      <div className="rs-trend-empty">
        <strong className="rs-trend-single">{only ? valueWithUnit(only.value, unit) : T.dash}</strong>
        <p>{emptyText ?? T.chartEmpty}</p>
      </div>
    );
  }
  const values = points.map((p) => p.value);
  const g = trendGeometry(values, higherBetter);
  const n = values.length;
  const when = now ?? new Date();
  const last = n - 1;
  const labelOf = (i: number) => labels?.[i] ?? pointLabel(points[i]!.at, i === last, when, T.chartLast, T.chartToday);
  return (
    <svg
      className="rs-trend"
      viewBox={`0 0 ${CHART.width} ${CHART.height}`}
      role="img"
      aria-label={T.chartName}
      preserveAspectRatio="xMidYMid meet"
    >
      <defs>
        <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="#ffd66b" stopOpacity="0.28" />
          <stop offset="100%" stopColor="#ffd66b" stopOpacity="0" />
        </linearGradient>
      </defs>
      {g.grid.map((line) => (
        <g key={line.value}>
          <line x1={CHART.left} x2={CHART.left + CHART.span} y1={line.y} y2={line.y} className="rs-trend-grid" />
          <text x={4} y={line.y + 6} className="rs-trend-axis">
            {valueWithUnit(Math.round(line.value), unit)}
          </text>
        </g>
      ))}
      <path d={g.area} fill={`url(#${gradientId})`} />
      <path d={g.line} fill="none" stroke="#ffd66b" strokeWidth={4} strokeLinejoin="round" strokeLinecap="round" />
      {values.map((_, i) =>
        i === last ? null : i === g.best ? (
          <circle key={i} cx={g.xs[i]} cy={g.ys[i]} r={8} fill="#7ff0bd" className="rs-trend-best" />
        ) : (
          <circle key={i} cx={g.xs[i]} cy={g.ys[i]} r={6} fill="none" stroke="#ffd66b" strokeWidth={3} />
        ),
      )}
      <circle cx={g.xs[last]} cy={g.ys[last]} r={12} fill="#ffd66b" />
      <rect x={g.label.x} y={g.label.y} width={110} height={40} rx={12} fill="#eaf2ff" />
      <text x={g.label.x + 55} y={g.label.y + 27} textAnchor="middle" fill="#0c1a36" fontSize={20} fontWeight="bold">
        {valueWithUnit(values[last]!, unit)}
      </text>
      {g.axis.map((i) => (
        <text key={i} x={g.xs[i]} y={455} textAnchor="middle" className="rs-trend-axis">
          {labelOf(i)}
        </text>
      ))}
    </svg>
  );
}

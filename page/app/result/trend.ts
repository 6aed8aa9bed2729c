// Geometry of the trend chart (1000 × 470) and of the small sparklines.

export const CHART = { width: 1000, height: 470, left: 70, span: 900, base: 380, rise: 340, floor: 420 } as const;

export interface TrendGeometry {
  lo: number;
  hi: number;
  step: number;
  xs: number[];
  ys: number[];
  /** Grid lines from the top: value and y. */
  grid: { value: number; y: number }[];
  /** Index of the best point (first such); null when all values are equal. */
  best: number | null;
  /** Top-left corner of the 110 × 40 label of the last point. */
  label: { x: number; y: number };
  /** Indices that get an axis label: first, middle, last (no repeats). */
  axis: number[];
  line: string;
  area: string;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Needs at least two values. */
export function trendGeometry(values: readonly number[], higherBetter: boolean): TrendGeometry {
  const n = values.length;
  const min = Math.min(...values);
  const max = Math.max(...values);
  const pad = Math.max(2, (max - min) * 0.18);
  const lo = Math.max(0, Math.floor(min - pad));
  const step = Math.max(1, Math.ceil((max + pad - lo) / 3));
  const hi = lo + 3 * step;
  const xs = values.map((_, i) => CHART.left + (CHART.span * i) / (n - 1));
  const ys = values.map((v) => CHART.base - ((v - lo) / (hi - lo)) * CHART.rise);
  const grid = [0, 1, 2, 3].map((k) => {
    const value = hi - k * step;
    return { value, y: CHART.base - ((value - lo) / (hi - lo)) * CHART.rise };
  });
  let best: number | null = null;
  if (min !== max) {
    const target = higherBetter ? max : min;
    best = values.indexOf(target);
  }
  const lastX = xs[n - 1]!;
  const lastY = ys[n - 1]!;
  const axis = [...new Set([0, Math.floor((n - 1) / 2), n - 1])];
  const line = xs.map((x, i) => `${i === 0 ? "M" : "L"}${round2(x)} ${round2(ys[i]!)}`).join(" ");
  const area = `${line} L${round2(lastX)} ${CHART.floor} L${round2(xs[0]!)} ${CHART.floor} Z`;
  return {
    lo,
    hi,
    step,
    xs,
    ys,
    grid,
    best,
    label: { x: clamp(lastX - 55, 70, 890), y: Math.max(4, lastY - 62) },
    axis,
    line,
    area,
  };
}

const round2 = (v: number) => Math.round(v * 100) / 100;

export interface SparkFrame {
  /** x = i / (n − 1) × width + left */
  width: number;
  left: number;
  /** y = bottom − (v − min) / range × height */
  bottom: number;
  height: number;
}

export const SHARE_SPARK: SparkFrame = { width: 620, left: 10, bottom: 146, height: 132 };
export const LIST_SPARK: SparkFrame = { width: 116, left: 2, bottom: 32, height: 28 };

/** Points of a sparkline (range 1 when flat); empty with fewer than two values. */
export function sparkPoints(values: readonly number[], frame: SparkFrame): { x: number; y: number }[] {
  const n = values.length;
  if (n < 2) return [];
  const min = Math.min(...values);
  const range = Math.max(...values) - min || 1;
  return values.map((v, i) => ({
    x: round2((i / (n - 1)) * frame.width + frame.left),
    y: round2(frame.bottom - ((v - min) / range) * frame.height),
  }));
}

/** Axis label of a point: "本次" for the last, "今天 H:MM" for today, else "M/D". */
export function pointLabel(at: string, isLast: boolean, now: Date, lastText: string, todayText: string): string {
  if (isLast) return lastText;
  const d = new Date(at);
  const today =
    d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  if (today) return `${todayText}${d.getHours()}:${String(d.getMinutes()).padStart(2, "0")}`;
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

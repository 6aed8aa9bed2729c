// What the beat counter shows for beats done of a total (or of an unlimited run).

export type BeatCount =
  | { unlimited: true; done: number }
  | { unlimited: false; total: number; done: number; left: number; percent: number };

export function beatCount(done: number, total?: number | null): BeatCount {
  const whole = Number.isFinite(done) ? Math.max(0, Math.floor(done)) : 0;
  if (total === undefined || total === null || !Number.isFinite(total)) return { unlimited: true, done: whole };
  const t = Math.max(1, Math.round(total));
  const d = Math.min(t, whole);
  return { unlimited: false, total: t, done: d, left: t - d, percent: (d / t) * 100 };
}

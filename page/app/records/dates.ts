// Local calendar dates and Monday-based weeks, as the records, boards and result screens count them.

const DAY_MS = 86_400_000;

export function toDate(value: Date | string | number): Date {
  return value instanceof Date ? value : new Date(value);
}

/** Local midnight of the day that holds `value`. */
export function startOfLocalDay(value: Date | string | number): Date {
  const d = toDate(value);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

// Local-time conversions are slow in the page's engine; stored start times repeat on every display.
const dayNumbers = new Map<string, number>();
const DAY_NUMBER_CACHE_LIMIT = 100_000;

/**
 * A serial number of the local calendar date: consecutive dates differ by exactly 1,
 * whatever the clock changes of the time zone. NaN for an unreadable time.
 */
export function localDayNumber(value: Date | string | number): number {
  if (typeof value === "string") {
    const known = dayNumbers.get(value);
    if (known !== undefined) return known;
    if (dayNumbers.size >= DAY_NUMBER_CACHE_LIMIT) dayNumbers.clear();
    const n = dayNumberOf(new Date(value));
    dayNumbers.set(value, n);
    return n;
  }
  return dayNumberOf(toDate(value));
}

function dayNumberOf(d: Date): number {
  const t = d.getTime();
  if (Number.isNaN(t)) return Number.NaN;
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / DAY_MS);
}

/** The day number of the Monday of the week that holds day number `day`. */
export const weekDayNumber = (day: number): number => day - ((((day + 3) % 7) + 7) % 7);

/** "M/D" of a day number. */
export function monthDayOfDayNumber(day: number): string {
  const d = new Date(day * DAY_MS);
  return `${d.getUTCMonth() + 1}/${d.getUTCDate()}`;
}

/** Monday 00:00 local time of the week that holds `value`. */
export function startOfLocalWeek(value: Date | string | number): Date {
  const day = startOfLocalDay(value);
  const sinceMonday = (day.getDay() + 6) % 7;
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() - sinceMonday);
}

/** `days` calendar days after `value`'s local midnight (negative for before). */
export function addLocalDays(value: Date | string | number, days: number): Date {
  const day = startOfLocalDay(value);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + days);
}

/** The set of local day numbers on which the given times fall (unreadable times left out). */
export function dayNumbersOf(times: Iterable<string>): Set<number> {
  const days = new Set<number>();
  for (const time of times) {
    const n = localDayNumber(time);
    if (!Number.isNaN(n)) days.add(n);
  }
  return days;
}

/** Consecutive days ending on `lastDay` (0 when `lastDay` itself has none). */
export function runEndingOn(days: ReadonlySet<number>, lastDay: number): number {
  let count = 0;
  while (days.has(lastDay - count)) count += 1;
  return count;
}

/** Consecutive days ending today; 0 when there is none today. */
export function currentStreak(days: ReadonlySet<number>, now: Date): number {
  return runEndingOn(days, localDayNumber(now));
}

/** Consecutive days ending today, or ending yesterday when there is none today. */
export function liveStreak(days: ReadonlySet<number>, now: Date): number {
  const today = localDayNumber(now);
  return days.has(today) ? runEndingOn(days, today) : runEndingOn(days, today - 1);
}

/** The longest run of consecutive days ever. */
export function longestStreak(days: ReadonlySet<number>): number {
  let best = 0;
  for (const day of days) {
    if (days.has(day - 1)) continue;
    let length = 1;
    while (days.has(day + length)) length += 1;
    best = Math.max(best, length);
  }
  return best;
}

/** "M/D" of a local date. */
export function monthDay(value: Date | string | number): string {
  const d = toDate(value);
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

/** "M/D H:MM" of a local time. */
export function monthDayTime(value: Date | string | number): string {
  const d = toDate(value);
  return `${monthDay(d)} ${d.getHours()}:${String(d.getMinutes()).padStart(2, "0")}`;
}

/** The start time in ms, or NaN. */
export const timeOf = (value: string | undefined): number => (typeof value === "string" ? Date.parse(value) : Number.NaN);

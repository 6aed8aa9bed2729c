// The members screen's rules: the birth date check, the age shown, and the search.
import type { Participant } from "../../shell/trainingData";

export type BirthDateResult = { ok: true; value: string | null } | { ok: false };

/** Three fields to a stored birth date ("YYYY-MM-DD"), none when all are empty. */
export function parseBirthDate(year: string, month: string, day: string, now: Date = new Date()): BirthDateResult {
  const [y, m, d] = [year.trim(), month.trim(), day.trim()];
  if (!y && !m && !d) return { ok: true, value: null };
  if (!/^\d{4}$/.test(y) || !/^\d{1,2}$/.test(m) || !/^\d{1,2}$/.test(d)) return { ok: false };
  const [yn, mn, dn] = [Number(y), Number(m), Number(d)];
  const date = new Date(yn, mn - 1, dn);
  if (date.getFullYear() !== yn || date.getMonth() !== mn - 1 || date.getDate() !== dn) return { ok: false };
  if (yn < 1900 || date.getTime() > now.getTime()) return { ok: false };
  return { ok: true, value: `${y}-${String(mn).padStart(2, "0")}-${String(dn).padStart(2, "0")}` };
}

const YEAR_MS = 365.25 * 86_400_000;

/** Whole years from the date at 00:00 to `now`. */
export function ageOn(birthDate: string, now: Date = new Date()): number {
  const [y, m, d] = birthDate.split("-").map(Number);
  return Math.floor((now.getTime() - new Date(y!, m! - 1, d!).getTime()) / YEAR_MS);
}

/** Subjects whose name contains the trimmed query (any case), or whose birth date text does. */
export function filterSubjects<T extends Pick<Participant, "name" | "birthDate">>(subjects: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...subjects];
  return subjects.filter((s) => s.name.toLowerCase().includes(q) || (s.birthDate ?? "").toLowerCase().includes(q));
}

/** Keeps digits only, at most `limit`. */
export const digitsOnly = (text: string, limit: number) => text.replace(/\D+/g, "").slice(0, limit);

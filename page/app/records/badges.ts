// Badges of one subject, recomputed from its records at every display.
import type { SessionRecord } from "../../shell/records";
import { isAssessmentProtocol, isBeatGame } from "../../play/catalogue";
import { runStars, trialStats } from "../result/figures";
import { currentStreak, dayNumbersOf, longestStreak } from "./dates";
import { BADGES } from "./texts";

export type BadgeId = (typeof BADGES)[number]["id"];
export type Badge = (typeof BADGES)[number];

/** The ids of the badges earned over `records` (one subject's records). */
export function earnedBadgeIds(records: readonly SessionRecord[], now: Date = new Date()): Set<BadgeId> {
  const training = records.filter((r) => !isAssessmentProtocol(r));
  const days = dayNumbersOf(training.map((r) => r.startedAt));
  const streak = Math.max(longestStreak(days), currentStreak(days, now));
  let threeStars = 0;
  let taps = 0;
  let clearedTen = false;
  const tasks = new Set<string>();
  for (const record of training) {
    tasks.add(record.task);
    const stars = runStars(record);
    if (stars === 3) threeStars += 1;
    if (isBeatGame(record.task) && record.rhythmLevel === 10 && (stars ?? 0) >= 1) clearedTen = true;
    taps += trialStats(record).inputs;
  }
  const earned = new Set<BadgeId>();
  const add = (id: BadgeId, when: boolean) => when && earned.add(id);
  add("first", training.length >= 1);
  add("streak3", streak >= 3);
  add("streak7", streak >= 7);
  add("streak30", streak >= 30);
  add("star3", threeStars >= 1);
  add("star10", threeStars >= 10);
  add("taps1000", taps >= 1000);
  add("taps5000", taps >= 5000);
  add("explorer", tasks.size >= 6);
  add("clear10", clearedTen);
  add("assess", records.length > training.length);
  return earned;
}

/** All eleven badges in order, each with whether it is earned. */
export function badgesOf(records: readonly SessionRecord[], now: Date = new Date()): { badge: Badge; earned: boolean }[] {
  const earned = earnedBadgeIds(records, now);
  return BADGES.map((badge) => ({ badge, earned: earned.has(badge.id) }));
}

/** The badges that `record` completed: earned with it, not earned without it. */
export function newBadges(record: SessionRecord, records: readonly SessionRecord[], now: Date = new Date()): Badge[] {
  const others = records.filter((r) => r.id !== record.id);
  const before = earnedBadgeIds(others, now);
  const after = earnedBadgeIds([...others, record], now);
  return BADGES.filter((b) => after.has(b.id) && !before.has(b.id));
}

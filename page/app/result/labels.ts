// The result screen's lines that depend on how the run was played: the parameter line,
// the status line and the next step after a passed level.
import { recordLabelLine, type SessionRecord } from "../../shell/records";
import { finiteOr } from "../../shell/stats";
import { driveTaskTitle } from "../../games/drive/config";
import { isBeatGame, isGuidedDualRecord } from "../../play/catalogue";
import { summaryOf, runStars } from "./figures";
import { RESULT_TEXTS as T } from "./texts";

/** Title of the drive task of a stored configuration (anything unreadable counts as the free task). */
function driveTaskTitleOf(config: unknown): string {
  return driveTaskTitle(typeof config === "object" && config !== null ? (config as { task?: unknown }) : null);
}

export function resultParameterLine(record: SessionRecord): string {
  const seconds = Math.round(finiteOr(record.durationSeconds, 0));
  if (record.task === "rhythmDrive") return `${driveTaskTitleOf(record.driveConfig)} · ${seconds} 秒`;
  if (record.task === "rhythmDual" && isGuidedDualRecord(record)) return `${T.guidedLine}${seconds} 秒 · ${String(record.bpm)} BPM`;
  return recordLabelLine(record);
}

interface ColorPlay {
  level: number;
  passed: boolean;
}

function colorChallenge(record: SessionRecord): ColorPlay | null {
  if (record.task !== "rhythmColor") return null;
  const config = record.colorConfig as { play?: unknown; level?: unknown } | undefined;
  if (!config || config.play !== "challenge") return null;
  const level = finiteOr(config.level, finiteOr(record.startLevel, 1));
  return { level, passed: summaryOf(record).passed === true };
}

const levelPlayed = (record: SessionRecord): number | null =>
  isBeatGame(record.task) && typeof record.rhythmLevel === "number" ? record.rhythmLevel : null;

/** The status line of a record, or "" for none. */
export function resultStatusLine(record: SessionRecord): string {
  const color = colorChallenge(record);
  if (color) {
    const outcome = color.passed ? (color.level >= 10 ? T.status.colorAllDone : T.status.colorPassed) : T.status.colorAgain;
    return `${T.level(color.level)} · ${outcome}`;
  }
  if (record.task === "rhythmDrive") {
    if (record.endReason === "collisions") return T.status.driveCollisions;
    if (record.endReason === "completed") return T.status.driveTimeUp;
    return T.status.driveStopped;
  }
  if (record.task === "rhythmDual" && isGuidedDualRecord(record)) return T.status.guided;
  const level = levelPlayed(record);
  if (level !== null) {
    const stars = runStars(record) ?? 0;
    const outcome = stars > 0 ? (level >= 10 ? T.status.levelAllDone : T.status.levelPassed) : T.status.levelAgain;
    return `${T.level(level)} · ${outcome}`;
  }
  return "";
}

/** What the extra action does: raise the colour level, or start the next level of the record's game. */
export type NextStep =
  | { kind: "colorLevel"; level: number; label: string }
  | { kind: "level"; task: string; level: number; label: string };

/** The next step after a passed colour challenge or a level with stars; none after a failed save. */
export function resultNextStep(record: SessionRecord, saveFailed: boolean): NextStep | null {
  if (saveFailed) return null;
  const color = colorChallenge(record);
  if (color) {
    if (!color.passed || color.level >= 10) return null;
    const level = Math.min(10, color.level + 1);
    return { kind: "colorLevel", level, label: T.nextColorLevel(level) };
  }
  const level = levelPlayed(record);
  if (level === null || level >= 10 || (runStars(record) ?? 0) === 0) return null;
  return { kind: "level", task: record.task, level: level + 1, label: T.nextLevel(level + 1) };
}

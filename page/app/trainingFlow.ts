// How the application's training set-up changes when a game is opened, a level is
// started, a prescribed item is opened or a finished run is played again.
import type { ColorConfig } from "../games/color/types";
import type { DriveConfigFields } from "../games/drive/stats";
import type { SessionRecord } from "../shell/records";
import { isCatalogueTask } from "../shell/records";
import { isAssessmentProtocol, isBeatGame } from "../play/catalogue";
import { clampBeatBpm, freePracticeNewestFirst, type LevelRow, type TempoSuggestion } from "./settings/levels";

export const DEFAULT_LEVEL = 2;

export interface TrainingSetup {
  task: string;
  /** Difficulty 1 to 3 (the colour game's level lives in its configuration). */
  level: number;
  bpm: number;
  /** Seconds; 0 = unlimited. */
  durationSeconds: number;
  /** The level (1 to 10) being played, or null for free practice. */
  levelBeingPlayed: number | null;
  hint: string;
  colorConfig: ColorConfig;
  driveReplay: DriveConfigFields | null;
}

export type SuggestTempo = (
  records: readonly SessionRecord[],
  task: string,
  baseBpm: number,
  baseLevel: number,
) => TempoSuggestion | null;

function withoutReplaySeed(config: ColorConfig): ColorConfig {
  const { replaySeed: _seed, ...rest } = config;
  return rest;
}

/** Opening a game from its home card (or from a prescribed item). */
export function openGame(
  setup: TrainingSetup,
  task: string,
  records: readonly SessionRecord[],
  smartTempo: boolean,
  suggestTempo: SuggestTempo,
): TrainingSetup {
  const next: TrainingSetup = {
    ...setup,
    task,
    level: DEFAULT_LEVEL,
    levelBeingPlayed: null,
    hint: "",
    driveReplay: null,
    colorConfig: withoutReplaySeed(setup.colorConfig),
  };
  if (!isBeatGame(task)) return next;
  // A tempo carried over from the colour game (up to 240) is out of the beat games' range.
  const previous = freePracticeNewestFirst(records, task)[0];
  const baseBpm = clampBeatBpm(previous?.bpm ? previous.bpm : setup.bpm);
  const baseLevel = typeof previous?.startLevel === "number" ? previous.startLevel : DEFAULT_LEVEL;
  const suggestion = smartTempo ? suggestTempo(records, task, baseBpm, baseLevel) : null;
  next.bpm = suggestion ? clampBeatBpm(suggestion.bpm) : baseBpm;
  next.level = suggestion ? suggestion.level : baseLevel;
  next.hint = suggestion?.text ?? "";
  return next;
}

/** Starting level n of the level table; null when n names no level. */
export function startLevel(setup: TrainingSetup, n: number, task: string, levels: readonly LevelRow[]): TrainingSetup | null {
  if (!Number.isInteger(n) || n < 1 || n > 10) return null;
  const row = levels.find((r) => r.level === n);
  if (!row) return null;
  return { ...setup, task, bpm: row.bpm, level: row.difficulty, durationSeconds: row.seconds, levelBeingPlayed: n };
}

export interface PrescribedItem {
  task: string;
  bpm: number;
  level: number;
  seconds: number;
  why: string;
}

export function openPrescribedItem(
  setup: TrainingSetup,
  item: PrescribedItem,
  records: readonly SessionRecord[],
  smartTempo: boolean,
  suggestTempo: SuggestTempo,
  hint: string,
): TrainingSetup {
  const opened = openGame(setup, item.task, records, smartTempo, suggestTempo);
  return { ...opened, bpm: item.bpm, level: item.level, durationSeconds: item.seconds, hint };
}

export type ReplayTarget = "assessment" | "settings" | "training";

/** Playing a finished run again, or adjusting its settings first. */
export function replayRun(
  setup: TrainingSetup,
  record: SessionRecord,
  adjust: boolean,
  levels: readonly LevelRow[],
): { setup: TrainingSetup; view: ReplayTarget } | null {
  if (isAssessmentProtocol(record)) return { setup, view: "assessment" };
  if (!isCatalogueTask(record.task)) return null;
  const level = typeof record.startLevel === "number" ? record.startLevel : DEFAULT_LEVEL;
  const rhythmLevel = typeof record.rhythmLevel === "number" ? record.rhythmLevel : null;
  let next: TrainingSetup = {
    ...setup,
    task: record.task,
    level,
    levelBeingPlayed: adjust ? null : rhythmLevel,
    driveReplay: null,
  };
  const row = rhythmLevel !== null ? levels.find((r) => r.level === rhythmLevel) : undefined;
  if (row && isBeatGame(record.task)) {
    // A level run is played again as that level's row.
    next = { ...next, bpm: row.bpm, level: row.difficulty, durationSeconds: row.seconds };
  } else {
    if (typeof record.bpm === "number" && record.bpm > 0) next.bpm = record.bpm;
    if (typeof record.configuredDurationSeconds === "number") next.durationSeconds = record.configuredDurationSeconds;
  }
  if (record.task === "rhythmColor" && record.colorConfig) {
    const colorConfig = { ...(record.colorConfig as ColorConfig) };
    if (typeof record.colorSeed === "number") colorConfig.replaySeed = record.colorSeed;
    next.colorConfig = colorConfig;
  }
  if (record.task === "rhythmDrive" && record.driveConfig) next.driveReplay = record.driveConfig as DriveConfigFields;
  return { setup: next, view: adjust ? "settings" : "training" };
}

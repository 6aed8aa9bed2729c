// The colour game's data shapes: its configuration, one judged cue, the round goal and summary.

export type ColorTask = "sync" | "select" | "reaction";

export interface ColorConfig {
  level: number;
  mode: "react" | "inhibit";
  play: "challenge" | "practice";
  colorMode: "dynamic" | "fixed" | "randomStart";
  target: string;
  palette: string[];
  input: "single" | "sides";
  feedbackSound: boolean;
  switchEvery: number;
  toleranceMs: number;
  task: ColorTask;
  difficulty: "beginner" | "advanced" | "challenge" | "custom";
  randomPositions: boolean;
  reactionWindowMs: number;
  targetPercent?: number;
  alternateRules?: false;
  replaySeed?: number;
}

export interface ColorTrial {
  id: string;
  beatIndex: number;
  cell: number;
  color: string;
  target: string;
  feedbackKind: string;
  colorMode: "react" | "inhibit";
  shouldRespond: boolean;
  responded: boolean;
  hand?: string;
  expectedHand?: string;
  extraTap: boolean;
  expectedAtMs: number;
  tapAtMs: number;
  timingErrorMs: number;
  correct: boolean;
  reactionTimeMs: number;
  timingTask?: "reaction" | "rhythm";
  trainingTask?: ColorTask;
  premature: boolean;
  ruleSegment?: number;
  presentedAtMs?: number;
  answeredAt: string;
  inputSource: string;
}

export interface ColorGoal {
  label: string;
  current: number;
  target: number;
  reached: boolean;
}

export interface ColorSummary {
  completed: number;
  correct: number;
  accuracy: number;
  goCount: number;
  stopCount: number;
  goAccuracy: number;
  stopAccuracy: number;
  omissions: number;
  falseAlarms: number;
  bestStreak: number;
  reactionMs: number;
  reactionCount: number;
  validReactionCount: number;
  timingMs: number;
  timingCount: number;
  prematureCount: number;
  leftAccuracy: number;
  leftCount: number;
  rightAccuracy: number;
  rightCount: number;
  passed: boolean;
}


export type ColorRule = "react" | "inhibit";
export type CueHand = "left" | "right" | "either";

/** One beat of a round. Times are ms on the round's clock (0 = the start of cue 0). */
export interface ColorCue {
  index: number;
  /** 0-11 in a grid of 3 rows by 4 columns, row by row. */
  cell: number;
  color: string;
  target: string;
  mode: ColorRule;
  shouldRespond: boolean;
  hand: CueHand;
  onsetMs: number;
  hitMs: number;
  endMs: number;
  timingTask: "reaction" | "rhythm";
  trainingTask: ColorTask;
  ruleSegment: number;
}

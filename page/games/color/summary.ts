// The colour game's round goal and summary (also what the records and result screens read),
// and the task and rule-alternation lookups of a configuration.
import { finiteOr, longestRun, percent, roundedMedian } from "../../shell/stats";
import { GOAL_REACTIONS, GOAL_SEGMENTS, GOAL_TAPS } from "./texts";
import type { ColorConfig, ColorGoal, ColorSummary, ColorTask, ColorTrial } from "./types";

const TASKS: readonly ColorTask[] = ["sync", "select", "reaction"];

/** The configuration's task; without one, "select" for the hold rule and "reaction" otherwise. */
export function colorTask(config: Partial<ColorConfig>): ColorTask {
  if (config.task && TASKS.includes(config.task)) return config.task;
  return config.mode === "inhibit" ? "select" : "reaction";
}

export function alternatesRules(config: Partial<ColorConfig>): boolean {
  return colorTask(config) !== "sync" && finiteOr(config.level, 1) === 10 && config.alternateRules !== false;
}

export function colorGoal(config: Partial<ColorConfig>, trials: Partial<ColorTrial>[]): ColorGoal {
  const task = colorTask(config);
  if (task !== "sync" && finiteOr(config.level, 1) === 10) {
    const segments = new Map<number, { count: number; correct: number }>();
    for (const trial of trials) {
      const segment = trial.ruleSegment ?? Math.floor(finiteOr(trial.beatIndex, 0) / 16);
      const entry = segments.get(segment) ?? { count: 0, correct: 0 };
      entry.count += 1;
      if (trial.correct === true) entry.correct += 1;
      segments.set(segment, entry);
    }
    const count = [...segments.values()].filter((s) => s.count >= 16 && percent(s.correct, s.count) >= 80).length;
    return { label: GOAL_SEGMENTS(alternatesRules(config)), current: Math.min(3, count), target: 3, reached: count >= 3 };
  }
  const target = config.difficulty === "challenge" ? 30 : config.difficulty === "advanced" ? 20 : 12;
  const count = trials.filter((t) => t.shouldRespond === true && t.correct === true && t.premature !== true).length;
  const label = task === "reaction" ? GOAL_REACTIONS(target) : GOAL_TAPS(target);
  return { label, current: Math.min(target, count), target, reached: count >= target };
}

const isReactionTrial = (t: Partial<ColorTrial>) =>
  t.timingTask !== undefined ? t.timingTask === "reaction" : t.colorMode === "react";

export function colorSummary(trials: Partial<ColorTrial>[], config?: Partial<ColorConfig>): ColorSummary {
  const go = trials.filter((t) => t.shouldRespond === true);
  const hold = trials.filter((t) => t.shouldRespond !== true);
  const correctOf = (list: Partial<ColorTrial>[]) => list.filter((t) => t.correct === true).length;
  const goReactions = go.filter((t) => isReactionTrial(t));
  const validReactions = goReactions
    .filter((t) => t.correct === true && t.premature !== true && finiteOr(t.reactionTimeMs, 0) > 0)
    .map((t) => finiteOr(t.reactionTimeMs, 0));
  const timings = go
    .filter((t) => !isReactionTrial(t) && t.responded === true && t.extraTap !== true)
    .map((t) => Math.abs(finiteOr(t.timingErrorMs, 0)));
  const left = go.filter((t) => t.expectedHand === "left");
  const right = go.filter((t) => t.expectedHand === "right");
  const goAccuracy = percent(correctOf(go), go.length);
  const stopAccuracy = percent(correctOf(hold), hold.length);

  const older = !trials.some((t) => t.trainingTask !== undefined);
  const task = config ? colorTask(config) : trials[0]?.trainingTask;
  const enoughData = older
    ? go.length >= 2 && hold.length >= 2
    : task === "sync"
      ? go.length >= 12
      : go.length >= 6 && hold.length >= 6;
  const validReactionsOk = older || task !== "reaction" || validReactions.length >= 6;
  const goalOk = older || !config || colorGoal(config, trials).reached;

  return {
    completed: trials.length,
    correct: correctOf(trials),
    accuracy: percent(correctOf(trials), trials.length),
    goCount: go.length,
    stopCount: hold.length,
    goAccuracy,
    stopAccuracy,
    omissions: go.filter((t) => t.responded !== true).length,
    falseAlarms: hold.filter((t) => t.responded === true).length,
    bestStreak: longestRun(trials.map((t) => t.correct === true)),
    reactionMs: roundedMedian(validReactions),
    reactionCount: goReactions.filter((t) => t.responded === true).length,
    validReactionCount: validReactions.length,
    timingMs: roundedMedian(timings),
    timingCount: timings.length,
    prematureCount: trials.filter((t) => t.premature === true).length,
    leftAccuracy: percent(correctOf(left), left.length),
    leftCount: left.length,
    rightAccuracy: percent(correctOf(right), right.length),
    rightCount: right.length,
    passed: enoughData && validReactionsOk && goAccuracy >= 80 && (task === "sync" || stopAccuracy >= 80) && goalOk,
  };
}

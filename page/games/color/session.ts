// One colour round without a view or a clock: the seeded cue generator, the adaptive go
// share, presentation times, taps and the judging of each cue into a trial. The screen
// feeds it times of its own clock (ms, 0 = the start of cue 0).
//
// The generator draws from Mulberry32 in a fixed order, so that a saved round's seed and
// configuration give the same cues again. Choices this generator makes where the rules
// leave it open (pinned by the golden sequences in the tests):
// - Every task, the sync task too, builds and shuffles the 8-cue target block at each block
//   start (7 draws); the sync task then makes every cue a target cue.
// - The target count of a block, adaptive or fixed, follows the rule in force at the block's
//   first cue: at level 10 a block in an opposite-rule segment counts `goEighths` as taps to
//   give (8 - `goEighths` targets under the hold rule), and the fixed count is 2 targets under
//   the hold rule and 3 under the tap rule, so the share of taps means the same in both
//   segments.
// - At level 8 and above, a draw of 0.35 or more for the similar colour is followed by a
//   second draw that picks uniformly from the whole pool.
import { ADAPTIVE, colorLevel, similarColor, COLORS } from "./config";
import { mulberry32, type Random } from "./random";
import { alternatesRules, colorTask } from "./summary";
import type { ColorConfig, ColorCue, ColorRule, ColorTask, ColorTrial, CueHand } from "./types";

export interface ColorTap {
  at: number;
  hand: string;
  source: string;
}

export type ColorKind =
  | "hit"
  | "held"
  | "falseAlarm"
  | "miss"
  | "duplicate"
  | "wrongSide"
  | "early"
  | "late"
  | "premature";

export interface ColorDecision {
  cue: ColorCue;
  correct: boolean;
  kind: ColorKind;
  timingErrorMs: number;
}

interface Judgement extends ColorDecision {
  expected: number;
  onset: number;
  premature: boolean;
  first: ColorTap | undefined;
  taps: ColorTap[];
}

export interface ColorSessionDeps {
  randomId: () => string;
  isoNow: () => string;
}

const defaultDeps: ColorSessionDeps = {
  randomId: () => crypto.randomUUID(),
  isoNow: () => new Date().toISOString(),
};

const opposite = (rule: ColorRule): ColorRule => (rule === "react" ? "inhibit" : "react");
const BLOCK = 8;
const SEGMENT = 16;
const CELLS = 12;

export class ColorSession {
  readonly config: ColorConfig;
  readonly intervalMs: number;
  readonly durationMs: number;
  readonly settleMs: number;
  readonly trials: ColorTrial[] = [];
  readonly cues: ColorCue[] = [];
  elapsedMs = 0;
  readonly random: Random;
  resolved = 0;
  targetBlock: boolean[] = new Array<boolean>(BLOCK).fill(false);
  distractorSet: string[] = [];
  distractorTarget: string | null = null;
  goEighths: number;
  readonly goHistory: number[] = [];
  readonly presented = new Map<number, number>();
  readonly requirePresentation: boolean;
  readonly responses = new Map<number, ColorTap[]>();
  private readonly task: ColorTask;
  private readonly deps: ColorSessionDeps;

  constructor(
    config: ColorConfig,
    bpm: number,
    seconds: number,
    seed: number,
    settleMs = 0,
    requirePresentation = false,
    deps: Partial<ColorSessionDeps> = {},
  ) {
    this.config = config;
    const tempo = Number.isFinite(bpm) ? Math.min(240, Math.max(20, bpm)) : 60;
    this.intervalMs = 60000 / tempo;
    this.durationMs = Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : Infinity;
    this.settleMs = Number.isFinite(settleMs) ? Math.min(250, Math.max(0, settleMs)) : 0;
    this.random = mulberry32(seed);
    this.goEighths = config.mode === "inhibit" ? 6 : 3;
    this.requirePresentation = requirePresentation;
    this.task = colorTask(config);
    this.deps = { ...defaultDeps, ...deps };
  }

  /** The select task without a fixed share adapts its go share. */
  get adaptive(): boolean {
    return this.task === "select" && this.config.targetPercent === undefined;
  }

  /** Moves the go share by the accuracy of the last 16 judged trials (at least 8). */
  adapt(): void {
    const recent = this.trials.slice(-ADAPTIVE.window);
    if (recent.length < ADAPTIVE.minTrials) return;
    const accuracy = (recent.filter((t) => t.correct).length / recent.length) * 100;
    if (accuracy >= ADAPTIVE.raiseAt) this.goEighths = Math.min(ADAPTIVE.maxEighths, this.goEighths + 1);
    else if (accuracy < ADAPTIVE.lowerBelow) this.goEighths = Math.max(ADAPTIVE.minEighths, this.goEighths - 1);
  }

  /** Cue `index`, generated (with every cue before it) on first use; none outside the round. */
  cue(index: number): ColorCue | undefined {
    if (!Number.isInteger(index) || index < 0) return undefined;
    if ((index + 1) * this.intervalMs > this.durationMs + 0.001) return undefined;
    while (this.cues.length <= index) this.cues.push(this.generate(this.cues.length));
    return this.cues[index];
  }

  private generate(e: number): ColorCue {
    const { config, random } = this;
    const level = colorLevel(config.level);
    const previous = this.cues[e - 1];
    const palette = config.palette;

    // 1-2. Target and its switching.
    const practice = config.play === "practice";
    const switching = this.task !== "sync" && config.colorMode === "dynamic" && (practice || level.switchEvery > 0);
    const switchEvery = practice ? config.switchEvery : level.switchEvery;
    let target = previous ? previous.target : config.target;
    if ((e === 0 && config.colorMode !== "fixed") || (switching && e > 0 && e % switchEvery === 0)) {
      const choices = e === 0 ? palette : palette.filter((id) => id !== previous?.target);
      if (choices.length > 0) target = choices[Math.floor(random() * choices.length)]!;
    }

    // 3. Rule in force.
    const mode: ColorRule =
      alternatesRules(config) && Math.floor(e / SEGMENT) % 2 === 1 ? opposite(config.mode) : config.mode;

    // 4. Target block.
    if (e % BLOCK === 0) {
      let count: number;
      if (this.adaptive) {
        if (e > 0) this.adapt();
        this.goHistory.push(this.goEighths);
        count = mode === "react" ? this.goEighths : BLOCK - this.goEighths;
      } else if (this.task === "select" && config.targetPercent !== undefined) {
        const share = config.targetPercent;
        count = Math.floor(((e + BLOCK) * share) / 100) - Math.floor((e * share) / 100);
      } else {
        count = mode === "inhibit" ? 2 : 3;
      }
      const block = Array.from({ length: BLOCK }, (_, k) => k < count);
      shuffle(block, random);
      this.targetBlock = block;
    }

    // 5. Target cue or not.
    const isTarget = this.task === "sync" || this.targetBlock[e % BLOCK] === true;

    // 6. Distractors, rebuilt when the target changed.
    const similar = similarColor(target);
    if (this.distractorTarget !== target) {
      let candidates = palette.filter((id) => id !== target);
      if (config.level < 8 && similar !== undefined) {
        const without = candidates.filter((id) => id !== similar);
        if (without.length > 0) candidates = without;
      }
      shuffle(candidates, random);
      const taken = candidates.slice(0, Math.max(1, level.distractors));
      if (config.level >= 8 && similar !== undefined && candidates.includes(similar) && !taken.includes(similar)) {
        taken[taken.length - 1] = similar;
      }
      this.distractorSet = taken.length > 0 ? taken : [COLORS.find((c) => c.id !== target)!.id];
      this.distractorTarget = target;
    }

    // 7. Colour.
    let color = target;
    if (!isTarget) {
      const set = this.distractorSet;
      const pool = set.length > 1 ? set.filter((id) => id !== previous?.color) : set;
      const from = pool.length > 0 ? pool : set;
      if (config.level >= 8 && similar !== undefined && from.includes(similar) && random() < 0.35) color = similar;
      else color = from[Math.floor(random() * from.length)]!;
    }

    // 8. Cell.
    let cell = e % CELLS;
    if (config.randomPositions || config.level >= 9 || this.task === "reaction") {
      cell = Math.floor(random() * CELLS);
      if (previous && cell === previous.cell) cell = (cell + 1 + Math.floor(random() * (CELLS - 1))) % CELLS;
    }

    // 9. Side.
    const sided = config.input === "sides" || config.level >= 9;
    const hand: CueHand = sided ? (cell % 4 < 2 ? "left" : "right") : "either";

    // 10. Times.
    const interval = this.intervalMs;
    const jitter = this.task === "reaction" ? 0.12 + random() * 0.23 : 0;
    return {
      index: e,
      cell,
      color,
      target,
      mode,
      shouldRespond: this.task === "sync" || (mode === "react" && isTarget) || (mode === "inhibit" && !isTarget),
      hand,
      onsetMs: (e + jitter) * interval,
      hitMs: (e + 0.65) * interval,
      endMs: (e + 1) * interval,
      timingTask: this.task === "reaction" ? "reaction" : "rhythm",
      trainingTask: this.task,
      ruleSegment: this.task !== "sync" && config.level === 10 ? Math.floor(e / SEGMENT) : 0,
    };
  }

  /** Records when a cue was first shown (a finite time within the cue, once). */
  markPresented(index: number, ms: number): void {
    const cue = this.cues[index];
    if (!cue || !Number.isFinite(ms) || this.presented.has(index)) return;
    if (ms >= cue.onsetMs && ms < cue.endMs) this.presented.set(index, ms);
  }

  /** Moves the round to `ms` and judges every cue whose end plus the settle time has passed. */
  advance(ms: number): ColorTrial[] {
    if (!Number.isFinite(ms)) return [];
    this.elapsedMs = Math.max(this.elapsedMs, Math.min(ms, this.durationMs));
    const judged: ColorTrial[] = [];
    for (;;) {
      const next = this.cue(this.resolved);
      if (!next || next.endMs + this.settleMs > ms) break;
      judged.push(this.resolve(next));
    }
    return judged;
  }

  /** A tap at `ms`: kept for the cue it falls in, answered with that cue's current decision. */
  tap(ms: number, hand: string, source = "screen"): ColorDecision | undefined {
    if (!Number.isFinite(ms) || ms < 0 || ms >= this.durationMs) return undefined;
    this.advance(ms);
    const cue = this.cue(Math.floor(ms / this.intervalMs));
    if (!cue || cue.index < this.resolved) return undefined;
    const list = this.responses.get(cue.index) ?? [];
    list.push({ at: ms, hand, source });
    this.responses.set(cue.index, list);
    return this.decision(cue);
  }

  decision(cue: ColorCue): ColorDecision {
    const { cue: c, correct, kind, timingErrorMs } = this.judge(cue);
    return { cue: c, correct, kind, timingErrorMs };
  }

  private judge(cue: ColorCue): Judgement {
    const taps = this.responses.get(cue.index) ?? [];
    const first = taps[0];
    const shown = this.presented.get(cue.index);
    const onset = shown ?? (this.requirePresentation ? Infinity : cue.onsetMs);
    const reaction = cue.timingTask === "reaction";
    const expected = reaction ? onset : cue.hitMs;
    const error = first ? first.at - expected : 0;
    const interval = this.intervalMs;
    const tolerance = Math.min(this.config.toleranceMs, 0.3 * interval);
    const premature = reaction && first !== undefined && first.at - onset < 79.999;
    const inTime = reaction
      ? first !== undefined && !premature && first.at < Math.min(cue.endMs - 0.08 * interval, onset + this.config.reactionWindowMs)
      : Math.abs(error) <= tolerance;
    const rightHand = first !== undefined && (cue.hand === "either" || first.hand === cue.hand);
    let correct: boolean;
    let kind: ColorKind;
    if (cue.shouldRespond) {
      correct = first !== undefined && inTime && rightHand && taps.length === 1;
      if (!first) kind = "miss";
      else if (taps.length > 1) kind = "duplicate";
      else if (premature) kind = "premature";
      else if (!rightHand) kind = "wrongSide";
      else if (inTime) kind = "hit";
      else if (error < 0) kind = "early";
      else kind = "late";
    } else {
      correct = taps.length === 0;
      kind = first ? "falseAlarm" : "held";
    }
    return { cue, correct, kind, timingErrorMs: error, expected, onset, premature, first, taps };
  }

  /** Writes the cue's trial, appends it and forgets the cue's taps. */
  resolve(cue: ColorCue): ColorTrial {
    const j = this.judge(cue);
    const { first } = j;
    const trial: ColorTrial = {
      id: this.deps.randomId(),
      beatIndex: cue.index,
      cell: cue.cell,
      color: cue.color,
      target: cue.target,
      feedbackKind: j.kind,
      colorMode: cue.mode,
      shouldRespond: cue.shouldRespond,
      responded: first !== undefined,
      expectedHand: cue.hand,
      extraTap: j.taps.length > 1,
      expectedAtMs: Math.round(Number.isFinite(j.expected) ? j.expected : cue.onsetMs),
      tapAtMs: Math.round(first ? first.at : cue.endMs),
      timingErrorMs: Number.isFinite(j.timingErrorMs) ? Math.round(j.timingErrorMs) : 0,
      correct: j.correct,
      reactionTimeMs:
        cue.timingTask === "reaction" && first && Number.isFinite(j.onset) ? Math.max(0, Math.round(first.at - j.onset)) : 0,
      timingTask: cue.timingTask,
      trainingTask: cue.trainingTask,
      premature: j.premature,
      ruleSegment: cue.ruleSegment,
      answeredAt: this.deps.isoNow(),
      inputSource: first ? first.source : "none",
    };
    if (first) trial.hand = first.hand;
    if (Number.isFinite(j.onset)) trial.presentedAtMs = Math.round(j.onset);
    this.trials.push(trial);
    this.responses.delete(cue.index);
    if (cue.index >= this.resolved) this.resolved = cue.index + 1;
    return trial;
  }
}

/** Fisher-Yates in place: for k = n - 1 down to 1, swap k with floor(draw * (k + 1)). */
function shuffle<T>(list: T[], random: Random): void {
  for (let k = list.length - 1; k >= 1; k -= 1) {
    const j = Math.floor(random() * (k + 1));
    [list[k], list[j]] = [list[j]!, list[k]!];
  }
}

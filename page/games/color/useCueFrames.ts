// What one display frame of a running colour round may change on the screen, and the hooks
// that hold the screen to it. The round publishes its clock on every frame; at 240 BPM a new
// cue comes four times a second, and on a machine without a graphics card the web view lays out
// and draws the page in software, so a frame's cost is mostly the layout and painting that
// its changes cause, not its script. The colour benchmark (bench/color-bench.mjs) measures the
// frames and what changes in them.
//
// The contract of a frame:
// 1. A frame that only moves the clock renders nothing. What follows the clock (the active
//    cell's share of its cue, the progress strip and its value; the ring, in ProgressRing) is
//    written straight to its element by `useClockFollower`, and only when it changes. The
//    progress strip is only scaled, in its own layer, and moves in steps of a thousandth
//    (`progressPercent`, about a pixel of the widest strip): a strip across the window that
//    changed in the same frame as the active ball had everything between the two composited
//    again.
// 2. The screen renders again only when something it shows besides the clock changes
//    (`useCueFrames`): the cue, whether its ball shows, which marks and which feedback are
//    still up, the count-in number, the phase, the streak, the alert, the end confirmation.
// 3. Nothing that changes during the round moves or resizes anything round it. Every text that
//    changes stands out of the flow in a box of fixed size, laid out by itself (color.css); the
//    beat counter stands in a room that an unseen counter with the widest numbers keeps; each
//    cell is laid out by itself. (Texts in the flow that changed in the same frame had the web
//    view lay out the page from its root and draw the whole columns round them again.)
// 4. No frame makes or loads a picture. Every cell keeps a monster picture of each colour of
//    the round, showing the one of the last cue in it, and the switch notice keeps its picture
//    while no switch is near (`CueFrame.cellColors`, `CueFrame.noticeColor`): a new cue only
//    shows a picture that is already there.
// 5. The frame of a new cue brings only the cue: its ball (and the older mark of its cell hidden,
//    or shown again in the cell it leaves), the rule panel and the feedback line. The beat
//    counter shows its new count from the next frame (`useBeatsDone`): changing in the same
//    frame, it made that frame the costliest of the round. An untapped cue is judged when it
//    ends, which is when the next cue starts (or a settle time later, one beat at the fastest
//    tempo), so its mark comes in the frame that shows a new ball, and a new mark is the
//    costliest thing a frame adds to the grid: marks that come in the frame of a new cue are
//    drawn two frames later, about 33 ms, long before the cue after. A mark that comes in any
//    other frame (a tap's) is drawn at once.
// 6. The cue on screen counts as presented in the frame that first shows it, before that
//    frame is painted.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState, useSyncExternalStore } from "react";
import { flushSync } from "react-dom";
import { leadInNumber } from "../../rhythm/clock";
import type { ColorRound, ColorRoundView } from "./round";
import type { ColorCue } from "./types";

/** Frames a mark that comes with a new cue waits (the first one after the cue brings the beat counter). */
const MARK_DELAY_FRAMES = 2;
const CELLS = 12;

/** What the screen shows of a frame. */
export interface CueFrame {
  /** The round's view as last rendered: its clock is that of the last change the screen shows. */
  view: ColorRoundView;
  /** The cue of the view's clock, and whether its ball shows. */
  cue: ColorCue;
  showing: boolean;
  /** The feedback mark each cell shows (marks of a new cue's frame held back, rule 5). */
  marks: ColorRoundView["cells"];
  /** The colour whose picture each cell shows (that of the last cue in it). */
  cellColors: readonly string[];
  /** The colour of the notice's picture: `target` while a switch is announced, else the last one. */
  noticeColor: (target: string | undefined) => string;
}

/**
 * What the screen shows of the clock, but for the progress bar, the beat counter and the ring
 * of the active ball: the cue, whether it shows, which feedback is still up and the count-in
 * number. These change a few times a beat, the clock on every frame.
 */
function screenMoment(round: ColorRound, view: ColorRoundView): string {
  const { x } = view;
  const { session } = round;
  const cue = round.currentCue(x);
  const showing = cue.onsetMs <= x && x < cue.endMs && x < session.durationMs;
  let marks = "";
  for (const item of view.cells) marks += item !== null && x < item.until ? "1" : "0";
  const feedback = view.feedback !== null && x < view.feedback.until;
  const leadIn = x < 0 ? leadInNumber((x - session.cue(0)!.hitMs) / session.intervalMs) : 0;
  return `${cue.index}|${showing}|${x >= cue.endMs}|${marks}|${feedback}|${leadIn}`;
}

const sameButClock = (a: ColorRoundView, b: ColorRoundView) =>
  a.phase === b.phase && a.feedback === b.feedback && a.cells === b.cells && a.confirm === b.confirm && a.streak === b.streak && a.alert === b.alert;

/** The round's view, renewed only when something the screen shows changes (rule 2). */
function useScreenView(round: ColorRound): ColorRoundView {
  const shown = useRef<{ view: ColorRoundView; moment: string } | null>(null);
  const read = useCallback(() => {
    const view = round.getView();
    const last = shown.current;
    if (last?.view === view) return view;
    const moment = screenMoment(round, view);
    if (last && sameButClock(last.view, view) && last.moment === moment) return last.view;
    shown.current = { view, moment };
    return view;
  }, [round]);
  return useSyncExternalStore(round.subscribe, read);
}

/** The marks the grid shows: those that come with a new cue two frames late (rule 5). */
function useGridMarks(round: ColorRound, cells: ColorRoundView["cells"], cueIndex: number, running: boolean): ColorRoundView["cells"] {
  const shown = useRef({ cells, cueIndex });
  // Frames still to wait, counted by the clock of the frames published since the hold began.
  const wait = useRef({ frames: 0, x: 0 });
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  const last = shown.current;
  const hold = running && last.cells !== cells && (last.cueIndex !== cueIndex || wait.current.frames > 0);
  const marks = hold ? last.cells : cells;
  useLayoutEffect(() => {
    if (hold && wait.current.frames === 0) wait.current = { frames: MARK_DELAY_FRAMES, x: round.getView().x };
    if (!hold) wait.current.frames = 0;
    shown.current = { cells: marks, cueIndex };
  });
  useEffect(
    () =>
      round.subscribe(() => {
        const w = wait.current;
        const { x } = round.getView();
        if (w.frames === 0 || x === w.x) return;
        w.x = x;
        w.frames -= 1;
        if (w.frames === 0) flushSync(refresh);
      }),
    [round],
  );
  return marks;
}

/** The screen's frame of the round: what it renders, under rules 2, 4, 5 and 6. */
export function useCueFrames(round: ColorRound): CueFrame {
  const view = useScreenView(round);
  const { phase, x } = view;
  const cue = round.currentCue(x);
  const showing = phase !== "ready" && cue.onsetMs <= x && x < cue.endMs && x < round.session.durationMs;

  useLayoutEffect(() => round.presented(x), [round, x, phase]);

  const marks = useGridMarks(round, view.cells, cue.index, phase === "running");

  const cellColors = useRef<string[]>([]);
  if (cellColors.current.length === 0) cellColors.current = new Array<string>(CELLS).fill(cue.target);
  if (showing) cellColors.current[cue.cell] = cue.color;
  const notice = useRef(cue.target);
  const noticeColor = (target: string | undefined) => {
    if (target !== undefined) notice.current = target;
    return notice.current;
  };

  return { view, cue, showing, marks, cellColors: cellColors.current, noticeColor };
}

/**
 * Runs `apply` with the clock on every published frame, and once before the first paint and
 * after every render (with the props of that render): for what follows the clock without
 * rendering again (rule 1). `apply` writes its element only when what it shows changes.
 */
export function useClockFollower(round: ColorRound, apply: (x: number) => void): void {
  const latest = useRef(apply);
  latest.current = apply;
  useLayoutEffect(() => latest.current(round.getView().x));
  useEffect(() => round.subscribe(() => latest.current(round.getView().x)), [round]);
}

/** The progress of a timed round at clock time x, in per cent, in steps of a tenth (rule 1). */
export const progressPercent = (x: number, durationMs: number) => Math.min(100, Math.max(0, Math.floor((x / durationMs) * 1000) / 10));

/**
 * The beats done for the beat counter, followed by the counter alone: a new count is rendered
 * at once, in the frame after the one its beat starts in (rule 5).
 */
export function useBeatsDone(round: ColorRound): number {
  const beatAt = useCallback((x: number) => Math.floor(Math.max(0, x) / round.session.intervalMs), [round]);
  const [done, setDone] = useState(() => beatAt(round.getView().x));
  const shown = useRef(done);
  shown.current = done;
  const seen = useRef(done);
  useEffect(
    () =>
      round.subscribe(() => {
        const now = beatAt(round.getView().x);
        // Rendered at once, in the frame that publishes it.
        if (now === seen.current && now !== shown.current) flushSync(() => setDone(now));
        seen.current = now;
      }),
    [round, beatAt],
  );
  return done;
}

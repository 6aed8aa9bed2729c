// The ring round the active ball: the share of its cue that has passed, drawn on a small
// processor-backed canvas straight from the clock on every published frame (no render, no
// layout). A stroked vector ring changed on every frame cost the web view far more to draw
// again than the same ring drawn here. Every cell keeps its canvas for the whole round, so a
// new cue neither makes a canvas nor measures one; a cell without a ring leaves it empty.
// Each canvas gets its (empty) backing and the ring colour is read when the canvas is first
// sized, before the round: the style sheet has the empty canvases painted once behind the
// ready box (a first painting in the round costs a software renderer a stalled frame), and
// reading a computed style in the frame of a new cue forces a style pass over the page.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { ColorRound } from "./round";

/** Ring width and colour, as shares of the ring's box (the ball's box grown by 4 %). */
const STROKE = 0.044;
const ALPHA = 0.6;
const FALLBACK_COLOUR = "#1689dc";

/** The part of the cue passed at clock time x (0 to 1). */
export const ringShare = (x: number, onsetMs: number, intervalMs: number) => Math.min(1, Math.max(0, (x - onsetMs) / intervalMs));

/** `onsetMs`: the onset of the cue whose ring this is, or null for no ring. */
export function ProgressRing({ round, onsetMs }: { round: ColorRound; onsetMs: number | null }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const onset = useRef(onsetMs);
  const redraw = useRef<() => void>(() => {});

  useEffect(() => {
    const element = canvas.current;
    const g = element?.getContext?.("2d", { willReadFrequently: true }) ?? null;
    if (!element || !g) return undefined;
    const interval = round.session.intervalMs;
    let colour = "";
    let side = 0;
    let scale = 1;
    // What the canvas shows: the onset of its ring and the share drawn (-1: empty).
    let shownOnset: number | null = null;
    let shown = -1;
    const clear = () => {
      if (shown >= 0) g.clearRect(0, 0, element.width, element.height);
      shown = -1;
    };
    const draw = () => {
      const cue = onset.current;
      if (cue === null || side === 0) return clear();
      if (cue !== shownOnset) clear();
      shownOnset = cue;
      const share = ringShare(round.getView().x, cue, interval);
      // Drawn again only when the arc's end moves by a visible amount.
      if (shown >= 0 && Math.abs(share - shown) * Math.PI * side < 0.25) return;
      clear();
      if (share <= 0) return;
      shown = share;
      const size = side * scale;
      const width = STROKE * size;
      const radius = size / 2 - width / 2;
      g.beginPath();
      g.arc(size / 2, size / 2, radius, -Math.PI / 2, -Math.PI / 2 + share * 2 * Math.PI);
      g.lineWidth = width;
      g.strokeStyle = colour;
      g.globalAlpha = ALPHA;
      g.stroke();
      g.globalAlpha = 1;
    };
    const resize = (width: number) => {
      const next = Math.max(1, Math.round(width));
      const ratio = Math.min(2, window.devicePixelRatio || 1);
      // A box that only rounds to the next pixel keeps its canvas: a new canvas size clears
      // and allocates it again, in the frame of a new cue.
      if (side !== 0 && Math.abs(next - side) <= 1 && ratio === scale) return;
      side = next;
      scale = ratio;
      element.width = Math.round(side * scale);
      element.height = element.width;
      colour ||= getComputedStyle(element).getPropertyValue("--vx-brand").trim() || FALLBACK_COLOUR;
      g.clearRect(0, 0, element.width, element.height);
      shown = -1;
      draw();
    };
    // Sized from the observer's first report, after layout: nothing is measured by force.
    const observer =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) => {
            const box = entries[entries.length - 1]?.contentRect;
            if (box) resize(box.width);
          });
    if (observer) observer.observe(element);
    else resize(element.getBoundingClientRect().width);
    redraw.current = draw;
    const stop = round.subscribe(draw);
    return () => {
      stop();
      observer?.disconnect();
      redraw.current = () => {};
    };
  }, [round]);

  // A new cue (or none) shows before the frame is painted.
  useLayoutEffect(() => {
    onset.current = onsetMs;
    redraw.current();
  }, [onsetMs]);

  return <canvas ref={canvas} className="vx-color__ring" aria-hidden="true" />;
}

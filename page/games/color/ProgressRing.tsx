// The ring round the active ball: the share of its cue that has passed, drawn on a small
// processor-backed canvas straight from the clock on every published frame (no render, no
// layout). A stroked vector ring changed on every frame cost the web view far more to draw
// again than the same ring drawn here.
import { useEffect, useRef } from "react";
import type { ColorRound } from "./round";

/** Ring width and colour, as shares of the ring's box (the ball's box grown by 4 %). */
const STROKE = 0.044;
const ALPHA = 0.6;
const FALLBACK_COLOUR = "#1689dc";

/** The part of the cue passed at clock time x (0 to 1). */
export const ringShare = (x: number, onsetMs: number, intervalMs: number) => Math.min(1, Math.max(0, (x - onsetMs) / intervalMs));

export function ProgressRing({ round, onsetMs }: { round: ColorRound; onsetMs: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const element = canvas.current;
    const g = element?.getContext?.("2d", { willReadFrequently: true }) ?? null;
    if (!element || !g) return undefined;
    const interval = round.session.intervalMs;
    const colour = getComputedStyle(element).getPropertyValue("--vx-brand").trim() || FALLBACK_COLOUR;
    let side = 0;
    let scale = 1;
    let shown = -1;
    const measure = () => {
      const next = Math.max(1, Math.round(element.getBoundingClientRect().width));
      const ratio = Math.min(2, window.devicePixelRatio || 1);
      if (next === side && ratio === scale) return;
      side = next;
      scale = ratio;
      element.width = Math.round(side * scale);
      element.height = element.width;
      shown = -1;
      draw();
    };
    const draw = () => {
      const share = ringShare(round.getView().x, onsetMs, interval);
      // Drawn again only when the arc's end moves by a visible amount.
      if (Math.abs(share - shown) * Math.PI * side < 0.25 && shown >= 0) return;
      shown = share;
      const size = side * scale;
      const width = STROKE * size;
      const radius = size / 2 - width / 2;
      g.clearRect(0, 0, size, size);
      if (share <= 0) return;
      g.beginPath();
      g.arc(size / 2, size / 2, radius, -Math.PI / 2, -Math.PI / 2 + share * 2 * Math.PI);
      g.lineWidth = width;
      g.strokeStyle = colour;
      g.globalAlpha = ALPHA;
      g.stroke();
      g.globalAlpha = 1;
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    measure();
    const stop = round.subscribe(draw);
    return () => {
      stop();
      observer?.disconnect();
    };
  }, [round, onsetMs]);

  return <canvas ref={canvas} className="vx-color__ring" aria-hidden="true" />;
}

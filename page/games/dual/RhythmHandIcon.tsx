// The palm of one hand as a stroke drawing; the left hand is the right one mirrored.
import type { Hand } from "./patterns";

export function RhythmHandIcon({ hand }: { hand: Hand }) {
  return (
    <svg
      className="vx-dual-hand-icon"
      viewBox="0 0 48 52"
      width="48"
      height="52"
      aria-hidden="true"
      focusable="false"
      style={hand === "left" ? { transform: "scaleX(-1)" } : undefined}
    >
      <g fill="none" stroke="currentColor" strokeWidth="3" strokeLinecap="round" strokeLinejoin="round">
        <path d="M14 30 V12 a3 3 0 0 1 6 0 V26" />
        <path d="M20 24 V8 a3 3 0 0 1 6 0 V25" />
        <path d="M26 25 V10 a3 3 0 0 1 6 0 V27" />
        <path d="M32 27 V15 a3 3 0 0 1 6 0 V33 c0 9 -6 16 -14 16 h-2 c-6 0 -9 -3 -12 -8 l-6 -10 a3 3 0 0 1 5 -3 l5 6" />
      </g>
    </svg>
  );
}

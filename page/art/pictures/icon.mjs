// The application icon: a rounded tile with a beat pulse and the ball that meets it.
import { el, linear, radial, svg } from "../svg.mjs";

export const appIcon = () =>
  svg(
    512,
    512,
    el(
      "defs",
      {},
      linear("tile", [[0, "#2aa4f0"], [1, "#0a5fa0"]], 0, 0, 1, 1),
      radial("glow", [[0, "#ffffff", 0.35], [1, "#ffffff", 0]], 0.3, 0.2, 0.7),
      radial("ball", [[0, "#fff6d6"], [0.6, "#ffd66b"], [1, "#f0a81c"]], 0.35, 0.3, 0.75),
    ),
    el("rect", { x: 16, y: 16, width: 480, height: 480, rx: 112, fill: "url(#tile)" }),
    el("rect", { x: 16, y: 16, width: 480, height: 480, rx: 112, fill: "url(#glow)" }),
    el("path", {
      d: "M88 300H176L212 196L262 378L300 256L324 300H424",
      fill: "none",
      stroke: "#ffffff",
      "stroke-width": 30,
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
    }),
    el("circle", { cx: 372, cy: 176, r: 58, fill: "url(#ball)" }),
    el("circle", { cx: 372, cy: 176, r: 84, fill: "none", stroke: "#ffffff", "stroke-width": 10, "stroke-opacity": 0.35 }),
  );

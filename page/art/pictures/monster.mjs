// The fur-monster sheet of the colour game: two poses side by side. The colour game takes the
// left half, keeps its largest connected shape and recolours every saturated pixel, so the body
// is one saturated blob whose brightness carries the shading, and the eyes and mouth are grey.
import { el, n, radial, seeded, smoothClosed, svg } from "../svg.mjs";

const W = 1024;
const H = 512;

/** A furry outline: many points around an ellipse with slightly varied radii. */
const furOutline = (cx, cy, rx, ry, seed) => {
  const random = seeded(seed);
  const points = [];
  const count = 96;
  for (let i = 0; i < count; i += 1) {
    const angle = (i / count) * Math.PI * 2;
    const tuft = i % 2 === 0 ? 1 : 0.93 + random() * 0.03;
    const wobble = 1 + (random() - 0.5) * 0.03;
    points.push([cx + Math.cos(angle) * rx * tuft * wobble, cy + Math.sin(angle) * ry * tuft * wobble]);
  }
  return smoothClosed(points);
};

const eye = (x, y, open) =>
  open
    ? [
        el("ellipse", { cx: x, cy: y, rx: 34, ry: 40, fill: "#ffffff" }),
        el("circle", { cx: x + 6, cy: y + 6, r: 19, fill: "#2b2b2b" }),
        el("circle", { cx: x + 12, cy: y - 2, r: 7, fill: "#ffffff" }),
      ]
    : [
        el("path", {
          d: `M${n(x - 28)} ${n(y + 6)}Q${n(x)} ${n(y - 22)} ${n(x + 28)} ${n(y + 6)}`,
          fill: "none",
          stroke: "#2b2b2b",
          "stroke-width": 9,
          "stroke-linecap": "round",
        }),
      ];

const monster = (cx, open, seed) => [
  el("path", { d: furOutline(cx, 268, 196, 200, seed), fill: "url(#fur)" }),
  el("ellipse", { cx: cx - 70, cy: 452, rx: 46, ry: 28, fill: "url(#fur)" }),
  el("ellipse", { cx: cx + 70, cy: 452, rx: 46, ry: 28, fill: "url(#fur)" }),
  eye(cx - 66, 232, open),
  eye(cx + 66, 232, open),
  el("path", {
    d: `M${n(cx - 44)} ${n(318)}Q${n(cx)} ${n(366)} ${n(cx + 44)} ${n(318)}`,
    fill: "#3a3a3a",
    stroke: "#3a3a3a",
    "stroke-width": 8,
    "stroke-linejoin": "round",
  }),
  el("ellipse", { cx: cx - 118, cy: 300, rx: 24, ry: 14, fill: "#ffffff", "fill-opacity": 0.35 }),
  el("ellipse", { cx: cx + 118, cy: 300, rx: 24, ry: 14, fill: "#ffffff", "fill-opacity": 0.35 }),
];

export const furMonsterSheet = () =>
  svg(
    W,
    H,
    el(
      "defs",
      {},
      radial("fur", [[0, "#ff9cc6"], [0.45, "#ec4a8c"], [0.85, "#c01e62"], [1, "#9c1450"]], 0.4, 0.32, 0.75),
    ),
    monster(W / 4, true, 7),
    monster((3 * W) / 4, false, 11),
  );

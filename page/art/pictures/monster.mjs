// The fur-monster sheet of the colour game: two poses side by side. The colour game takes the
// left half, keeps its largest connected shape and recolours every saturated pixel by its
// brightness, so the body is one saturated, shaded blob and the eyes and mouth are grey.
import { el, n, radial, seeded, smoothClosed, svg } from "../svg.mjs";

const W = 1024;
const H = 512;
const CY = 262;
const R = 190;

/** A shaggy outline: tufts of varied length around a slightly squashed circle. */
const shaggyOutline = (cx, seed) => {
  const random = seeded(seed);
  const points = [];
  const count = 112;
  const phase = random() * Math.PI * 2;
  for (let i = 0; i < count; i += 1) {
    const angle = ((i + (random() - 0.5) * 0.5) / count) * Math.PI * 2;
    const swell = 1 + 0.03 * Math.sin(3 * angle + phase);
    const tuft = i % 2 === 0 ? 1.01 + random() * 0.045 : 0.95 + random() * 0.02;
    const r = R * swell * tuft;
    points.push([cx + Math.cos(angle) * r, CY + Math.sin(angle) * r * 1.02]);
  }
  return smoothClosed(points);
};

/** Short strands inside the body, pointing outwards, a shade darker or lighter than the fur. */
const strands = (cx, seed) => {
  const random = seeded(seed);
  const out = [];
  for (let i = 0; i < 90; i += 1) {
    const angle = random() * Math.PI * 2;
    const distance = R * (0.35 + random() * 0.45);
    const x = cx + Math.cos(angle) * distance;
    const y = CY + Math.sin(angle) * distance;
    // keep the face clear
    if (Math.abs(x - cx) < 110 && y > CY - 90 && y < CY + 100) continue;
    const length = 12 + random() * 12;
    const bend = (random() - 0.5) * 10;
    const ex = x + Math.cos(angle) * length;
    const ey = y + Math.sin(angle) * length;
    const light = random() < 0.45;
    out.push(
      el("path", {
        d: `M${n(x)} ${n(y)}Q${n((x + ex) / 2 - Math.sin(angle) * bend)} ${n((y + ey) / 2 + Math.cos(angle) * bend)} ${n(ex)} ${n(ey)}`,
        fill: "none",
        stroke: light ? "#ff8fbf" : "#b5185a",
        "stroke-width": 4,
        "stroke-linecap": "round",
        "stroke-opacity": light ? 0.55 : 0.35,
      }),
    );
  }
  return out;
};

const eye = (x, y, open) =>
  open
    ? [
        el("ellipse", { cx: x, cy: y, rx: 36, ry: 42, fill: "#ffffff" }),
        el("circle", { cx: x + 6, cy: y + 8, r: 20, fill: "#262626" }),
        el("circle", { cx: x + 13, cy: y, r: 7, fill: "#ffffff" }),
        el("circle", { cx: x - 2, cy: y + 16, r: 3.5, fill: "#ffffff" }),
      ]
    : [
        el("path", {
          d: `M${n(x - 28)} ${n(y + 8)}Q${n(x)} ${n(y - 20)} ${n(x + 28)} ${n(y + 8)}`,
          fill: "none",
          stroke: "#262626",
          "stroke-width": 10,
          "stroke-linecap": "round",
        }),
      ];

const monster = (cx, open, seed) => [
  el("ellipse", { cx: cx - 72, cy: 448, rx: 48, ry: 30, fill: "url(#fur)" }),
  el("ellipse", { cx: cx + 72, cy: 448, rx: 48, ry: 30, fill: "url(#fur)" }),
  el("path", { d: shaggyOutline(cx, seed), fill: "url(#fur)" }),
  strands(cx, seed + 100),
  eye(cx - 68, 226, open),
  eye(cx + 68, 226, open),
  el("path", {
    d: open
      ? `M${n(cx - 40)} ${n(312)}Q${n(cx)} ${n(358)} ${n(cx + 40)} ${n(312)}Z`
      : `M${n(cx - 48)} ${n(306)}Q${n(cx)} ${n(372)} ${n(cx + 48)} ${n(306)}Z`,
    fill: "#3a3a3a",
    stroke: "#3a3a3a",
    "stroke-width": 8,
    "stroke-linejoin": "round",
  }),
  el("ellipse", { cx, cy: open ? 332 : 334, rx: 16, ry: 7, fill: "#6a6a6a" }),
];

export const furMonsterSheet = () =>
  svg(
    W,
    H,
    el(
      "defs",
      {},
      radial("fur", [[0, "#ff9fc8"], [0.45, "#ec4a8c"], [0.82, "#c21f63"], [1, "#98124d"]], 0.4, 0.3, 0.78),
    ),
    monster(W / 4, true, 7),
    monster((3 * W) / 4, false, 11),
  );

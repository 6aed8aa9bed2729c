// The brain picture: a calm, glowing side view with the cerebellum lit, drawn for dark backgrounds.
import { el, linear, radial, smoothClosed, svg } from "../svg.mjs";

const cerebrum = [
  [150, 420], [140, 330], [190, 230], [290, 160], [410, 135], [530, 150], [630, 205], [690, 290],
  [700, 380], [660, 450], [560, 470], [470, 500], [360, 505], [250, 490],
];
const cerebellum = [[470, 505], [540, 470], [630, 470], [680, 520], [650, 585], [560, 610], [490, 580]];
const stem = [[440, 480], [500, 500], [500, 640], [470, 700], [430, 700], [440, 600]];

const folds = [
  "M230 270C290 240 320 300 380 260S470 220 520 250",
  "M200 360C260 330 300 380 360 350S450 300 520 330S610 330 650 300",
  "M300 200C330 240 380 230 420 200",
  "M540 190C560 240 610 240 640 260",
  "M250 440C300 410 350 440 400 420S470 400 520 420",
  "M600 380C620 410 650 420 680 400",
];

export const brainPicture = () =>
  svg(
    800,
    800,
    el(
      "defs",
      {},
      radial("halo", [[0, "#4aa3ff", 0.45], [1, "#4aa3ff", 0]], 0.5, 0.45, 0.5),
      linear("lobe", [[0, "#8fd0ff"], [1, "#2f7fd8"]], 0, 0, 1, 1),
      linear("little", [[0, "#ffe9a8"], [1, "#f0a81c"]], 0, 0, 1, 1),
    ),
    el("circle", { cx: 420, cy: 400, r: 380, fill: "url(#halo)" }),
    el("path", { d: smoothClosed(stem), fill: "#5a9de0" }),
    el("path", { d: smoothClosed(cerebrum), fill: "url(#lobe)" }),
    el("path", { d: smoothClosed(cerebellum), fill: "url(#little)" }),
    folds.map((d) =>
      el("path", { d, fill: "none", stroke: "#e8f5ff", "stroke-width": 10, "stroke-linecap": "round", "stroke-opacity": 0.7 }),
    ),
    [495, 525, 555].map((y, i) =>
      el("path", {
        d: `M${500 + i * 6} ${y + 10}C${560} ${y - 10} ${620} ${y - 6} ${660 - i * 8} ${y + 20}`,
        fill: "none",
        stroke: "#fff6d6",
        "stroke-width": 8,
        "stroke-linecap": "round",
        "stroke-opacity": 0.8,
      }),
    ),
  );

// The brain picture: a calm, glowing side view (facing left) with the cerebellum lit in the
// app's gold, drawn to sit on dark backgrounds at any opacity.
import { el, linear, radial, smoothClosed, svg } from "../svg.mjs";

const cerebrum = [
  [178, 448], [142, 370], [160, 282], [218, 212], [306, 164], [420, 142], [536, 156], [628, 204],
  [686, 278], [700, 356], [672, 420], [604, 448], [520, 452], [446, 476], [356, 490], [262, 482],
];
const cerebellum = [[508, 470], [566, 446], [640, 448], [686, 482], [672, 536], [604, 566], [530, 552], [496, 510]];
const stem = [[430, 462], [486, 470], [500, 560], [520, 660], [476, 676], [446, 580]];

const sulci = [
  "M250 430C300 400 360 392 420 372S500 330 560 322",
  "M470 152C456 196 470 240 440 282S420 340 430 372",
  "M210 300C250 270 300 290 340 262S400 240 420 214",
  "M200 370C250 350 290 372 340 346",
  "M530 190C520 230 560 250 548 290",
  "M600 240C580 270 620 300 610 340",
  "M330 180C350 210 330 236 356 256",
  "M300 456C340 440 380 452 420 432",
  "M610 400C640 390 660 370 680 380",
];

export const brainPicture = () =>
  svg(
    800,
    800,
    el(
      "defs",
      {},
      radial("halo", [[0, "#4aa3ff", 0.42], [0.6, "#4aa3ff", 0.12], [1, "#4aa3ff", 0]], 0.5, 0.48, 0.5),
      linear("lobe", [[0, "#a8dcff"], [0.55, "#5aa8f0"], [1, "#2a6fc8"]], 0.2, 0, 0.8, 1),
      linear("little", [[0, "#fff0bf"], [0.5, "#ffd66b"], [1, "#f0a81c"]], 0, 0, 0.6, 1),
      linear("stem", [[0, "#6aaef0"], [1, "#2f6fb8"]], 0, 0, 0, 1),
    ),
    el("circle", { cx: 420, cy: 400, r: 390, fill: "url(#halo)" }),
    el("path", { d: smoothClosed(stem), fill: "url(#stem)" }),
    el("path", { d: smoothClosed(cerebellum), fill: "url(#little)" }),
    [476, 498, 520, 542].map((y, i) =>
      el("path", {
        d: `M${522 + i * 4} ${y + 4}C${570} ${y - 14} ${630} ${y - 12} ${676 - i * 6} ${y + 10}`,
        fill: "none",
        stroke: "#fff8e0",
        "stroke-width": 7,
        "stroke-linecap": "round",
        "stroke-opacity": 0.85,
      }),
    ),
    el("path", { d: smoothClosed(cerebrum), fill: "url(#lobe)" }),
    sulci.map((d) =>
      el("path", { d, fill: "none", stroke: "#eaf6ff", "stroke-width": 9, "stroke-linecap": "round", "stroke-opacity": 0.75 }),
    ),
    [[250, 240, 6], [560, 260, 5], [380, 300, 4], [640, 330, 5], [300, 400, 4]].map(([cx, cy, r]) =>
      el("circle", { cx, cy, r, fill: "#ffffff", "fill-opacity": 0.85 }),
    ),
  );

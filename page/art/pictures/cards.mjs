// One card picture per game of the home catalogue: a calm scene that shows what the game asks for.
import { el, linear, n, radial, svg } from "../svg.mjs";

const W = 640;
const H = 400;

const frame = (id, top, bottom, ...scene) =>
  svg(
    W,
    H,
    el("defs", {}, linear(`${id}-sky`, [[0, top], [1, bottom]]), radial(`${id}-sun`, [[0, "#ffffff", 0.55], [1, "#ffffff", 0]], 0.8, 0.15, 0.45)),
    el("rect", { width: W, height: H, fill: `url(#${id}-sky)` }),
    el("rect", { width: W, height: H, fill: `url(#${id}-sun)` }),
    ...scene,
  );

const ball = (cx, cy, r, fill = "#ffd66b", stroke = "#e39a2f") => [
  el("circle", { cx, cy, r, fill, stroke, "stroke-width": r / 8 }),
  el("circle", { cx: cx - r * 0.35, cy: cy - r * 0.35, r: r * 0.28, fill: "#ffffff", "fill-opacity": 0.6 }),
];

const beatDots = (y, fromX, toX, count, colour, fade = false) =>
  Array.from({ length: count }, (_, i) =>
    el("circle", {
      cx: fromX + ((toX - fromX) * i) / (count - 1),
      cy: y,
      r: 9,
      fill: colour,
      "fill-opacity": fade ? Math.max(0.08, 1 - i / (count - 2)) : 1,
    }),
  );

const ground = (fill, y = 300) => el("path", { d: `M0 ${y}Q${W / 2} ${y - 40} ${W} ${y}V${H}H0Z`, fill });

const cards = {
  rhythm: () =>
    frame(
      "rhythm",
      "#dff1ff",
      "#f7fbff",
      el("path", { d: "M40 250H600", stroke: "#9cc9ee", "stroke-width": 8, "stroke-linecap": "round" }),
      beatDots(250, 80, 560, 7, "#9cc9ee"),
      el("circle", { cx: 400, cy: 250, r: 46, fill: "none", stroke: "#ffd66b", "stroke-width": 12 }),
      el("circle", { cx: 400, cy: 250, r: 66, fill: "none", stroke: "#ffd66b", "stroke-width": 5, "stroke-opacity": 0.5 }),
      ball(330, 250, 30, "#1689dc", "#0a5fa0"),
      el("path", { d: "M250 250h50", stroke: "#1689dc", "stroke-width": 8, "stroke-linecap": "round", "stroke-opacity": 0.35 }),
    ),
  rhythmContinue: () =>
    frame(
      "continue",
      "#e7e9ff",
      "#f8f9ff",
      beatDots(220, 80, 560, 8, "#6b7bff", true),
      [0, 1, 2].map((i) =>
        el("path", {
          d: `M${110 + i * 26} ${150 - i * 14}q${30 + i * 6} ${70 + i * 14} 0 ${140 + i * 28}`,
          fill: "none",
          stroke: "#6b7bff",
          "stroke-width": 8,
          "stroke-linecap": "round",
          "stroke-opacity": 0.7 - i * 0.2,
        }),
      ),
    ),
  rhythmDrive: () =>
    frame(
      "drive",
      "#d9f3ff",
      "#f1fbff",
      el("path", { d: "M250 120L390 120L600 400L40 400Z", fill: "#5b6b7d" }),
      [0, 1, 2, 3].map((i) =>
        el("rect", { x: 314, y: 140 + i * 70, width: 12, height: 36 + i * 8, rx: 4, fill: "#ffffff" }),
      ),
      el("rect", { x: 360, y: 270, width: 110, height: 90, rx: 22, fill: "#e23b3b" }),
      el("rect", { x: 376, y: 282, width: 78, height: 34, rx: 10, fill: "#d6eefc" }),
      el("circle", { cx: 380, cy: 362, r: 14, fill: "#263238" }),
      el("circle", { cx: 450, cy: 362, r: 14, fill: "#263238" }),
    ),
  rhythmFruit: () =>
    frame(
      "fruit",
      "#fff1e0",
      "#fffaf3",
      el("path", { d: "M110 360Q320 -20 530 360", fill: "none", stroke: "#f2b880", "stroke-width": 6, "stroke-dasharray": "6 14", "stroke-linecap": "round" }),
      el("circle", { cx: 320, cy: 170, r: 62, fill: "#f29a1f" }),
      el("path", { d: "M320 108q14 -30 40 -30", fill: "none", stroke: "#22a35a", "stroke-width": 8, "stroke-linecap": "round" }),
      el("path", { d: "M240 230L400 110", stroke: "#ffffff", "stroke-width": 10, "stroke-linecap": "round" }),
    ),
  rhythmDrum: () =>
    frame(
      "drum",
      "#ffe9e4",
      "#fff8f6",
      el("ellipse", { cx: 320, cy: 300, rx: 170, ry: 50, fill: "#b7413a" }),
      el("rect", { x: 150, y: 220, width: 340, height: 80, fill: "#d9534a" }),
      el("ellipse", { cx: 320, cy: 220, rx: 170, ry: 50, fill: "#fff3ec", stroke: "#b7413a", "stroke-width": 8 }),
      el("ellipse", { cx: 320, cy: 220, rx: 110, ry: 30, fill: "none", stroke: "#ffd66b", "stroke-width": 10 }),
      el("path", { d: "M230 80L300 200M410 80L340 200", stroke: "#8d5a3b", "stroke-width": 12, "stroke-linecap": "round" }),
    ),
  rhythmBasketball: () =>
    frame(
      "basket",
      "#ffeedd",
      "#fff9f2",
      el("rect", { x: 400, y: 70, width: 150, height: 100, rx: 8, fill: "#ffffff", stroke: "#9fb2c4", "stroke-width": 6 }),
      el("ellipse", { cx: 460, cy: 180, rx: 50, ry: 12, fill: "none", stroke: "#e25b1f", "stroke-width": 8 }),
      el("path", { d: "M414 184L430 240H490L506 184", fill: "none", stroke: "#c9d6e2", "stroke-width": 4 }),
      el("path", { d: "M150 330Q300 60 450 170", fill: "none", stroke: "#f2b880", "stroke-width": 5, "stroke-dasharray": "6 12" }),
      ball(190, 300, 40, "#f07e2d", "#b4521a"),
    ),
  rhythmSoccer: () =>
    frame(
      "soccer",
      "#def6e6",
      "#f4fcf6",
      ground("#7bcf8f", 280),
      el("path", { d: "M380 260V110H590V260", fill: "none", stroke: "#ffffff", "stroke-width": 10, "stroke-linejoin": "round" }),
      el("path", { d: "M390 130H580M390 160H580M390 190H580M390 220H580", stroke: "#ffffff", "stroke-width": 2, "stroke-opacity": 0.6 }),
      ball(200, 300, 38, "#ffffff", "#5b6b7d"),
      el("path", { d: "M240 290Q360 170 480 185", fill: "none", stroke: "#ffffff", "stroke-width": 5, "stroke-dasharray": "6 12" }),
    ),
  rhythmCannon: () =>
    frame(
      "cannon",
      "#e4f0ff",
      "#f6faff",
      ground("#a9d18e", 320),
      el("path", { d: "M320 60V330", stroke: "#1689dc", "stroke-width": 4, "stroke-dasharray": "10 10" }),
      el("rect", { x: 90, y: 250, width: 130, height: 46, rx: 22, fill: "#5b6b7d", transform: "rotate(-20 150 270)" }),
      el("circle", { cx: 140, cy: 300, r: 30, fill: "#8d5a3b" }),
      el("circle", { cx: 330, cy: 190, r: 40, fill: "#f2c48d" }),
      el("circle", { cx: 314, cy: 150, r: 14, fill: "#f2c48d" }),
      el("circle", { cx: 346, cy: 150, r: 14, fill: "#f2c48d" }),
      el("circle", { cx: 318, cy: 186, r: 5, fill: "#263238" }),
      el("circle", { cx: 342, cy: 186, r: 5, fill: "#263238" }),
    ),
  rhythmPaintball: () =>
    frame(
      "paint",
      "#f1e7ff",
      "#fbf8ff",
      [120, 80, 40].map((r, i) => el("circle", { cx: 320, cy: 200, r, fill: ["#ffffff", "#7a4dd8", "#ffffff"][i], stroke: "#7a4dd8", "stroke-width": 6 })),
      el("circle", { cx: 320, cy: 200, r: 16, fill: "#e23b3b" }),
      [[170, 120, "#2f8cff"], [470, 110, "#22a35a"], [480, 300, "#f29a1f"], [160, 290, "#e23b3b"]].map(([x, y, c]) =>
        el("circle", { cx: x, cy: y, r: 22, fill: c, "fill-opacity": 0.85 }),
      ),
    ),
  rhythmColor: () =>
    frame(
      "color",
      "#fff0f6",
      "#fffafd",
      ["#e23b3b", "#2f8cff", "#22a35a", "#f29a1f", "#7a4dd8", "#13a3a8"].map((c, i) =>
        el("circle", { cx: 170 + (i % 3) * 150, cy: 140 + Math.floor(i / 3) * 130, r: 48, fill: c }),
      ),
      ["#e23b3b", "#2f8cff", "#22a35a", "#f29a1f", "#7a4dd8", "#13a3a8"].map((_, i) => [
        el("circle", { cx: 155 + (i % 3) * 150, cy: 130 + Math.floor(i / 3) * 130, r: 9, fill: "#ffffff" }),
        el("circle", { cx: 185 + (i % 3) * 150, cy: 130 + Math.floor(i / 3) * 130, r: 9, fill: "#ffffff" }),
      ]),
    ),
};

export const CARD_FILES = {
  rhythm: "card-rhythm.svg",
  rhythmContinue: "card-rhythm-continue.svg",
  rhythmDrive: "card-rhythm-drive.svg",
  rhythmFruit: "card-rhythm-fruit.svg",
  rhythmDrum: "card-rhythm-drum.svg",
  rhythmBasketball: "card-rhythm-basketball.svg",
  rhythmSoccer: "card-rhythm-soccer.svg",
  rhythmCannon: "card-rhythm-cannon.svg",
  rhythmPaintball: "card-rhythm-paintball.svg",
  rhythmColor: "card-rhythm-color.svg",
};

export const cardPictures = () => Object.entries(CARD_FILES).map(([task, file]) => [file, cards[task]()]);
export { n };

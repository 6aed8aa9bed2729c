// One card picture per game of the home catalogue (16:9): a calm scene in soft colours that
// shows what the game asks for, with the golden beat mark that runs through the whole app.
import { el, furOutline, linear, n, radial, seeded, svg } from "../svg.mjs";

const W = 640;
const H = 360;
const GOLD = "#ffd66b";
const GOLD_DEEP = "#f0a81c";
const INK = "#143957";

const frame = (top, bottom, ...scene) =>
  svg(
    W,
    H,
    el(
      "defs",
      {},
      linear("sky", [[0, top], [1, bottom]]),
      radial("light", [[0, "#ffffff", 0.7], [1, "#ffffff", 0]], 0.82, 0.12, 0.5),
      radial("glow", [[0, GOLD, 0.75], [0.6, GOLD, 0.25], [1, GOLD, 0]]),
      radial("shade", [[0, INK, 0.22], [1, INK, 0]]),
    ),
    el("rect", { width: W, height: H, fill: "url(#sky)" }),
    el("rect", { width: W, height: H, fill: "url(#light)" }),
    ...scene,
  );

/** A soft shadow on the ground. */
const shadow = (cx, cy, rx, ry = rx * 0.22) => el("ellipse", { cx, cy, rx, ry, fill: "url(#shade)" });

/** The golden beat mark: a glowing ring with a bright centre. */
const beatMark = (cx, cy, r) => [
  el("circle", { cx, cy, r: r * 1.9, fill: "url(#glow)" }),
  el("circle", { cx, cy, r, fill: "none", stroke: GOLD, "stroke-width": r * 0.22 }),
  el("circle", { cx, cy, r: r * 1.35, fill: "none", stroke: GOLD, "stroke-width": r * 0.08, "stroke-opacity": 0.6 }),
];

/** A small eighth note. */
const note = (x, y, colour, scale = 1, opacity = 0.8) =>
  el(
    "g",
    { transform: `translate(${n(x)} ${n(y)}) scale(${n(scale)})`, fill: colour, "fill-opacity": opacity },
    el("ellipse", { cx: 0, cy: 0, rx: 9, ry: 7, transform: "rotate(-20)" }),
    el("rect", { x: 6, y: -34, width: 4, height: 34, rx: 2 }),
    el("path", { d: "M10 -34q14 6 12 20q-4 -10 -12 -12z" }),
  );

/** A glossy ball with a highlight. */
const ball = (cx, cy, r, light, dark) => [
  el("circle", { cx, cy, r, fill: dark }),
  el("circle", { cx: cx - r * 0.12, cy: cy - r * 0.12, r: r * 0.86, fill: light }),
  el("ellipse", { cx: cx - r * 0.38, cy: cy - r * 0.42, rx: r * 0.26, ry: r * 0.16, fill: "#ffffff", "fill-opacity": 0.7, transform: `rotate(-35 ${n(cx - r * 0.38)} ${n(cy - r * 0.42)})` }),
];

/** Rolling hills along the bottom. */
const hills = (back, front, y = 270) => [
  el("path", { d: `M0 ${y - 10}C120 ${y - 60} 240 ${y - 40} 330 ${y - 20}S520 ${y - 70} ${W} ${y - 30}V${H}H0Z`, fill: back }),
  el("path", { d: `M0 ${y + 20}C160 ${y - 10} 300 ${y + 10} 420 ${y}S580 ${y - 10} ${W} ${y + 10}V${H}H0Z`, fill: front }),
];

const dashedArc = (d, colour, width = 5) =>
  el("path", { d, fill: "none", stroke: colour, "stroke-width": width, "stroke-dasharray": "2 14", "stroke-linecap": "round" });

/** A small round animal face (bunny ears or duck bill by kind). */
const critter = (cx, cy, r, kind) => {
  const parts = [];
  if (kind === "bunny") {
    parts.push(
      el("ellipse", { cx: cx - r * 0.45, cy: cy - r * 1.25, rx: r * 0.24, ry: r * 0.62, fill: "#f6e7d8" }),
      el("ellipse", { cx: cx + r * 0.45, cy: cy - r * 1.25, rx: r * 0.24, ry: r * 0.62, fill: "#f6e7d8" }),
      el("ellipse", { cx: cx - r * 0.45, cy: cy - r * 1.22, rx: r * 0.11, ry: r * 0.42, fill: "#f5b5c4" }),
      el("ellipse", { cx: cx + r * 0.45, cy: cy - r * 1.22, rx: r * 0.11, ry: r * 0.42, fill: "#f5b5c4" }),
    );
  }
  parts.push(el("circle", { cx, cy, r, fill: kind === "duck" ? "#ffe27a" : "#f6e7d8" }));
  parts.push(el("circle", { cx: cx - r * 0.36, cy: cy - r * 0.1, r: r * 0.12, fill: INK }));
  parts.push(el("circle", { cx: cx + r * 0.36, cy: cy - r * 0.1, r: r * 0.12, fill: INK }));
  if (kind === "duck") {
    parts.push(el("ellipse", { cx, cy: cy + r * 0.28, rx: r * 0.36, ry: r * 0.18, fill: "#f29a1f" }));
  } else {
    parts.push(el("ellipse", { cx, cy: cy + r * 0.2, rx: r * 0.12, ry: r * 0.08, fill: "#e58aa0" }));
    parts.push(el("circle", { cx: cx - r * 0.6, cy: cy + r * 0.25, r: r * 0.14, fill: "#f5b5c4", "fill-opacity": 0.7 }));
    parts.push(el("circle", { cx: cx + r * 0.6, cy: cy + r * 0.25, r: r * 0.14, fill: "#f5b5c4", "fill-opacity": 0.7 }));
  }
  return parts;
};

const cards = {
  // A ball travels along the beat line and meets the golden target on the beat.
  rhythm: () =>
    frame(
      "#d6ecff",
      "#f5faff",
      hills("#cfe6f7", "#e3f1fb", 300),
      el("path", { d: "M40 200H600", stroke: "#a9cdea", "stroke-width": 10, "stroke-linecap": "round" }),
      [90, 170, 250, 330, 490, 570].map((x) => el("circle", { cx: x, cy: 200, r: 8, fill: "#ffffff", stroke: "#a9cdea", "stroke-width": 4 })),
      beatMark(410, 200, 40),
      [0.18, 0.3, 0.45].map((opacity, i) => el("circle", { cx: 250 + i * 34, cy: 200, r: 20 + i * 3, fill: "#1689dc", "fill-opacity": opacity })),
      ball(362, 200, 30, "#3aa6f0", "#0a5fa0"),
      note(120, 120, "#1689dc", 1.1),
      note(540, 110, GOLD_DEEP, 0.9),
      note(220, 92, "#7fb8e6", 0.75, 0.6),
    ),

  // The drum falls silent and the beat goes on in the head: solid beats fade into outlines.
  rhythmContinue: () =>
    frame(
      "#e4e6ff",
      "#f8f8ff",
      hills("#dcdff7", "#eceefc", 300),
      el("rect", { x: 52, y: 150, width: 34, height: 60, rx: 8, fill: "#6b7bff" }),
      el("path", { d: "M86 156L128 124V236L86 204Z", fill: "#6b7bff" }),
      [0, 1, 2].map((i) =>
        el("path", {
          d: `M${146 + i * 22} ${152 - i * 16}q${26 + i * 8} ${28 + i * 16} 0 ${56 + i * 32}`,
          fill: "none",
          stroke: "#6b7bff",
          "stroke-width": 8,
          "stroke-linecap": "round",
          "stroke-opacity": 0.75 - i * 0.22,
        }),
      ),
      Array.from({ length: 7 }, (_, i) => {
        const x = 250 + i * 56;
        const solid = i < 3;
        return el("circle", {
          cx: x,
          cy: 180,
          r: 15,
          fill: solid ? "#6b7bff" : "none",
          "fill-opacity": solid ? 1 - i * 0.2 : undefined,
          stroke: "#6b7bff",
          "stroke-width": solid ? 0 : 4,
          "stroke-dasharray": solid ? undefined : "6 6",
          "stroke-opacity": solid ? undefined : Math.max(0.3, 0.9 - (i - 3) * 0.18),
        });
      }),
      beatMark(530, 180, 20),
      note(420, 96, "#9aa3ff", 0.9, 0.7),
    ),

  // A small car on a road into the hills; lane marks and coins keep the beat.
  rhythmDrive: () =>
    frame(
      "#cdeeff",
      "#f2fbff",
      hills("#bfe3c4", "#a6d8ae", 210),
      el("path", { d: "M286 150H354L560 360H80Z", fill: "#6d7e90" }),
      el("path", { d: "M292 150H348L356 160H284Z", fill: "#8393a4" }),
      [[166, 12], [204, 18], [252, 26], [316, 36]].map(([y, h]) => el("rect", { x: 316, y, width: 8 + (y - 160) / 20, height: h, rx: 3, fill: "#ffffff", transform: `translate(${n(-(y - 160) / 40)} 0)` })),
      [[250, 232], [394, 196], [430, 282]].map(([x, y], i) => [
        el("circle", { cx: x, cy: y, r: 14 - i, fill: GOLD, stroke: GOLD_DEEP, "stroke-width": 3 }),
        el("rect", { x: x - 2, y: y - 7, width: 4, height: 14, rx: 2, fill: GOLD_DEEP }),
      ]),
      shadow(330, 338, 90, 14),
      el("rect", { x: 254, y: 262, width: 152, height: 66, rx: 22, fill: "#e23b3b" }),
      el("path", { d: "M278 264L296 226H364L382 264Z", fill: "#e23b3b" }),
      el("path", { d: "M290 258L302 234H358L370 258Z", fill: "#d6eefc" }),
      el("rect", { x: 268, y: 284, width: 30, height: 12, rx: 6, fill: "#ffd9a0" }),
      el("rect", { x: 362, y: 284, width: 30, height: 12, rx: 6, fill: "#ffd9a0" }),
      el("rect", { x: 306, y: 300, width: 48, height: 12, rx: 4, fill: "#ffffff" }),
      el("rect", { x: 262, y: 322, width: 30, height: 18, rx: 6, fill: "#263238" }),
      el("rect", { x: 368, y: 322, width: 30, height: 18, rx: 6, fill: "#263238" }),
    ),

  // A melon at the top of its arc, cut on the beat.
  rhythmFruit: () =>
    frame(
      "#ffe9d6",
      "#fff9f2",
      hills("#ffe0c2", "#fff0e0", 310),
      dashedArc("M110 330Q320 -10 530 330", "#f2b880"),
      beatMark(320, 150, 34),
      // the melon, cut through on the beat, its halves drifting apart along the cut
      el("g", { transform: "rotate(-30 320 150)" },
        el("g", { transform: "translate(-4 14)" },
          el("path", { d: "M268 150A52 52 0 0 0 372 150Z", fill: "#22a35a" }),
          el("path", { d: "M276 150A44 44 0 0 0 364 150Z", fill: "#ff6b6b" }),
          [296, 320, 344].map((x) => el("ellipse", { cx: x, cy: 166, rx: 3, ry: 5, fill: "#3a2a2a" })),
        ),
        el("g", { transform: "translate(4 -14)" },
          el("path", { d: "M268 150A52 52 0 0 1 372 150Z", fill: "#22a35a" }),
          el("path", { d: "M276 150A44 44 0 0 1 364 150Z", fill: "#ff6b6b" }),
          [304, 336].map((x) => el("ellipse", { cx: x, cy: 134, rx: 3, ry: 5, fill: "#3a2a2a" })),
        ),
        el("path", { d: "M190 150H450", stroke: "#ffffff", "stroke-width": 5, "stroke-linecap": "round", "stroke-opacity": 0.95 }),
      ),
      [[246, 112], [404, 200], [420, 118], [232, 190]].map(([x, y]) => el("circle", { cx: x, cy: y, r: 5, fill: "#ff6b6b", "fill-opacity": 0.8 })),
      ball(120, 300, 26, "#ffb347", "#e08a1e"),
      el("path", { d: "M120 274q4 -14 16 -18", fill: "none", stroke: "#22a35a", "stroke-width": 5, "stroke-linecap": "round" }),
      ball(528, 296, 22, "#ff7a7a", "#d84a4a"),
      note(560, 96, "#f29a1f", 0.9, 0.7),
    ),

  // A drum whose glowing ring closes in on the drum head.
  rhythmDrum: () =>
    frame(
      "#ffe6e0",
      "#fff8f5",
      hills("#ffd9cf", "#ffece6", 320),
      shadow(320, 322, 190, 22),
      el("path", { d: "M150 196V272A170 48 0 0 0 490 272V196Z", fill: "#d9534a" }),
      el("path", { d: "M150 196V272A170 48 0 0 0 490 272V196Z", fill: "url(#drum-side)" }),
      [190, 250, 320, 390, 450].map((x, i) =>
        el("path", { d: `M${x} ${i % 2 ? 210 : 238}L${x + (i % 2 ? 30 : -30)} ${i % 2 ? 300 : 290}`, stroke: "#ffe2b8", "stroke-width": 5, "stroke-linecap": "round" }),
      ),
      el("path", { d: "M150 272A170 48 0 0 0 490 272", fill: "none", stroke: "#b7413a", "stroke-width": 10 }),
      el("ellipse", { cx: 320, cy: 196, rx: 170, ry: 48, fill: "#fff6ee", stroke: "#b7413a", "stroke-width": 10 }),
      el("ellipse", { cx: 320, cy: 196, rx: 92, ry: 26, fill: "url(#glow)" }),
      el("ellipse", { cx: 320, cy: 196, rx: 70, ry: 19, fill: "none", stroke: GOLD, "stroke-width": 8 }),
      el("ellipse", { cx: 320, cy: 196, rx: 128, ry: 36, fill: "none", stroke: GOLD_DEEP, "stroke-width": 4, "stroke-dasharray": "10 10", "stroke-opacity": 0.7 }),
      el("path", { d: "M196 54L292 178", stroke: "#9a6a45", "stroke-width": 12, "stroke-linecap": "round" }),
      el("circle", { cx: 292, cy: 178, r: 10, fill: "#f3d9b8" }),
      el("path", { d: "M458 60L356 172", stroke: "#9a6a45", "stroke-width": 12, "stroke-linecap": "round" }),
      el("circle", { cx: 356, cy: 172, r: 10, fill: "#f3d9b8" }),
      note(110, 110, "#e2655c", 1, 0.7),
      note(540, 120, GOLD_DEEP, 0.85, 0.8),
    ),

  // A ball on its arc to the hoop.
  rhythmBasketball: () =>
    frame(
      "#ffe8d4",
      "#fff8f0",
      el("path", { d: `M0 286H${W}V${H}H0Z`, fill: "#f2c896" }),
      el("path", { d: `M0 286H${W}`, stroke: "#e3a86a", "stroke-width": 4 }),
      el("path", { d: "M120 360Q320 300 520 360", fill: "none", stroke: "#ffffff", "stroke-width": 4, "stroke-opacity": 0.7 }),
      el("rect", { x: 484, y: 130, width: 14, height: 160, fill: "#8ea2b5" }),
      el("rect", { x: 392, y: 46, width: 176, height: 112, rx: 10, fill: "#ffffff", stroke: "#9fb2c4", "stroke-width": 6 }),
      el("rect", { x: 446, y: 92, width: 68, height: 50, rx: 4, fill: "none", stroke: "#e25b1f", "stroke-width": 5 }),
      el("path", { d: "M430 172L444 226H516L530 172", fill: "none", stroke: "#dfe7ef", "stroke-width": 4 }),
      el("path", { d: "M444 172L466 226M466 172L480 226M494 172L494 226M516 172L500 226M530 172L512 226", stroke: "#dfe7ef", "stroke-width": 3 }),
      el("ellipse", { cx: 480, cy: 170, rx: 52, ry: 12, fill: "none", stroke: "#e25b1f", "stroke-width": 8 }),
      dashedArc("M160 250Q290 30 452 150", "#f0a86a"),
      beatMark(480, 170, 14),
      shadow(160, 296, 50, 10),
      ball(160, 248, 40, "#f68a3c", "#c9561d"),
      el("path", { d: "M124 234Q160 256 196 234M160 208V288M132 270Q160 244 188 270", fill: "none", stroke: "#8a3a12", "stroke-width": 3.5, "stroke-linecap": "round", "stroke-opacity": 0.7 }),
    ),

  // A ball flying toward the middle of the goal.
  rhythmSoccer: () =>
    frame(
      "#d8f3e2",
      "#f3fcf6",
      el("path", { d: `M0 230H${W}V${H}H0Z`, fill: "#7cc98d" }),
      [0, 1, 2, 3].map((i) => el("path", { d: `M0 ${250 + i * 30}H${W}`, stroke: "#8fd3a0", "stroke-width": 14, "stroke-opacity": 0.6 })),
      el("path", { d: "M380 240V96H600V240", fill: "none", stroke: "#ffffff", "stroke-width": 10, "stroke-linejoin": "round" }),
      Array.from({ length: 9 }, (_, i) => el("path", { d: `M${400 + i * 24} 100V238`, stroke: "#ffffff", "stroke-width": 2, "stroke-opacity": 0.55 })),
      Array.from({ length: 6 }, (_, i) => el("path", { d: `M384 ${118 + i * 22}H596`, stroke: "#ffffff", "stroke-width": 2, "stroke-opacity": 0.55 })),
      beatMark(490, 168, 22),
      dashedArc("M200 270Q320 120 470 165", "#ffffff"),
      shadow(180, 300, 46, 9),
      ball(180, 262, 36, "#ffffff", "#c9d3dc"),
      el("path", { d: "M180 248l12 9-5 14h-14l-5-14z", fill: "#2d3b48" }),
      el("path", { d: "M150 250l10 4M210 250l-10 4M168 292l6-12M192 292l-6-12", stroke: "#2d3b48", "stroke-width": 4, "stroke-linecap": "round" }),
    ),

  // A small cannon waits for the bunny to reach the centre line.
  rhythmCannon: () =>
    frame(
      "#dbeeff",
      "#f5faff",
      hills("#cfe8bf", "#b5dca0", 280),
      el("path", { d: "M360 50V300", stroke: "#1689dc", "stroke-width": 4, "stroke-dasharray": "10 10", "stroke-opacity": 0.7 }),
      beatMark(360, 186, 16),
      shadow(450, 262, 42, 8),
      critter(450, 212, 34, "bunny"),
      [0, 1, 2].map((i) => el("path", { d: `M${500 + i * 6} ${196 + i * 16}h${22 - i * 4}`, stroke: "#8ea2b5", "stroke-width": 4, "stroke-linecap": "round", "stroke-opacity": 0.6 })),
      dashedArc("M236 196Q300 110 352 178", "#8ea2b5", 4),
      shadow(140, 300, 80, 12),
      el("g", { transform: "rotate(-24 140 250)" },
        el("rect", { x: 96, y: 224, width: 150, height: 52, rx: 24, fill: "#56687a" }),
        el("rect", { x: 226, y: 218, width: 22, height: 64, rx: 8, fill: "#3f4f5f" }),
        el("rect", { x: 110, y: 232, width: 90, height: 10, rx: 5, fill: "#ffffff", "fill-opacity": 0.25 }),
      ),
      el("circle", { cx: 140, cy: 276, r: 34, fill: "#a3724e" }),
      el("circle", { cx: 140, cy: 276, r: 12, fill: "#6e4a31" }),
    ),

  // Paint splashes on a target board as a duck crosses the centre.
  rhythmPaintball: () =>
    frame(
      "#efe4ff",
      "#fbf8ff",
      hills("#e4d6fb", "#f1e9fd", 300),
      shadow(320, 316, 140, 16),
      el("rect", { x: 312, y: 250, width: 16, height: 66, fill: "#a08ccf" }),
      [118, 88, 58, 28].map((r, i) => el("circle", { cx: 320, cy: 170, r, fill: i % 2 ? "#7a4dd8" : "#ffffff", stroke: "#7a4dd8", "stroke-width": 5 })),
      [[258, 118, "#2f8cff", 26, 1], [392, 214, "#22a35a", 22, 2], [372, 102, "#f29a1f", 18, 3], [250, 222, "#e23b3b", 20, 4]].map(([x, y, c, r, seed]) =>
        el("path", { d: furOutline(x, y, r, r, seed, 18, 0.45), fill: c, "fill-opacity": 0.9 }),
      ),
      el("path", { d: "M320 30V320", stroke: GOLD_DEEP, "stroke-width": 4, "stroke-dasharray": "8 10", "stroke-opacity": 0.8 }),
      critter(320, 170, 24, "duck"),
      [[90, 110, "#e23b3b"], [560, 90, "#2f8cff"], [540, 250, "#22a35a"]].map(([x, y, c]) => ball(x, y, 14, c, INK)),
    ),

  // Fur balls in a grid; one carries the target colour.
  rhythmColor: () =>
    frame(
      "#ffe8f2",
      "#fffafd",
      hills("#ffdcea", "#ffeef5", 320),
      ["#e23b3b", "#2f8cff", "#22a35a", "#f29a1f", "#7a4dd8", "#13a3a8"].map((colour, i) => {
        const cx = 170 + (i % 3) * 150;
        const cy = 118 + Math.floor(i / 3) * 130;
        const target = i === 1;
        return [
          target ? beatMark(cx, cy, 52) : null,
          el("path", { d: furOutline(cx, cy, 48, 48, 31 + i, 48, 0.1), fill: colour }),
          el("circle", { cx: cx - 16, cy: cy - 6, r: 11, fill: "#ffffff" }),
          el("circle", { cx: cx + 16, cy: cy - 6, r: 11, fill: "#ffffff" }),
          el("circle", { cx: cx - 14, cy: cy - 4, r: 5.5, fill: "#2b2b2b" }),
          el("circle", { cx: cx + 18, cy: cy - 4, r: 5.5, fill: "#2b2b2b" }),
          el("path", { d: `M${cx - 10} ${cy + 16}q10 8 20 0`, fill: "none", stroke: "#2b2b2b", "stroke-width": 3, "stroke-linecap": "round" }),
        ];
      }),
    ),
};

// The drum's side gets its own shading on top of the frame's shared gradients.
const DRUM_SIDE = linear("drum-side", [[0, "#000000", 0.18], [0.35, "#ffffff", 0.12], [0.7, "#000000", 0], [1, "#000000", 0.25]], 0, 0, 1, 0);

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

export const cardPictures = () =>
  Object.entries(CARD_FILES).map(([task, file]) => {
    let picture = cards[task]();
    if (task === "rhythmDrum") picture = picture.replace("</defs>", `${DRUM_SIDE}</defs>`);
    return [file, picture];
  });

export { seeded };

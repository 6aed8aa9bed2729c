// Draws the road on a 2-D canvas from one snapshot: background, scrolling lane marks, the
// lane-change line, coins and barriers, arrow cards, collected-coin sparks and the cars.
// Sizes are CSS pixels; the caller sets the device-pixel transform.
import { pictureReady, type DrivePictures } from "./art";
import { isRapid, laneLineLeadMs, travelTimeMs, type DriveConfig } from "./config";
import { roadDistance } from "./road";
import type { DriveTarget } from "./schedule";
import type { DriveTrial } from "./stats";
import { ARROWS, CARD_CHANGE, CARD_DIRECTION, CAR_NAMES, LANE_LINE, LANE_NAMES } from "./texts";

export interface RoadSceneInput {
  config: DriveConfig;
  elapsedMs: number;
  lanes: readonly [number, number] | readonly number[];
  targets: readonly DriveTarget[];
  trials: readonly DriveTrial[];
  active: boolean;
  markCueShown?: (id: string, t: number) => number | undefined;
  reducedMotion: boolean;
  pictures: DrivePictures | null;
}

export const CAR_LINE = 0.79;
const TRAVEL_SPAN = 0.89;
const SPARK_MS = 650;

export interface RoadGeometry {
  left: number;
  width: number;
  height: number;
  twoCars: boolean;
}

export function roadGeometry(canvasWidth: number, canvasHeight: number, config: Pick<DriveConfig, "mode">): RoadGeometry {
  const width = Math.min(canvasWidth, 1.65 * canvasHeight);
  return { left: (canvasWidth - width) / 2, width, height: canvasHeight, twoCars: config.mode === "dual" };
}

/** The x of a car's (possibly fractional) lane. */
export function laneX(geometry: RoadGeometry, car: number, lane: number): number {
  const [a, b] = geometry.twoCars ? (car === 1 ? [0.55, 0.65] : [0.35, 0.45]) : [0.4, 0.6];
  return geometry.left + geometry.width * (a + (b - a) * lane);
}

/** The y of an object `ahead` screens of road before the car. */
export function objectY(height: number, ahead: number): number {
  return (-0.1 + (1 - ahead) * TRAVEL_SPAN) * height;
}

export function laneLineY(height: number, config: DriveConfig): number {
  return CAR_LINE * height - TRAVEL_SPAN * height * (laneLineLeadMs(config) / travelTimeMs(config));
}

/**
 * The road and the canvases drawn onto it are kept in memory and drawn by the processor
 * (the hint for a canvas that is read back often), all of one kind so that copying from
 * one to another stays a plain copy. Drawn through the web view's graphics layer instead,
 * every shape of every frame goes through it, which costs far more than the few shapes a
 * frame draws wherever the graphics are a software renderer.
 */
export const ROAD_CANVAS: CanvasRenderingContext2DSettings = { willReadFrequently: true };

let backdrop: { key: string; canvas: HTMLCanvasElement } | null = null;

function background(width: number, height: number, geometry: RoadGeometry, scale: number): HTMLCanvasElement | null {
  const key = `${width}x${height}x${scale}x${geometry.twoCars}`;
  if (backdrop?.key === key) return backdrop.canvas;
  if (typeof document === "undefined") return null;
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const g = canvas.getContext("2d", ROAD_CANVAS);
  if (!g) return null;
  g.setTransform(scale, 0, 0, scale, 0, 0);
  const sky = g.createRadialGradient(width / 2, height * 0.35, 0, width / 2, height * 0.35, Math.max(width, height) * 0.75);
  sky.addColorStop(0, "#1d3f72");
  sky.addColorStop(0.6, "#0f2447");
  sky.addColorStop(1, "#081429");
  g.fillStyle = sky;
  g.fillRect(0, 0, width, height);
  const [from, to] = geometry.twoCars ? [0.27, 0.73] : [0.29, 0.71];
  const x0 = geometry.left + geometry.width * from;
  const x1 = geometry.left + geometry.width * to;
  const road = g.createLinearGradient(x0, 0, x1, 0);
  road.addColorStop(0, "#1b2233");
  road.addColorStop(0.5, "#262f45");
  road.addColorStop(1, "#1b2233");
  g.fillStyle = road;
  g.fillRect(x0, 0, x1 - x0, height);
  for (const x of [x0, x1]) {
    for (const [w, alpha] of [[14, 0.08], [8, 0.16], [3, 0.9]] as const) {
      g.fillStyle = `rgba(110, 200, 255, ${alpha})`;
      g.fillRect(x - w / 2, 0, w, height);
    }
  }
  backdrop = { key, canvas };
  return canvas;
}

/**
 * The pictures rasterised once at the size they are drawn (vector pictures drawn straight
 * onto a canvas are rasterised again on every draw), all on one sheet large enough for the
 * web view to keep it in the same store as the road canvas: a small canvas per picture would
 * be copied across to the road canvas on every draw, which costs more than the whole backdrop.
 */
const SHEET_WIDTH = 1024;
const SHEET_HEIGHT = 512;
const SHEET_GAP = 2;

interface SheetSpot {
  x: number;
  y: number;
  w: number;
  h: number;
}

let sheet: { canvas: HTMLCanvasElement; g: CanvasRenderingContext2D; spots: Map<string, SheetSpot>; x: number; y: number; row: number } | null = null;

/** The spot of `key` (w × h device pixels) on the sheet; `paint` draws it there the first time. */
function sheetSpot(key: string, w: number, h: number, paint: (g: CanvasRenderingContext2D, x: number, y: number) => void): SheetSpot | null {
  if (typeof document === "undefined" || w > SHEET_WIDTH || h > SHEET_HEIGHT) return null;
  if (!sheet) {
    const canvas = document.createElement("canvas");
    canvas.width = SHEET_WIDTH;
    canvas.height = SHEET_HEIGHT;
    const g = canvas.getContext("2d", ROAD_CANVAS);
    if (!g) return null;
    sheet = { canvas, g, spots: new Map(), x: 0, y: 0, row: 0 };
  }
  const found = sheet.spots.get(key);
  if (found) return found;
  if (sheet.x + w > SHEET_WIDTH) {
    sheet.x = 0;
    sheet.y += sheet.row + SHEET_GAP;
    sheet.row = 0;
  }
  if (sheet.y + h > SHEET_HEIGHT) {
    // Full (the road was resized often): start the sheet again.
    sheet.g.clearRect(0, 0, SHEET_WIDTH, SHEET_HEIGHT);
    sheet.spots.clear();
    sheet.x = 0;
    sheet.y = 0;
    sheet.row = 0;
  }
  const spot = { x: sheet.x, y: sheet.y, w, h };
  paint(sheet.g, spot.x, spot.y);
  sheet.spots.set(key, spot);
  sheet.x += w + SHEET_GAP;
  sheet.row = Math.max(sheet.row, h);
  return spot;
}

/** Draws a picture at (x, y) with size (width, height) in CSS pixels, from the sheet when it can. */
function drawPicture(g: CanvasRenderingContext2D, image: HTMLImageElement, name: string, x: number, y: number, width: number, height: number, scale: number): void {
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  const spot = sheetSpot(`${name}:${w}x${h}`, w, h, (sheetG, sx, sy) => sheetG.drawImage(image, sx, sy, w, h));
  if (spot && sheet) g.drawImage(sheet.canvas, spot.x, spot.y, spot.w, spot.h, x, y, width, height);
  else g.drawImage(image, x, y, width, height);
}

function roundedRect(g: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  g.beginPath();
  g.moveTo(x + r, y);
  g.arcTo(x + w, y, x + w, y + h, r);
  g.arcTo(x + w, y + h, x, y + h, r);
  g.arcTo(x, y + h, x, y, r);
  g.arcTo(x, y, x + w, y, r);
  g.closePath();
}

const recentCoins: DriveTrial[] = [];

/** An arrow card with its top left corner at (left, top). */
function drawCard(g: CanvasRenderingContext2D, left: number, top: number, w: number, h: number, car: number, lane: number, line: string, fontSize: number): void {
  const cx = left + w / 2;
  const cy = top + h / 2;
  roundedRect(g, left, top, w, h, 10);
  g.fillStyle = car === 1 ? "rgba(38, 120, 230, 0.92)" : "rgba(236, 162, 30, 0.94)";
  g.fill();
  g.fillStyle = "#ffffff";
  g.textAlign = "center";
  g.textBaseline = "middle";
  g.font = `700 ${fontSize * 1.7}px sans-serif`;
  g.fillText(ARROWS[lane === 1 ? 1 : 0], cx, cy - h * 0.17);
  g.font = `600 ${fontSize * 0.85}px sans-serif`;
  g.fillText(line, cx, cy + h * 0.27);
}

/**
 * The part of the road's width in which anything moves: the road band with its side lights,
 * the arrow cards, sparks and the lane-line label. Outside it the backdrop never changes.
 */
const MOVING_FROM = 0.17;
const MOVING_TO = 0.87;

/** The strip of the canvas (CSS pixels, whole device pixels) that a frame draws again. */
export function movingStrip(geometry: RoadGeometry, canvasWidth: number, scale: number): { x: number; width: number } {
  const from = Math.max(0, Math.floor((geometry.left + geometry.width * MOVING_FROM) * scale) / scale);
  const to = Math.min(canvasWidth, Math.ceil((geometry.left + geometry.width * MOVING_TO) * scale) / scale);
  return { x: from, width: Math.max(0, to - from) };
}

/**
 * Draws the scene. With `whole` false only the moving strip is drawn again over what the
 * previous frame left (the web view then repaints only that strip of the page); the first
 * frame after the canvas was cleared or resized draws the whole canvas.
 */
export function drawRoadScene(g: CanvasRenderingContext2D, width: number, height: number, scale: number, scene: RoadSceneInput, whole = true): void {
  const { config } = scene;
  const geometry = roadGeometry(width, height, config);
  const rapid = isRapid(config);
  const T = scene.elapsedMs;
  const here = roadDistance(config, T);
  const strip = whole ? { x: 0, width } : movingStrip(geometry, width, scale);
  const bg = background(width, height, geometry, scale);
  g.save();
  g.beginPath();
  g.rect(strip.x, 0, strip.width, height);
  g.clip();
  if (bg) g.drawImage(bg, strip.x * scale, 0, strip.width * scale, bg.height, strip.x, 0, strip.width, height);
  else {
    g.fillStyle = "#0f2447";
    g.fillRect(strip.x, 0, strip.width, height);
  }

  // Lane marks and side lights scroll with the road.
  const period = 0.36 * height;
  const scroll = (here * TRAVEL_SPAN * height) % period;
  g.save();
  g.setLineDash([period * 0.45, period * 0.55]);
  g.lineDashOffset = -scroll;
  g.lineWidth = Math.max(2, geometry.width * 0.006);
  g.strokeStyle = "rgba(255, 236, 170, 0.85)";
  const marks = geometry.twoCars ? [0.4, 0.5, 0.6] : [0.5];
  for (const m of marks) {
    const x = geometry.left + geometry.width * m;
    g.strokeStyle = m === 0.5 ? "rgba(255, 236, 170, 0.85)" : "rgba(200, 220, 255, 0.45)";
    g.beginPath();
    g.moveTo(x, height);
    g.lineTo(x, 0);
    g.stroke();
  }
  g.restore();
  const [edge0, edge1] = geometry.twoCars ? [0.27, 0.73] : [0.29, 0.71];
  g.fillStyle = "rgba(140, 220, 255, 0.8)";
  for (let y = scroll - period; y < height + period; y += period) {
    for (const e of [edge0 - 0.03, edge1 + 0.03]) {
      g.beginPath();
      g.arc(geometry.left + geometry.width * e, y, Math.max(2, height * 0.006), 0, Math.PI * 2);
      g.fill();
    }
  }

  // The car line guide, and the lane-change line of the rhythm task.
  const carY = CAR_LINE * height;
  g.save();
  g.setLineDash([6, 6]);
  g.strokeStyle = "rgba(255, 255, 255, 0.35)";
  g.lineWidth = 1.5;
  g.beginPath();
  g.moveTo(geometry.left + geometry.width * edge0, carY);
  g.lineTo(geometry.left + geometry.width * edge1, carY);
  g.stroke();
  g.restore();
  const fontSize = Math.max(11, Math.min(16, height * 0.028));
  if (config.task === "rhythm") {
    const y = laneLineY(height, config);
    g.fillStyle = "rgba(120, 255, 214, 0.25)";
    g.fillRect(geometry.left + geometry.width * edge0, y - 4, geometry.width * (edge1 - edge0), 8);
    g.fillStyle = "#7dffd6";
    g.fillRect(geometry.left + geometry.width * edge0, y - 1.5, geometry.width * (edge1 - edge0), 3);
    g.font = `600 ${fontSize}px sans-serif`;
    g.textAlign = "left";
    g.textBaseline = "bottom";
    g.fillText(LANE_LINE, geometry.left + geometry.width * edge1 + 8, y + fontSize / 2);
  }

  // Coins and barriers.
  const pics = scene.pictures;
  const unit = geometry.width * (geometry.twoCars ? 0.085 : 0.12);
  const cards: { x: number; car: number; lane: number }[] = [];
  for (const target of scene.targets) {
    let lane = target.lane;
    if (target.cueAtMs !== undefined && scene.active && scene.markCueShown) {
      const shown = scene.markCueShown(target.id, T);
      if (shown === undefined && rapid) continue;
      if (shown !== undefined) lane = shown;
    }
    const x = laneX(geometry, target.car, lane);
    const y = objectY(height, roadDistance(config, target.arrivalMs) - here);
    if (target.kind === "coin") {
      const size = unit * 0.75;
      g.fillStyle = "rgba(255, 205, 70, 0.22)";
      g.beginPath();
      g.arc(x, y, size * 0.8, 0, Math.PI * 2);
      g.fill();
      if (pictureReady(pics?.coin)) drawPicture(g, pics!.coin, "coin", x - size / 2, y - size / 2, size, size, scale);
      else if (rapid) {
        g.fillStyle = "#ffd64a";
        g.beginPath();
        g.arc(x, y, size / 2, 0, Math.PI * 2);
        g.fill();
      }
    } else {
      const w = unit * 1.05;
      const h = (w * 56) / 120;
      if (pictureReady(pics?.barrier)) drawPicture(g, pics!.barrier, "barrier", x - w / 2, y - h / 2, w, h, scale);
      else if (rapid) {
        g.fillStyle = "#e0402f";
        g.fillRect(x - w / 2, y - h / 2, w, h);
      }
    }
    if (config.task === "reaction") cards.push({ x: (laneX(geometry, target.car, 0) + laneX(geometry, target.car, 1)) / 2, car: target.car, lane });
  }

  // Arrow cards of the reaction task (each kind drawn once onto the sheet).
  for (const card of cards) {
    const line = `${geometry.twoCars ? CAR_NAMES[card.car === 1 ? 1 : 0] : rapid ? CARD_DIRECTION : CARD_CHANGE} · ${LANE_NAMES[card.lane === 1 ? 1 : 0]}`;
    const w = Math.max(unit * 1.3, fontSize * 6.2);
    const h = fontSize * 3.6;
    const left = card.x - w / 2;
    const top = 0.29 * height - h / 2;
    // Room for the text that may stand out of the card's box (as when drawn straight on).
    const margin = fontSize;
    const sw = Math.max(1, Math.ceil((w + 2 * margin) * scale));
    const sh = Math.max(1, Math.ceil((h + 2 * margin) * scale));
    const spot = sheetSpot(`card:${card.car}:${card.lane}:${line}:${w}x${h}:${fontSize}:${scale}`, sw, sh, (sheetG, sx, sy) => {
      sheetG.save();
      sheetG.translate(sx, sy);
      sheetG.scale(scale, scale);
      drawCard(sheetG, margin, margin, w, h, card.car, card.lane, line, fontSize);
      sheetG.restore();
    });
    if (spot && sheet) g.drawImage(sheet.canvas, spot.x, spot.y, spot.w, spot.h, left - margin, top - margin, spot.w / scale, spot.h / scale);
    else drawCard(g, left, top, w, h, card.car, card.lane, line, fontSize);
  }

  // Sparks of the coins just collected.
  if (!scene.reducedMotion) {
    // The last six coins collected, found from the end of the list and drawn oldest first.
    let found = 0;
    for (let i = scene.trials.length - 1; i >= 0 && found < 6; i -= 1) {
      const trial = scene.trials[i]!;
      if (trial.targetKind === "coin" && trial.correct) recentCoins[found++] = trial;
    }
    while (found > 0) {
      const trial = recentCoins[--found]!;
      const age = T - trial.expectedAtMs;
      if (age < 0 || age > SPARK_MS) continue;
      const f = age / SPARK_MS;
      const x = laneX(geometry, trial.car, scene.lanes[trial.car === 1 ? 1 : 0] ?? 0);
      g.globalAlpha = 1 - f;
      g.fillStyle = "#ffe066";
      for (let k = 0; k < 6; k += 1) {
        const a = (k / 6) * Math.PI * 2 + 0.3;
        const r = unit * (0.3 + 0.9 * f);
        g.beginPath();
        g.arc(x + Math.cos(a) * r, carY - unit * 0.4 + Math.sin(a) * r, Math.max(1.5, unit * 0.06 * (1 - f)), 0, Math.PI * 2);
        g.fill();
      }
      g.font = `700 ${fontSize * 1.2}px sans-serif`;
      g.textAlign = "center";
      g.textBaseline = "middle";
      g.fillText("+1", x, carY - unit * (0.9 + 0.8 * f));
      g.globalAlpha = 1;
    }
  }

  // The cars.
  const carCount = geometry.twoCars ? 2 : 1;
  const carW = unit * 0.62;
  const carH = (carW * 112) / 64;
  for (let car = 0; car < carCount; car += 1) {
    const x = laneX(geometry, car, scene.lanes[car] ?? 0);
    g.fillStyle = "rgba(0, 0, 0, 0.35)";
    g.beginPath();
    g.ellipse(x + carW * 0.08, carY + carH * 0.08, carW * 0.6, carH * 0.52, 0, 0, Math.PI * 2);
    g.fill();
    const picture = car === 1 ? pics?.blueCar : pics?.car;
    if (pictureReady(picture)) drawPicture(g, picture, car === 1 ? "blueCar" : "car", x - carW / 2, carY - carH / 2, carW, carH, scale);
    else {
      g.fillStyle = car === 1 ? "#3f8cf0" : "#f2b632";
      roundedRect(g, x - carW / 2, carY - carH / 2, carW, carH, carW * 0.3);
      g.fill();
    }
  }
  g.restore();
}

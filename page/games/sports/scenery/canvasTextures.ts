// Pictures drawn at run time on 2-D canvases: grass bump, LED banner, combo screen, gradients.
// The drawing functions take a canvas source, so the scenery can be built where no canvas
// exists (they then give no picture).

export type Canvas2D = {
  width: number;
  height: number;
  getContext(kind: "2d"): CanvasRenderingContext2D | null;
};
/** Makes a canvas of the given size, or null where none can be made. */
export type CanvasSource = (width: number, height: number) => Canvas2D | null;

export const browserCanvas: CanvasSource = (width, height) => {
  if (typeof document === "undefined") return null;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
};

export const FONT_FAMILY = '"PingFang SC","Hiragino Sans GB","Microsoft YaHei",sans-serif';
export const DEFAULT_ORG_NAME = "Tempodeck";
export const DEFAULT_ORG_COLOR = "#13a3a8";
export const COMBO_TITLE = "连击  COMBO";

const frac = (v: number) => v - Math.floor(v);

export function drawGrassBump(source: CanvasSource): Canvas2D | null {
  const canvas = source(512, 512);
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) return null;
  ctx.fillStyle = "#747474";
  ctx.fillRect(0, 0, 512, 512);
  ctx.lineWidth = 0.7;
  for (let i = 0; i < 9000; i += 1) {
    const x = frac(29487.172 * Math.sin(68.13 * i)) * 512;
    const y = frac(49817.723 * Math.sin(19.37 * i + 1.8)) * 512;
    const grey = 85 + 12 * (i % 8);
    ctx.strokeStyle = `rgb(${grey},${grey},${grey})`;
    ctx.beginPath();
    ctx.moveTo(x, y);
    ctx.lineTo(x + 1.4 * Math.sin(0.47 * i), y - 2.5 - (i % 4));
    ctx.stroke();
  }
  return canvas;
}

export type Stops = [number, string][];

/** A 4 x 256 canvas with a vertical linear gradient. */
export function gradientCanvas(source: CanvasSource, stops: Stops): Canvas2D | null {
  const canvas = source(4, 256);
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) return null;
  const g = ctx.createLinearGradient(0, 0, 0, 256);
  for (const [at, colour] of stops) g.addColorStop(at, colour);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 4, 256);
  return canvas;
}

/** Stripes of the mown pitch: row y stands for z = -10.8 + y / 102.4. */
export function drawMowingStripes(source: CanvasSource): Canvas2D | null {
  const canvas = source(16, 2048);
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) return null;
  ctx.clearRect(0, 0, 16, 2048);
  for (let y = 0; y < 2048; y += 1) {
    const z = -10.8 + y / 102.4;
    const stripe = Math.floor((z + 6.62) / 3.8251);
    ctx.fillStyle = stripe % 2 === 0 ? "rgba(255,255,255,.06)" : "rgba(0,0,0,.14)";
    ctx.fillRect(0, y, 16, 1);
  }
  return canvas;
}

export interface LogoPicture {
  width: number;
  height: number;
  image: CanvasImageSource;
}

export const bannerText = (name: string | undefined) => (name ?? "").trim() || DEFAULT_ORG_NAME;

export function drawLedBanner(
  source: CanvasSource,
  width: number,
  height: number,
  text: string,
  colour: string,
  logo?: LogoPicture | null,
): Canvas2D | null {
  const cw = Math.round(width * 300);
  const ch = Math.round(height * 300);
  const canvas = source(cw, ch);
  const ctx = canvas?.getContext("2d");
  if (!canvas || !ctx) return null;
  const panel = 990;
  const panels = Math.ceil(cw / panel);
  ctx.font = `900 ${Math.round(0.4 * ch)}px ${FONT_FAMILY}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  for (let i = 0; i < panels; i += 1) {
    const left = i * panel;
    const even = i % 2 === 0;
    ctx.fillStyle = even ? "#05070A" : colour;
    ctx.fillRect(left, 0, panel, ch);
    let shift = 0;
    let maxWidth = 900;
    if (even && logo && logo.width > 0 && logo.height > 0) {
      const aspect = logo.width / logo.height;
      const lw = Math.min(2.2 * 0.66 * ch, 0.66 * ch * aspect);
      const lh = lw / aspect;
      ctx.drawImage(logo.image, left + 30, (ch - lh) / 2, lw, lh);
      shift = lw / 2 + 8;
      maxWidth = panel - 1.6 * ch;
    } else if (even) {
      ctx.fillStyle = colour;
      ctx.fillRect(left + 28, 0.22 * ch, 14, 0.56 * ch);
      shift = 12;
    }
    ctx.fillStyle = "#FFFFFF";
    ctx.fillText(text, left + panel / 2 + shift, 0.52 * ch, maxWidth);
    ctx.fillStyle = "rgba(0,0,0,.65)";
    ctx.fillRect(left + panel - 3, 0, 3, ch);
  }
  ctx.fillStyle = "rgba(0,0,0,.22)";
  for (let y = 0; y < ch; y += 4) ctx.fillRect(0, y, cw, 1);
  return canvas;
}

export function drawComboScreen(canvas: Canvas2D, combo: number, name: string): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const w = canvas.width;
  const h = canvas.height;
  const bg = ctx.createLinearGradient(0, 0, 0, h);
  bg.addColorStop(0, "#071428");
  bg.addColorStop(1, "#030812");
  ctx.fillStyle = bg;
  ctx.fillRect(0, 0, w, h);
  ctx.fillStyle = "#0F2A55";
  ctx.fillRect(0, 0, w, 0.17 * h);
  ctx.font = `800 ${Math.round(0.1 * h)}px ${FONT_FAMILY}`;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.fillStyle = "#FFFFFF";
  ctx.fillText(COMBO_TITLE, 0.05 * w, 0.085 * h);
  ctx.textAlign = "right";
  ctx.fillStyle = "#8FC2FF";
  ctx.fillText(name, 0.95 * w, 0.085 * h, w / 2);
  ctx.save();
  ctx.font = `900 ${Math.round(0.58 * h)}px -apple-system,${FONT_FAMILY}`;
  ctx.textAlign = "center";
  ctx.fillStyle = combo >= 50 ? "#FFD34D" : "#FFFFFF";
  ctx.shadowColor = "rgba(120,190,255,.9)";
  ctx.shadowBlur = 30;
  ctx.fillText(String(combo), 0.5 * w, 0.6 * h);
  ctx.restore();
  ctx.fillStyle = "#FFD34D";
  ctx.fillRect(0.3 * w, 0.9 * h, 0.4 * w, 0.03 * h);
  ctx.fillStyle = "rgba(0,0,0,.25)";
  for (let y = 0; y < h; y += 3) ctx.fillRect(0, y, w, 1);
}

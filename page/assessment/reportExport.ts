// The report's PDF export: each page is a rendered element of the report (html2canvas), put
// together by jsPDF, then saved through the shell's save dialog or downloaded in a browser.
// Both libraries are loaded only when an export starts.
import { userErrorText } from "../shell/userError";
import { save } from "../wexel/dialog";
import { isInsideShell } from "../wexel/core";
import { writeFile } from "../wexel/fs";
import { withPdfExtension } from "./reportModel";
import { EXPORT_TEXTS } from "./texts";

export const EXPORT_BACKGROUND = "#050d1f";
export const EXPORT_SCALE = 1.25;
export const EXPORT_WIDTH = 1840;
export const FIRST_PAGE_HEIGHT = 1080;
/**
 * Rows on one records page. A page is as high as its laid-out rows (about 43 px each, and the
 * header): at scale 1.25 a canvas of about 2300 × 5700, inside the canvas limits of the web
 * views and the PDF page limit (14400 pt).
 */
export const RECORDS_ROWS_PER_PAGE = 100;
export const DOWNLOAD_LINK_LIFETIME_MS = 10_000;
export const JPEG_QUALITY = 0.9;

/**
 * A page to render: the id of its element (already in its export look) and the height to cut it
 * to; without one the page is as high as its laid-out content, so nothing of it is lost.
 */
export interface ExportPage {
  elementId: string;
  height?: number;
}

export type ExportOutcome = { ok: true; message: string } | { ok: false; message: string };

/** The records split into page slices of at most RECORDS_ROWS_PER_PAGE rows (one empty slice for none). */
export function recordSlices(rowCount: number): { from: number; to: number }[] {
  if (rowCount <= 0) return [{ from: 0, to: 0 }];
  const slices: { from: number; to: number }[] = [];
  for (let from = 0; from < rowCount; from += RECORDS_ROWS_PER_PAGE)
    slices.push({ from, to: Math.min(rowCount, from + RECORDS_ROWS_PER_PAGE) });
  return slices;
}

export function exportFailureText(error: unknown): string {
  return EXPORT_TEXTS.failedPrefix + (error instanceof Error && error.message ? userErrorText(error, EXPORT_TEXTS.retry) : EXPORT_TEXTS.retry);
}

async function settleResources(root: ParentNode): Promise<void> {
  if (typeof document !== "undefined" && document.fonts?.ready) await document.fonts.ready;
  const images = Array.from(root.querySelectorAll("img"));
  await Promise.all(images.map((img) => img.decode().catch(() => undefined)));
}

type Html2Canvas = (typeof import("html2canvas"))["default"];

/**
 * Whether an element of the page stays out of the rendering of `page`: everything in the body
 * that neither holds the page nor lies inside it. The rest of the screen (the on-screen report,
 * the other export pages) would only make every copy slower.
 */
export function leftOut(node: Element, page: Element): boolean {
  if (node === page || node.contains(page) || page.contains(node)) return false;
  if (node.tagName === "STYLE" || node.tagName === "LINK") return false;
  return !!node.ownerDocument.body?.contains(node);
}

/** The laid-out height of a page: all of it, rounded up to whole pixels. */
function contentHeight(element: Element): number {
  return Math.ceil(Math.max(element.scrollHeight, element.getBoundingClientRect().height));
}

async function capture(html2canvas: Html2Canvas, page: ExportPage): Promise<HTMLCanvasElement> {
  const element = document.getElementById(page.elementId);
  if (!element) throw new Error(EXPORT_TEXTS.missingElement);
  const height = page.height ?? contentHeight(element);
  let found = true;
  const canvas = await html2canvas(element, {
    backgroundColor: EXPORT_BACKGROUND,
    scale: EXPORT_SCALE,
    windowWidth: 1920,
    windowHeight: Math.max(1080, height),
    width: EXPORT_WIDTH,
    height: Math.max(1, height),
    scrollX: 0,
    scrollY: 0,
    x: 0,
    y: 0,
    logging: false,
    // only the page and what holds it are copied into the rendering's document (with the styles)
    ignoreElements: (node) => leftOut(node, element),
    onclone: (doc) => {
      const clone = doc.getElementById(page.elementId);
      if (!clone) {
        found = false;
        return;
      }
      clone.style.position = "absolute";
      clone.style.left = "0px";
      clone.style.top = "0px";
      clone.style.width = `${EXPORT_WIDTH}px`;
      clone.style.margin = "0";
      // pages rendered off-screen are brought into view in the rendering's copy
      const stage = clone.closest<HTMLElement>("[data-export-stage]");
      if (stage) {
        stage.style.left = "0px";
        stage.style.top = "0px";
      }
    },
  });
  if (!found) throw new Error(EXPORT_TEXTS.missingElement);
  return canvas;
}

/**
 * The canvas as JPEG bytes, encoded by the browser without blocking the page; nothing when the
 * browser cannot encode it.
 */
async function jpegOf(canvas: HTMLCanvasElement): Promise<Uint8Array | null> {
  if (typeof canvas.toBlob !== "function") return null;
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", JPEG_QUALITY));
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

/** Renders every page and assembles the PDF; gives its bytes. */
export async function buildReportPdf(root: ParentNode, pages: readonly ExportPage[]): Promise<Uint8Array> {
  await settleResources(root);
  const [{ default: html2canvas }, { jsPDF }] = await Promise.all([import("html2canvas"), import("jspdf")]);
  let pdf: InstanceType<typeof jsPDF> | null = null;
  for (const page of pages) {
    const canvas = await capture(html2canvas, page);
    const [w, h] = [canvas.width, canvas.height];
    if (!pdf) {
      pdf = new jsPDF({ orientation: "landscape", unit: "px", format: [w, h], hotfixes: ["px_scaling"], compress: true });
    } else {
      pdf.addPage([w, h], w >= h ? "landscape" : "portrait");
    }
    // jsPDF would encode the canvas itself at full quality, on the page's thread
    pdf.addImage((await jpegOf(canvas)) ?? canvas, "JPEG", 0, 0, w, h, undefined, "FAST");
    // the canvas is no longer needed; let its memory go before the next page
    canvas.width = 0;
    canvas.height = 0;
  }
  if (!pdf) throw new Error(EXPORT_TEXTS.missingElement);
  return new Uint8Array(pdf.output("arraybuffer"));
}

export interface SaveDeps {
  insideShell(): boolean;
  save: typeof save;
  writeFile: typeof writeFile;
  download(bytes: Uint8Array, fileName: string): void;
}

function browserDownload(bytes: Uint8Array, fileName: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/pdf" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_LINK_LIFETIME_MS);
}

export const defaultSaveDeps: SaveDeps = { insideShell: isInsideShell, save, writeFile, download: browserDownload };

/** Saves the PDF: through the save dialog inside the shell, as a download elsewhere. */
export async function savePdf(bytes: Uint8Array, fileName: string, deps: SaveDeps = defaultSaveDeps): Promise<ExportOutcome> {
  if (!deps.insideShell()) {
    deps.download(bytes, fileName);
    return { ok: true, message: EXPORT_TEXTS.downloading };
  }
  const picked = await deps.save({ defaultPath: fileName, filters: [{ name: EXPORT_TEXTS.filterName, extensions: ["pdf"] }] });
  if (picked === null || picked === undefined || picked === "") return { ok: true, message: EXPORT_TEXTS.cancelled };
  const path = withPdfExtension(picked);
  if (path === picked) {
    await deps.writeFile(path, bytes);
    return { ok: true, message: EXPORT_TEXTS.saved(path) };
  }
  try {
    await deps.writeFile(path, bytes);
    return { ok: true, message: EXPORT_TEXTS.saved(path) };
  } catch {
    // the shell grants the exact file the user picked: when the name with ".pdf" is refused,
    // the file goes where the user chose
    await deps.writeFile(picked, bytes);
    return { ok: true, message: EXPORT_TEXTS.saved(picked) };
  }
}

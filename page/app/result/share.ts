// The share picture: a safe file name, rendering the hidden card into a PNG, and saving
// bytes through the shell's save dialog (or a browser download outside the shell).
import { isInsideShell } from "../../wexel/core";
import { save } from "../../wexel/dialog";
import { writeFile } from "../../wexel/fs";
import { RESULT_TEXTS as T } from "./texts";

export const SHARE_WIDTH = 1080;
export const SHARE_HEIGHT = 1920;
export const SHARE_BACKGROUND = "#050d1f";
const NAME_LIMIT = 48;
const DOWNLOAD_URL_LIFETIME_MS = 10_000;

// Characters no file system takes in a name, and every control character.
const UNSAFE = /[\\/:*?"<>|\u0000-\u001f\u007f-\u009f]/g;

/** A name made safe for files: unsafe characters become "_", cut to 48 characters. */
export function safeFileName(name: string): string {
  return Array.from(name.replace(UNSAFE, "_")).slice(0, NAME_LIMIT).join("");
}

/** "{subject}-{game}-{M}月{D}日.png", dated by the record's local start date. */
export function shareFileName(subjectName: string, gameName: string, startedAt: string): string {
  const d = new Date(startedAt);
  const date = Number.isNaN(d.getTime()) ? new Date() : d;
  return `${safeFileName(subjectName)}-${gameName}-${date.getMonth() + 1}月${date.getDate()}日.png`;
}

export type SaveOutcome = { kind: "saved"; path: string } | { kind: "cancelled" } | { kind: "failed"; message: string };

const messageOf = (error: unknown) =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

/**
 * Saves `blob`: inside the shell through the save dialog and the file plug-in (cancelled when
 * the dialog is); outside it as a browser download under `defaultName`.
 */
export async function saveBlobFile(blob: Blob, defaultName: string, filterName: string, extension: string): Promise<SaveOutcome> {
  try {
    if (isInsideShell()) {
      const path = await save({ defaultPath: defaultName, filters: [{ name: filterName, extensions: [extension] }] });
      if (path === null || path === undefined || path === "") return { kind: "cancelled" };
      await writeFile(path, new Uint8Array(await blob.arrayBuffer()));
      return { kind: "saved", path };
    }
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = defaultName;
    link.rel = "noopener";
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
    return { kind: "saved", path: defaultName };
  } catch (error) {
    return { kind: "failed", message: messageOf(error) };
  }
}

export type PictureOutcome = { kind: "picture"; blob: Blob } | { kind: "failed"; message: string };

function canvasToPng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob), "image/png");
    } catch {
      resolve(null);
    }
  });
}

/** Renders the hidden card element into a 1080 × 1920 PNG. */
export async function renderSharePicture(card: HTMLElement): Promise<PictureOutcome> {
  try {
    if (typeof document !== "undefined" && document.fonts?.ready) await document.fonts.ready;
    const { default: html2canvas } = await import("html2canvas");
    const id = card.id;
    const canvas = await html2canvas(card, {
      backgroundColor: SHARE_BACKGROUND,
      scale: 1,
      width: SHARE_WIDTH,
      height: SHARE_HEIGHT,
      windowWidth: SHARE_WIDTH,
      windowHeight: SHARE_HEIGHT,
      x: 0,
      y: 0,
      logging: false,
      onclone: (doc) => {
        const clone = doc.getElementById(id);
        if (!clone) return;
        clone.style.position = "absolute";
        clone.style.left = "0px";
        clone.style.top = "0px";
      },
    });
    const blob = await canvasToPng(canvas);
    if (!blob) return { kind: "failed", message: T.shareEncodeFailed };
    return { kind: "picture", blob };
  } catch (error) {
    return { kind: "failed", message: messageOf(error) };
  }
}

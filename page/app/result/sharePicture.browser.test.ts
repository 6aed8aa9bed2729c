// The share picture rendered by a real browser: a 1080 × 1920 PNG handed to the file plug-in
// under the safe name, also with an SVG logo. The pictures are kept for a look at them.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH, bundleShareHarness } from "./browser/bundle";
import type { ShareRun, ShareRunOptions } from "./browser/harness";

export const SHARE_PICTURE_DIR = process.env.SHARE_PICTURE_DIR ?? path.join(os.tmpdir(), "quillan-share-pictures");

const SVG_LOGO =
  "data:image/svg+xml;base64," +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64"><circle cx="32" cy="32" r="28" fill="#e23b3b"/><path d="M18 34 L28 44 L46 22" stroke="#fff" stroke-width="7" fill="none"/></svg>',
  ).toString("base64");

let browser: Browser;
let page: Page;

beforeAll(async () => {
  const { script, css } = await bundleShareHarness();
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.setContent('<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"></head><body></body></html>');
  await page.addStyleTag({ content: css });
  await page.addScriptTag({ content: script });
  fs.mkdirSync(SHARE_PICTURE_DIR, { recursive: true });
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

const run = (options: ShareRunOptions): Promise<ShareRun> => page.evaluate((o) => window.shareHarness!.run(o), options);

function pngSize(bytes: Buffer): { width: number; height: number } {
  expect([...bytes.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe("share picture in a real browser", () => {
  it.each([
    ["plain", { subjectName: "小明/二班:A", orgName: "", history: 6 }, "小明_二班_A-节拍命中-3月20日.png"],
    ["svg-logo", { subjectName: "小红", orgName: "星光节拍馆", logo: SVG_LOGO, history: 12 }, "小红-节拍命中-3月20日.png"],
  ] as const)(
    "%s: a 1080 × 1920 PNG written through the dialog",
    async (label, options, fileName) => {
      const result = await run(options);
      expect(result.status).toBe("已保存，可以发给家长");
      expect(result.defaultPath).toBe(fileName);
      const bytes = Buffer.from(result.png, "base64");
      fs.writeFileSync(path.join(SHARE_PICTURE_DIR, `share-${label}.png`), bytes);
      expect(pngSize(bytes)).toEqual({ width: 1080, height: 1920 });
      expect([result.width, result.height]).toEqual([1080, 1920]);
      // Corners show the dark background, not a white or transparent page.
      for (const [, , r, g, b, a] of result.samples.slice(0, 2)) {
        expect(a).toBe(255);
        expect(r! + g! + b!).toBeLessThan(120);
      }
      // The logo sits on a white tile at the top left when there is one.
      if ("logo" in options) expect(result.samples[2]!.slice(2, 5)).toEqual([255, 255, 255]);
      console.log(`share picture ${label}: ${Math.round(result.elapsedMs)} ms from the button to the written bytes`);
    },
    60_000,
  );
});

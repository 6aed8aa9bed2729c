// The sports games and the ball preview page in a real browser (Chromium, software GL):
// the preview page of the built application draws both balls; one short run of each game
// with the real 3-D stage takes pointer taps on its beats and saves its record. Every screen
// is photographed for a person to look at (the folder is printed).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { decode } from "fast-png";
import { build } from "vite";
import { CHROMIUM_ARGS, CHROMIUM_PATH, PAGE_ROOT, serveDist, type Served } from "../../app/browser/serve";
import { loadHarness, sleep, waitFor as waitForPage } from "../../rhythm/browser/harnessPage";
import { bundleSportsHarness } from "./browser/bundle";

const SHOTS = fs.mkdtempSync(path.join(os.tmpdir(), "quillan-sports-shots-"));
const DIST = fs.mkdtempSync(path.join(os.tmpdir(), "quillan-sports-dist-"));
/** SwiftShader stands in for the missing GPU. */
export const SOFTWARE_GL_ARGS = [...CHROMIUM_ARGS, "--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"];

let browser: Browser;
let served: Served;
let harness: { script: string; css: string };

beforeAll(async () => {
  // the page is built into a folder of its own: others build page/dist at the same time
  await build({ root: PAGE_ROOT, logLevel: "silent", configFile: path.join(PAGE_ROOT, "vite.config.ts"), build: { outDir: DIST, emptyOutDir: true } });
  served = await serveDist(DIST);
  harness = await bundleSportsHarness();
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: SOFTWARE_GL_ARGS });
  console.log(`screenshots: ${SHOTS}`);
}, 600_000);

afterAll(async () => {
  await browser?.close();
  await served?.close();
  fs.rmSync(DIST, { recursive: true, force: true });
});

const waitFor = <T>(page: Page, probe: () => Promise<T | null | undefined | false>, timeoutMs: number) => waitForPage(page, probe, timeoutMs, 50);

/** How many distinct colours (quantised) a region of a PNG screenshot holds. */
function colourCount(png: Buffer, box: { x: number; y: number; width: number; height: number }): number {
  const image = decode(png);
  const channels = image.channels;
  const seen = new Set<number>();
  for (let y = Math.floor(box.y); y < Math.min(image.height, box.y + box.height); y += 3) {
    for (let x = Math.floor(box.x); x < Math.min(image.width, box.x + box.width); x += 3) {
      const i = (y * image.width + x) * channels;
      seen.add(((image.data[i]! >> 4) << 8) | ((image.data[i + 1]! >> 4) << 4) | (image.data[i + 2]! >> 4));
    }
  }
  return seen.size;
}

function watch(page: Page): { errors: string[]; webglWarnings: string[] } {
  const log = { errors: [] as string[], webglWarnings: [] as string[] };
  page.on("pageerror", (error) => log.errors.push(error.message));
  page.on("console", (message) => {
    // the context warnings of the browser; driver performance notes (a read-back for a
    // screenshot) are not warnings about the page
    if (/context lost|too many active webgl|webgl: (?!.*performance)|CONTEXT_LOST/i.test(message.text())) log.webglWarnings.push(message.text());
  });
  return log;
}

describe("the ball preview page", () => {
  it("draws both balls on their sets at both window sizes", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const log = watch(page);
    await page.goto(`${served.url}/sports-scene-preview`);
    await waitFor(page, () => page.evaluate(() => document.querySelectorAll('.sports-preview__panel[data-webgl="ready"] canvas').length === 2), 60_000);
    // models and backdrops load, then a few frames
    await sleep(6000);
    for (const [width, height] of [
      [1280, 800],
      [800, 520],
    ] as const) {
      await page.setViewportSize({ width, height });
      await sleep(1500);
      const file = path.join(SHOTS, `preview-${width}x${height}.png`);
      const png = await page.screenshot({ path: file });
      for (const label of ["篮球模型预览", "足球模型预览"]) {
        const box = (await page.locator(`[aria-label="${label}"]`).boundingBox())!;
        expect(box.width).toBeGreaterThan(200);
        const visible = { ...box, height: Math.min(box.height, height - box.y) };
        if (visible.height > 40) expect(colourCount(png, visible)).toBeGreaterThan(40);
      }
    }
    // dragging turns the set; the page does not scroll on the wheel
    const box = (await page.locator('[aria-label="篮球模型预览"]').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 120, box.y + 130, { steps: 6 });
    await page.mouse.up();
    await page.mouse.wheel(0, 300);
    await sleep(500);
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    expect(log.errors).toEqual([]);
    expect(log.webglWarnings).toEqual([]);
    await page.close();
  }, 180_000);
});

describe("a run of each sports game", () => {
  let page: Page;

  async function open() {
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const log = watch(page);
    await loadHarness(page, harness, "sports");
    return log;
  }

  it.each([
    ["rhythmBasketball", "rhythm-basketball-v1", "节拍投篮区域"],
    ["rhythmSoccer", "rhythm-soccer-v1", "节拍射门区域"],
  ] as const)("%s: taps on the beats become shots on the stage and the run is saved", async (task, protocolVersion, trackLabel) => {
    const log = await open();
    await page.evaluate((t) => window.sportsHarness!.mount({ task: t, level: 1, bpm: 60, durationSeconds: 8 }), task);
    await waitFor(page, () => page.evaluate(() => window.sportsHarness!.stage().canvas), 60_000);
    await page.screenshot({ path: path.join(SHOTS, `${task}-countdown-1280x800.png`), timeout: 120_000 });
    // software GL pays by the pixel: the run plays in the small window
    await page.setViewportSize({ width: 800, height: 520 });
    const beats = await waitFor(page, () => page.evaluate(() => window.sportsHarness!.beatTimes()), 30_000);
    expect(beats).toHaveLength(8);
    const box = (await page.locator(`[aria-label="${trackLabel}"]`).boundingBox())!;
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    // Under software GL a frame of the stage can hold the page's main thread for a long
    // time on a loaded machine, and a press stamped in the past would reach a beat already
    // closed: each press is sent as its beat comes, stamped with its own send time.
    const pressed: number[] = [];
    for (let k = 0; k < 6; k += 1) {
      await waitFor(page, () => page.evaluate((beat) => performance.now() >= window.sportsHarness!.beatTimes()![beat]!, k), 20_000);
      await page.mouse.click(x, y);
      pressed.push(k);
      if (k === 2) {
        await sleep(700);
        await page.screenshot({ path: path.join(SHOTS, `${task}-flight-800x520.png`), timeout: 120_000 });
      }
    }
    const record = await waitFor(page, () => page.evaluate(() => window.sportsHarness!.saved()), 120_000);
    expect(record).toMatchObject({ task, protocolVersion, startLevel: 1, bpm: 60 });
    expect(record.trials).toHaveLength(8);
    const screenTrials = record.trials.filter((t) => t.inputSource === "screen");
    console.log(`${task}: ${screenTrials.length} screen taps judged of ${pressed.length} presses; errors ${screenTrials.map((t) => t.timingErrorMs).join(", ")}`);
    expect(record.trials.every((t) => t.inputSource === "none" || t.inputSource === "screen")).toBe(true);
    // the presses' exact judging is shown under the fake clock; here: they reach the run
    expect(screenTrials.length).toBeGreaterThanOrEqual(1);
    const frames = await page.evaluate(() => window.sportsHarness!.frameTimes());
    const sorted = [...frames].sort((a, b) => a - b);
    console.log(`${task}: ${frames.length} frames, median ${sorted[Math.floor(sorted.length / 2)]?.toFixed(1)} ms, p95 ${sorted[Math.floor(sorted.length * 0.95)]?.toFixed(1)} ms`);
    const stage = await page.evaluate(() => window.sportsHarness!.stage());
    expect(stage.status).not.toBe("unavailable");
    expect(log.errors).toEqual([]);
    expect(log.webglWarnings).toEqual([]);
    await page.close();
  }, 600_000);
});

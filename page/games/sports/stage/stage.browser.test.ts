// The real stage in Chromium with software WebGL: both sports drawn with their scenery and
// balls, the clock standing still while paused, and stages built and torn down ten times
// without running out of WebGL contexts. Screenshots go to $SPORTS_SHOTS (default /tmp).
import { appendFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { decode } from "fast-png";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bundleStageHarness, CHROMIUM_ARGS, CHROMIUM_PATH } from "./browser/bundle";

let browser: Browser;
let page: Page;
const warnings: string[] = [];
const shots = process.env.SPORTS_SHOTS ?? "/tmp";

beforeAll(async () => {
  const script = await bundleStageHarness();
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  page = await browser.newPage({ viewport: { width: 960, height: 540 } });
  page.on("console", (m) => {
    if (m.type() === "warning" || m.type() === "error") warnings.push(m.text());
  });
  await page.route("http://localhost/stage", (route) =>
    route.fulfill({ contentType: "text/html; charset=utf-8", body: "<!doctype html><html><head></head><body></body></html>" }),
  );
  await page.goto("http://localhost/stage");
  await page.addScriptTag({ content: script });
}, 180_000);

afterAll(async () => {
  await browser?.close();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const state = () => page.evaluate(() => window.sportsStageHarness!.state());

/** Share of pixels that are neither near-black nor the page's dark grey. */
function litShare(png: Buffer): number {
  const image = decode(png);
  const c = image.channels;
  let lit = 0;
  for (let i = 0; i < image.data.length; i += c) {
    const sum = (image.data[i] as number) + (image.data[i + 1] as number) + (image.data[i + 2] as number);
    if (sum > 90) lit += 1;
  }
  return lit / (image.data.length / c);
}

describe("sports stage in a real browser", () => {
  it.each([
    ["basketball", [0, -140, 220]],
    ["soccer", [0, 120, -300]],
  ] as const)("draws the %s stage and its shots", async (sport, errors) => {
    expect(await page.evaluate((s) => window.sportsStageHarness!.mount(s), sport)).toBe("ok");
    await page.evaluate((c) => window.sportsStageHarness!.setCombo(c), 12);
    await sleep(1500);
    await page.evaluate((e) => window.sportsStageHarness!.shoot(e), [...errors]);
    // software GL draws slowly: long frames slow the physics (a frame steps at most 33 ms)
    expect((await state()).balls).toBe(errors.length);
    await sleep(sport === "basketball" ? 700 : 450);
    const png = await page.screenshot();
    writeFileSync(join(shots, `sports-stage-${sport}.png`), png);
    expect((await state()).status).toBe("running");
    expect(litShare(png)).toBeGreaterThan(0.3);
    const stats = await page.evaluate(() => window.sportsStageHarness!.frameStats());
    const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] ?? NaN;
    appendFileSync(
      join(shots, "sports-stage-frames.txt"),
      `${sport} under software GL (960 x 540): frames ${stats.intervals.length}, median interval ` +
        `${median(stats.intervals).toFixed(1)} ms, median stage frame (with render) ${median(stats.work).toFixed(1)} ms\n`,
    );
  }, 120_000);

  it("compiles no program and uploads no picture during play: a basketball score, burst and all, was warmed before", async () => {
    expect(await page.evaluate(() => window.sportsStageHarness!.mount("basketball"))).toBe("ok");
    await expect.poll(async () => (await state()).warm, { timeout: 60_000, interval: 100 }).toBe(true);
    const before = await state();
    // a swish and a make off the rim: both set off the burst at the rim once released (1.2 s)
    await page.evaluate(() => window.sportsStageHarness!.shoot([0, 100]));
    await sleep(3000);
    const after = await state();
    expect(after.status).toBe("running");
    expect(after.links).toBe(before.links);
    expect(after.uploads).toBe(before.uploads);
  }, 120_000);

  it("stands the stage clock still while paused", async () => {
    await page.evaluate(() => window.sportsStageHarness!.setPaused(true));
    await sleep(200);
    const before = (await state()).clock;
    await sleep(800);
    expect((await state()).clock).toBe(before);
    await page.evaluate(() => window.sportsStageHarness!.setPaused(false));
    // software GL on a busy machine can take a while for the next frame
    let after = before;
    for (let i = 0; i < 100 && after === before; i += 1) {
      await sleep(100);
      after = (await state()).clock;
    }
    expect(after).toBeGreaterThan(before);
  }, 60_000);

  it("builds and tears down ten stages without a WebGL context warning", async () => {
    for (let i = 0; i < 10; i += 1) {
      expect(await page.evaluate((s) => window.sportsStageHarness!.mount(s), i % 2 ? ("soccer" as const) : ("basketball" as const))).toBe("ok");
      await sleep(250);
      expect((await state()).status).toBe("running");
    }
    await page.evaluate(() => window.sportsStageHarness!.unmount());
    expect(warnings.filter((w) => /WebGL|context/i.test(w))).toEqual([]);
  }, 180_000);
});

// A short drive round in a real browser: real pointer presses on the lane buttons, sent
// with chosen event times through the browser's input pipeline; the saved record is
// checked trial by trial.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import fs from "node:fs";
import { chromium, type Browser, type CDPSession, type Page } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH } from "../../rhythm/browser/bundle";
import { pressAt, waitFor } from "../../rhythm/browser/harnessPage";
import { bundleDriveHarness } from "./browser/bundle";

let browser: Browser;
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  const { script, css } = await bundleDriveHarness();
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.setContent("<!doctype html><html><head><meta charset='utf-8'></head><body></body></html>");
  await page.addStyleTag({ content: css });
  await page.addScriptTag({ content: script });
  page.on("pageerror", (error) => console.log("page error:", error.message));
  cdp = await page.context().newCDPSession(page);
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

describe("drive game in a real browser", () => {
  it("judges scripted lane changes on the beat and saves the round", async () => {
    // Rhythm task, 60 bpm, difficulty 1, two hands, 12 s: hits at 3, 7 and 11 s, good lanes right, left, right.
    await page.evaluate(() => window.driveHarness!.mount({ task: "rhythm", bpm: 60, difficulty: 1, mode: "hands", durationSeconds: 12, route: "fixed" }));
    await page.getByRole("button", { name: "开始驾车 →" }).click();
    const zero = await waitFor(page, () => page.evaluate(() => window.driveHarness!.runZero()), 15_000);
    const timeOrigin = await page.evaluate(() => performance.timeOrigin);
    const centre = async (name: string) => {
      const box = (await page.getByRole("button", { name }).boundingBox())!;
      return [box.x + box.width / 2, box.y + box.height / 2] as const;
    };
    const right = await centre("右手 · 右道");
    const left = await centre("左手 · 左道");
    const plan: [readonly [number, number], number][] = [
      [right, 3000 + 20],
      [left, 7000 - 30],
    ];
    for (const [[x, y], runMs] of plan) {
      const at = zero + runMs;
      await waitFor(page, () => page.evaluate((time) => (performance.now() >= time + 10 ? true : null), at), 20_000);
      await pressAt(cdp, x, y, at, timeOrigin);
    }
    await waitFor(page, () => page.evaluate(() => (Number(document.querySelector(".vx-drive")?.getAttribute("data-elapsed-ms")) > 8000 ? true : null)), 10_000);
    fs.mkdirSync("../build-drive/e2e", { recursive: true });
    await page.screenshot({ path: "../build-drive/e2e/drive-browser.png" });
    const record = await waitFor(page, () => page.evaluate(() => window.driveHarness!.saved()), 20_000);

    expect(record).toMatchObject({ task: "rhythmDrive", protocolVersion: "rhythm-drive-v2", endReason: "completed", durationSeconds: 12, configuredDurationSeconds: 12, startLevel: 1, totalTaps: 2 });
    const trials = record.trials as unknown as Record<string, unknown>[];
    expect(trials.map((t) => [t.expectedAtMs, t.responseKind, t.correct, t.hand ?? null, t.inputSource])).toEqual([
      [3000, "hit", true, "right", "screen"],
      [7000, "hit", true, "left", "screen"],
      [11000, "miss", false, null, "none"],
    ]);
    expect(Math.abs((trials[0]!.timingErrorMs as number) - 20)).toBeLessThanOrEqual(4);
    expect(Math.abs((trials[1]!.timingErrorMs as number) + 30)).toBeLessThanOrEqual(4);
  }, 90_000);
});

// A short beat-hit run in a real browser: real pointer input, sent with chosen event times
// through the browser's input pipeline, judged against the beats the run scheduled.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, CDPSession, Page } from "playwright-core";
import { openHarnessPage, pressAt, sleep, waitFor } from "../../rhythm/browser/harnessPage";
import { beatTimePassed } from "../../app/training/browser/beats";
import { bundleTrainingHarness } from "../../app/training/browser/bundle";

let browser: Browser;
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  const { script, css } = await bundleTrainingHarness();
  ({ browser, page, cdp } = await openHarnessPage({ script, css }, "beat-hit"));
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

describe("beat-hit in a real browser", () => {
  it("judges scripted pointer taps on their beats", async () => {
    await page.evaluate(() => window.trainingHarness!.mount({ task: "rhythm", level: 2, bpm: 60, durationSeconds: 8 }));
    const beats = await waitFor(page, () => page.evaluate(() => window.trainingHarness!.beatTimes()), 15_000);
    expect(beats).toHaveLength(8);
    const box = (await page.locator('[aria-label="节拍击掌区域"]').boundingBox())!;
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    const timeOrigin = await page.evaluate(() => performance.timeOrigin);

    // beat: offset (ms) of the tap, or null for no tap
    const plan: (number | null)[] = [0, -30, 40, -90, 130, null, 20, -10];
    for (let k = 0; k < plan.length; k += 1) {
      const offset = plan[k];
      if (offset === null || offset === undefined) continue;
      const at = await beatTimePassed(page, k, offset, 15);
      await pressAt(cdp, x, y, at, timeOrigin);
    }
    const record = await waitFor(page, () => page.evaluate(() => window.trainingHarness!.saved()), 30_000);

    expect(record).toMatchObject({ task: "rhythm", protocolVersion: "rhythm-v2", bpm: 60, startLevel: 2, configuredDurationSeconds: 8 });
    const byBeat = [...record.trials].sort((a, b) => a.expectedAtMs - b.expectedAtMs);
    expect(byBeat).toHaveLength(8);
    // One trial per beat: the press times the tap, its click adds nothing.
    expect(byBeat.map((t) => t.inputSource)).toEqual(plan.map((o) => (o === null ? "none" : "screen")));
    byBeat.forEach((trial, k) => {
      const offset = plan[k];
      if (offset === null || offset === undefined) return;
      expect(Math.abs(trial.timingErrorMs - offset)).toBeLessThanOrEqual(3);
    });
    // Level 2: correct within 110 ms.
    expect(byBeat.map((t) => t.correct)).toEqual([true, true, true, true, false, false, true, true]);
  }, 90_000);
});

describe("beat-hit lead-in", () => {
  it("the lead-in badge sits in the stage's corner, clear of the pause button, the track's line and its target", async () => {
    const { script, css } = await bundleTrainingHarness();
    const own = await openHarnessPage({ script, css }, "beat-hit");
    try {
      await own.page.evaluate(() => window.trainingHarness!.mount({ task: "rhythm", level: 1, bpm: 40, durationSeconds: 6 }));
      const badge = own.page.locator(".vx-lead-in");
      await badge.waitFor({ state: "visible", timeout: 30_000 });
      const box = (await badge.boundingBox())!;
      // in the stage's top-left corner, the stage keeping its place under the header
      const stage = (await own.page.locator(".vx-beat-stage").boundingBox())!;
      expect(box.x >= stage.x && box.y >= stage.y && box.y + box.height <= stage.y + stage.height / 3).toBe(true);
      const header = (await own.page.locator(".vx-beat-game__top").boundingBox())!;
      expect(stage.y).toBeGreaterThanOrEqual(header.y + header.height);
      for (const watched of [own.page.getByRole("button", { name: "Ⅱ 暂停" }), own.page.locator(".vx-beat-stage__line"), own.page.locator(".vx-beat-stage__target")]) {
        const other = (await watched.boundingBox())!;
        const apart = box.x + box.width <= other.x || other.x + other.width <= box.x || box.y + box.height <= other.y || other.y + other.height <= box.y;
        expect(apart).toBe(true);
      }
    } finally {
      await own.browser.close();
    }
  }, 90_000);
});

// A short colour round in a real browser: scripted pointer presses on the grid, sent with
// chosen event times through the browser's input pipeline, judged on the round's audio
// clock, and the saved record checked.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type CDPSession, type Page } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH } from "../../rhythm/browser/bundle";
import { bundleColorHarness } from "./browser/bundle";
import { ColorSession } from "./session";
import { normalizeColorConfig } from "./config";

let browser: Browser;
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  const { script, css } = await bundleColorHarness();
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  // A localhost page is a secure context, as the application's own origin is.
  await page.route("http://localhost/color", (route) =>
    route.fulfill({ contentType: "text/html; charset=utf-8", body: "<!doctype html><html><head></head><body></body></html>" }),
  );
  await page.goto("http://localhost/color");
  await page.addStyleTag({ content: css });
  await page.addScriptTag({ content: script });
  cdp = await page.context().newCDPSession(page);
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor<T>(probe: () => Promise<T | null | undefined>, timeoutMs: number): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== null && value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out; the page shows: ${await page.evaluate(() => document.body.innerText)}`);
    await sleep(10);
  }
}

/** A primary-button press and release at (x, y), stamped with the page's performance time `at`. */
async function pressAt(x: number, y: number, at: number, timeOrigin: number) {
  const timestamp = (timeOrigin + at) / 1000;
  await cdp.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button: "left", buttons: 1, clickCount: 1, timestamp });
  await cdp.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button: "left", buttons: 0, clickCount: 1, timestamp: timestamp + 0.03 });
}

describe("colour game in a real browser", () => {
  it("judges scripted presses on the beat and saves the round with its seed", async () => {
    const config = { task: "sync", level: 1, replaySeed: 31337 };
    await page.evaluate((c) => window.colorHarness!.mount({ config: c, bpm: 60, durationSeconds: 10 }), config);
    await page.getByRole("button", { name: "开始练习" }).click();
    await waitFor(() => page.evaluate(() => window.colorHarness!.hitTime(0)), 15_000);
    const box = (await page.locator('[aria-label="毛球格子"]').boundingBox())!;
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    const timeOrigin = await page.evaluate(() => performance.timeOrigin);

    // cue: offset (ms) from its hit, or null for no press. 60 bpm: tolerance 180, hit 650 ms into the cue.
    const plan: (number | null)[] = [0, -30, 40, -150, 200, null, 20, -250];
    for (let k = 0; k < plan.length; k += 1) {
      const offset = plan[k];
      if (offset === null || offset === undefined) continue;
      // The press is sent just after the moment it stands for (an input event is never from the future).
      const at = await waitFor(
        () =>
          page.evaluate(
            ([cue, shift]) => {
              const time = window.colorHarness!.hitTime(cue)! + shift;
              return performance.now() >= time + 10 ? time : null;
            },
            [k, offset] as const,
          ),
        20_000,
      );
      await pressAt(x, y, at, timeOrigin);
    }
    const record = await waitFor(() => page.evaluate(() => window.colorHarness!.saved()), 30_000);

    expect(record).toMatchObject({
      task: "rhythmColor",
      protocolVersion: "rhythm-color-v4",
      bpm: 60,
      startLevel: 1,
      configuredDurationSeconds: 10,
      durationSeconds: 10,
      colorSeed: 31337,
    });
    const trials = record.trials as { beatIndex: number; timingErrorMs: number; correct: boolean; feedbackKind: string; inputSource: string; color: string; cell: number }[];
    expect(trials.map((t) => t.beatIndex)).toEqual(Array.from({ length: 10 }, (_, i) => i));
    // A press that a very busy machine delivers only after its cue was judged is lost (the
    // cue is a miss); every press that arrived is timed to within 3 ms and judged by its offset.
    const kinds = ["hit", "hit", "hit", "hit", "late", "miss", "hit", "early"];
    let lost = 0;
    trials.slice(0, plan.length).forEach((trial, k) => {
      const offset = plan[k];
      if (offset === null || offset === undefined) return expect(trial).toMatchObject({ inputSource: "none", feedbackKind: "miss" });
      if (trial.inputSource === "none") {
        lost += 1;
        return expect(trial.feedbackKind).toBe("miss");
      }
      expect(trial.inputSource).toBe("screen");
      expect(Math.abs(trial.timingErrorMs - offset)).toBeLessThanOrEqual(3);
      expect(trial.feedbackKind).toBe(kinds[k]);
    });
    expect(lost).toBeLessThanOrEqual(2);
    expect(trials.slice(plan.length).every((t) => t.feedbackKind === "miss")).toBe(true);
    // Replaying the record's seed gives the cues that were played.
    const replay = new ColorSession(normalizeColorConfig(record.colorConfig), 60, 10, record.colorSeed as number);
    expect(trials.map((t) => [t.color, t.cell])).toEqual(trials.map((t) => [replay.cue(t.beatIndex)!.color, replay.cue(t.beatIndex)!.cell]));
  }, 90_000);
});

// A two-hand run in a real browser: scripted left and right keys sent with chosen event
// times through the browser's input pipeline, judged against the notes the run scheduled.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, CDPSession, Page } from "playwright-core";
import { openHarnessPage, pressAt, sleep, waitFor } from "../../rhythm/browser/harnessPage";
import type { DualTrial } from "../../shell/records";
import { bundleDualHarness } from "./browser/bundle";

let browser: Browser;
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  const { script, css } = await bundleDualHarness();
  ({ browser, page, cdp } = await openHarnessPage({ script, css }, "dual"));
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

const KEYS = { left: { code: "KeyA", key: "a", vk: 65 }, right: { code: "KeyL", key: "l", vk: 76 } } as const;

/** A key press and release of one hand, stamped with the page's performance time `at`. */
async function strike(hand: "left" | "right", at: number, timeOrigin: number) {
  const { code, key, vk } = KEYS[hand];
  const timestamp = (timeOrigin + at) / 1000;
  await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", code, key, text: key, windowsVirtualKeyCode: vk, timestamp });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", code, key, windowsVirtualKeyCode: vk, timestamp: timestamp + 0.03 });
}

describe("two-hand game in a real browser", () => {
  it("judges scripted left and right keys against their notes and saves the record", async () => {
    // Quarter notes on the left, eighths on the right, 6 beats at 60 BPM.
    await page.evaluate(() =>
      window.dualHarness!.mount({ level: 2, bpm: 60, durationSeconds: 6, config: { mode: "notation", practiceMode: "free", leftNote: "quarter", rightNote: "eighth" } }),
    );
    await waitFor(page, () => page.evaluate(() => window.dualHarness!.beatTime(0)), 20_000);
    const timeOrigin = await page.evaluate(() => performance.timeOrigin);

    // [hand, beat, offset ms]: beat 4.5 of the left hand is between notes (an extra tap).
    const plan: ["left" | "right", number, number][] = [
      ["left", 0, 0], ["right", 0, 10], ["right", 0.5, -20], ["left", 1, -30], ["right", 1, 25],
      ["right", 1.5, 0], ["left", 2, 40], ["left", 3, 20], ["left", 4.5, 0],
    ];
    for (const [hand, beat, offset] of plan) {
      const at = await waitFor(
        page,
        () =>
          page.evaluate(
            ([b, shift]) => {
              const time = window.dualHarness!.beatTime(b)! + shift;
              return performance.now() >= time + 15 ? time : null;
            },
            [beat, offset] as const,
          ),
        20_000,
        10,
      );
      await strike(hand, at, timeOrigin);
    }
    const record = await waitFor(page, () => page.evaluate(() => window.dualHarness!.saved()), 30_000);
    expect(record).toMatchObject({ task: "rhythmDual", protocolVersion: "rhythm-dual-v3", bpm: 60, startLevel: 2, configuredDurationSeconds: 6 });
    const trials = record.trials as DualTrial[];
    const of = (hand: string) => trials.filter((t) => t.hand === hand);
    expect(of("left")).toHaveLength(6 + 1);
    expect(of("right")).toHaveLength(12);
    expect(of("left").filter((t) => t.extraTap)).toHaveLength(1);
    expect(of("right").filter((t) => t.extraTap)).toHaveLength(0);
    expect(of("left").filter((t) => t.inputSource === "none")).toHaveLength(2);
    expect(of("right").filter((t) => t.inputSource === "none")).toHaveLength(8);
    // Notes of one beat are ordered left first: their expected times, each mapped from the audio
    // clock on its own, can differ by a millisecond or two.
    const struck = trials
      .filter((t) => t.correct)
      .sort((a, b) => (Math.abs(a.expectedAtMs - b.expectedAtMs) > 50 ? a.expectedAtMs - b.expectedAtMs : a.hand === b.hand ? 0 : a.hand === "left" ? -1 : 1));
    const planned = plan.filter(([, beat]) => beat !== 4.5);
    expect(struck).toHaveLength(planned.length);
    struck.forEach((trial, k) => {
      expect(trial.hand).toBe(planned[k]![0]);
      expect(Math.abs(trial.timingErrorMs - planned[k]![2])).toBeLessThanOrEqual(3);
    });
  }, 120_000);
});

// Renders the clicks of real runs with the browser's own Web Audio (an offline context in
// Chromium) and checks every click against its beat, to the sample.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH, bundleHarness } from "./browser/bundle";
import type { ClickTrack, ClickTrackOptions } from "./browser/harness";

let browser: Browser;
let page: Page;

beforeAll(async () => {
  const script = await bundleHarness();
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  page = await browser.newPage();
  await page.setContent("<!doctype html><html><body></body></html>");
  await page.addScriptTag({ content: script });
}, 60_000);

afterAll(async () => {
  await browser?.close();
});

function render(options: ClickTrackOptions): Promise<ClickTrack> {
  return page.evaluate((o) => window.rhythmHarness!.renderClickTrack(o), options);
}

describe("scheduled clicks in a real browser", () => {
  it.each([48000, 44100])(
    "a 30-second run at 120 bpm (%s Hz): every click sounds on its beat",
    async (sampleRate) => {
      const track = await render({ bpm: 120, durationSeconds: 30, sampleRate, soundMode: "classic", musicVolume: 300 });
      // 0.8 s, then three count-in beats, then 60 beats half a second apart.
      expect(track.countIn).toEqual([0.8, 1.3, 1.8].map((t) => expect.closeTo(t, 9)));
      expect(track.beats).toHaveLength(60);
      track.beats.forEach((time, k) => expect(time).toBeCloseTo(2.3 + 0.5 * k, 9));

      const clicks = [...track.countIn, ...track.beats];
      expect(track.onsets).toHaveLength(clicks.length);
      // Each envelope opens 4 ms before its beat so that its attack peaks on the beat.
      const errors = clicks.map((time, i) => track.onsets[i]! - (time - 0.004) * sampleRate);
      for (const error of errors) expect(Math.abs(error)).toBeLessThan(1);

      // The click's own low pitch from the first sample: no 440 Hz blip before the sweep
      // (which would cross zero after about 1 ms instead of about 3.4 ms).
      for (const crossing of track.firstCrossings) expect(crossing / sampleRate).toBeGreaterThan(0.0025);

      // Count-in clicks play at 70 % of the beat's volume.
      const beatPeak = Math.max(...track.peaks.slice(3));
      for (const peak of track.peaks.slice(0, 3)) expect(peak / beatPeak).toBeCloseTo(0.7, 1);
      for (const peak of track.peaks.slice(3)) expect(peak / beatPeak).toBeGreaterThan(0.99);
    },
    60_000,
  );

  it("a silent run at volume 0 renders nothing", async () => {
    const track = await render({ bpm: 90, durationSeconds: 5, sampleRate: 48000, soundMode: "wood", musicVolume: 0 });
    expect(track.beats).toHaveLength(8);
    expect(track.onsets).toEqual([]);
  }, 60_000);
});

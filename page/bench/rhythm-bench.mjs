// Rhythm engine benchmark, run in Chromium:
//   node bench/rhythm-bench.mjs        (from page/)
// 1. Engine work per animation frame during a live 120 BPM run on a real audio context
//    while tapping 8 times a second (target: median under 0.3 ms).
// 2. Onset accuracy: the scheduled clicks of 30-second runs rendered by the browser's own
//    Web Audio, each onset against its beat, in samples.
import { chromium } from "playwright-core";
import { createServer } from "vite";
import { quantile } from "./harness-build.mjs";

// The harness bundler is TypeScript; a Vite server loads it for this script.
const server = await createServer({ configFile: false, logLevel: "silent", server: { middlewareMode: true }, root: new URL("..", import.meta.url).pathname });
const { bundleHarness, CHROMIUM_ARGS, CHROMIUM_PATH } = await server.ssrLoadModule("/rhythm/browser/bundle.ts");
const script = await bundleHarness();
await server.close();

const ms = (value) => `${value.toFixed(4)} ms`;

const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
try {
  const page = await browser.newPage();
  // A cross-origin-isolated page gets the fine-grained clock (5 µs rather than 100 µs).
  await page.route("http://localhost/**", (route) =>
    route.fulfill({
      status: 200,
      contentType: "text/html",
      headers: { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" },
      body: "<!doctype html><html><body></body></html>",
    }),
  );
  await page.goto("http://localhost/");
  await page.addScriptTag({ content: script });

  const load = await page.evaluate(() =>
    window.rhythmHarness.measureFrameLoad({ bpm: 120, durationSeconds: 60, tapsPerSecond: 8, measureSeconds: 10 }),
  );
  console.log("engine work per animation frame, 120 BPM, 8 taps/s, 10 s:");
  console.log(`  audio context ${load.state}, cross-origin isolated ${load.isolated}`);
  console.log(`  frames ${load.frameMs.length}: median ${ms(quantile(load.frameMs, 0.5))}, p95 ${ms(quantile(load.frameMs, 0.95))}, max ${ms(Math.max(...load.frameMs))}`);
  console.log(`  taps ${load.tapMs.length} (${load.trials} trials): median ${ms(quantile(load.tapMs, 0.5))}, max ${ms(Math.max(...load.tapMs))}`);

  console.log("onset accuracy of scheduled clicks (30 s at 120 BPM, rendered offline):");
  let worst = 0;
  for (const [sampleRate, soundMode] of [
    [48000, "classic"],
    [44100, "classic"],
    [48000, "bright"],
    [44100, "wood"],
    [96000, "strong"],
  ]) {
    const track = await page.evaluate(
      (o) => window.rhythmHarness.renderClickTrack(o),
      { bpm: 120, durationSeconds: 30, sampleRate, soundMode, musicVolume: 300 },
    );
    const clicks = [...track.countIn, ...track.beats];
    if (track.onsets.length !== clicks.length) throw new Error(`found ${track.onsets.length} clicks, expected ${clicks.length}`);
    const errors = clicks.map((time, i) => Math.abs(track.onsets[i] - (time - 0.004) * sampleRate));
    const max = Math.max(...errors);
    worst = Math.max(worst, max);
    console.log(`  ${sampleRate} Hz ${soundMode}: ${clicks.length} clicks, max error ${max.toFixed(6)} samples`);
  }
  console.log(`  worst: ${worst.toFixed(6)} samples (a click due exactly on a frame may start on the next one)`);
} finally {
  await browser.close();
}

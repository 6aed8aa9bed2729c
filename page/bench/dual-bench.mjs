// Two-hand game benchmark, run in Chromium:
//   node bench/dual-bench.mjs        (from page/)
// 1. Script time per frame (rules and the React commit) with sixteenths on both hands at
//    120 BPM, 1,000 beats into an unlimited game (target: p95 under 2 ms).
// 2. Growing an unlimited game by 512 beats (target: under 20 ms), as it falls and with a
//    garbage collection before each growth (its own work).
// 3. Stroke onsets of a game scheduled by its rules, rendered offline: error in samples.
import { chromium } from "playwright-core";
import { createServer } from "vite";
import { quantile } from "./harness-build.mjs";

// The harness bundler is TypeScript; a Vite server loads it for this script.
const server = await createServer({ configFile: false, logLevel: "silent", server: { middlewareMode: true }, root: new URL("..", import.meta.url).pathname });
const { bundleDualHarness } = await server.ssrLoadModule("/games/dual/browser/bundle.ts");
const { CHROMIUM_ARGS, CHROMIUM_PATH } = await server.ssrLoadModule("/rhythm/browser/bundle.ts");
const { script, css } = await bundleDualHarness();
await server.close();

const SIXTEENTHS = { mode: "notation", practiceMode: "free", leftNote: "sixteenth", rightNote: "sixteenth" };

const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: [...CHROMIUM_ARGS, "--js-flags=--expose-gc"] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route("http://localhost/**", (route) =>
    route.fulfill({
      status: 200,
      contentType: "text/html",
      headers: { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" },
      body: "<!doctype html><html><head></head><body></body></html>",
    }),
  );
  await page.goto("http://localhost/dual-bench");
  await page.addStyleTag({ content: css });
  await page.addScriptTag({ content: script });

  const frames = await page.evaluate((config) => window.dualHarness.frameBench(config, 120, 1000, 600), SIXTEENTHS);
  console.log(
    `frame script time, sixteenths both hands, 120 BPM, after 1,000 beats (${frames.length} frames): ` +
      `median ${quantile(frames, 0.5).toFixed(3)} ms, p95 ${quantile(frames, 0.95).toFixed(3)} ms, max ${Math.max(...frames).toFixed(3)} ms`,
  );

  const floor = await page.evaluate(() => window.dualHarness.frameBaseline(600));
  console.log(
    `noise floor (a trivial component timed the same way): median ${quantile(floor, 0.5).toFixed(3)} ms, p95 ${quantile(floor, 0.95).toFixed(3)} ms`,
  );

  // As it falls, a growth may pay for collecting what the frames before it allocated; with a
  // collection first, the figure is the growth's own work.
  for (const collectFirst of [false, true]) {
    const growth = await page.evaluate(([config, collect]) => window.dualHarness.growthBench(config, 120, 8, collect), [SIXTEENTHS, collectFirst]);
    console.log(
      `growth by 512 beats (sixteenths, both hands${collectFirst ? ", collected first" : ""}): ${growth.map((t) => t.toFixed(2)).join(", ")} ms; ` +
        `max ${Math.max(...growth).toFixed(2)} ms`,
    );
  }

  for (const [name, config, bpm] of [
    ["quarter/eighth at 60 BPM", { mode: "notation", practiceMode: "free", leftNote: "quarter", rightNote: "eighth" }, 60],
    ["preset 3:2 at 120 BPM", { mode: "preset", practiceMode: "free", presetId: "leftThreeRightTwo" }, 120],
  ]) {
    const onsets = await page.evaluate(([c, b]) => window.dualHarness.onsetBench(c, b, 20), [config, bpm]);
    const abs = onsets.errors.map(Math.abs);
    console.log(
      `stroke onsets, ${name}: ${onsets.strokes} strokes scheduled, ${onsets.measured} onsets measured, ` +
        `max error ${Math.max(...abs).toFixed(2)} samples (48 kHz), mean ${(abs.reduce((a, b) => a + b, 0) / abs.length).toFixed(2)}`,
    );
  }
} finally {
  await browser.close();
}

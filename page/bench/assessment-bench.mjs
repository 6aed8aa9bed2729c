// Assessment report benchmark, run in Chromium:
//   node bench/assessment-bench.mjs        (from page/)
// Opening the report and its records dialog with 54 and 400 trials (targets 500 ms and 100 ms),
// and the PDF export of 54 trials (target under 8 s and 3 MB) and of 400 trials (time, size and
// the page's peak JavaScript heap).
import { chromium } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH, bundleEntry, median, openHarness } from "./harness-build.mjs";

const RUNS = Number(process.env.RUNS ?? 3);
const bundle = await bundleEntry("bench/assessment-bench-entry.tsx", "assessmentBench");
const browser = await chromium.launch({
  executablePath: CHROMIUM_PATH,
  args: [...CHROMIUM_ARGS, "--enable-precise-memory-info"],
});
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(2)} MB`;
try {
  const page = await openHarness(browser, bundle);
  for (const trials of [54, 400]) {
    const opens = [];
    const dialogs = [];
    for (let i = 0; i < RUNS; i += 1) {
      const r = await page.evaluate((n) => window.assessmentBench.open(n), trials);
      opens.push(r.openMs);
      dialogs.push(r.dialogMs);
    }
    console.log(
      `${trials} trials: report opens in median ${Math.round(median(opens))} ms (max ${Math.round(Math.max(...opens))}), ` +
        `records dialog ${Math.round(median(dialogs))} ms (max ${Math.round(Math.max(...dialogs))})  (targets 500 / 100 ms)`,
    );
    const exports = [];
    for (let i = 0; i < RUNS; i += 1) exports.push(await page.evaluate(() => window.assessmentBench.exportPdf()));
    const times = exports.map((e) => e.ms);
    console.log(
      `${trials} trials: PDF export median ${(median(times) / 1000).toFixed(2)} s (max ${(Math.max(...times) / 1000).toFixed(2)} s), ` +
        `${mb(exports[0].bytes)}, peak JS heap ${mb(Math.max(...exports.map((e) => e.peakHeap)))}`,
    );
  }
} finally {
  await browser.close();
}

// Records screen benchmark, run in Chromium:
//   node bench/records-bench.mjs        (from page/)
// Mounting the records screen (render, commit and layout) over 5,000 records of 54 trials:
// the first time, again with the same record list (as when switching home -> records -> home),
// and with a new list holding the same records. Also the leaderboard over the same records.
// Target for the switch: under 150 ms.
import { chromium } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH, bundleEntry, median, openHarness } from "./harness-build.mjs";

const COUNT = Number(process.env.RECORDS ?? 5000);
const TRIALS = Number(process.env.TRIALS ?? 54);
const ROUNDS = Number(process.env.ROUNDS ?? 8);
const bundle = await bundleEntry("app/records/browser/harness.tsx", "recordsHarness");
// The generated records are collected before measuring, so that a collection of the
// generator's garbage does not land in the first mount.
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: [...CHROMIUM_ARGS, "--js-flags=--expose-gc"] });
try {
  const page = await openHarness(browser, bundle);
  await page.evaluate(([c, t]) => window.recordsHarness.prepare(c, t, 8), [COUNT, TRIALS]);
  await page.evaluate(() => window.gc?.());
  const times = await page.evaluate((r) => window.recordsHarness.recordsTimes(r), ROUNDS);
  const parts = await page.evaluate(() => window.recordsHarness.profile(false));
  const boards = await page.evaluate((r) => window.recordsHarness.leaderboardTimes(r), ROUNDS);
  const fmt = (v) => `${v.toFixed(1)} ms`;
  console.log(`records screen, ${COUNT} records x ${TRIALS} trials:`);
  console.log(`  first mount (nothing computed yet):    ${fmt(times.cold)}, of which the figures ${fmt(times.coldFigures)}`);
  console.log(`  mount again, same list (median/max):   ${fmt(median(times.same))} / ${fmt(Math.max(...times.same))}  (target < 150 ms)`);
  console.log(`  mount with a new list (median/max):    ${fmt(median(times.fresh))} / ${fmt(Math.max(...times.fresh))}`);
  console.log(`  figures on fresh records, by part: ${Object.entries(parts).map(([k, v]) => `${k} ${fmt(v)}`).join(", ")}`);
  const warm = await page.evaluate(() => window.recordsHarness.profile(true));
  console.log(`  figures on computed records, by part:  ${Object.entries(warm).map(([k, v]) => `${k} ${fmt(v)}`).join(", ")}`);
  // A fresh page that shows another screen first: the records screen's own first cost.
  const second = await openHarness(browser, bundle);
  await second.evaluate(([c, t]) => window.recordsHarness.prepare(c, t, 8), [COUNT, TRIALS]);
  await second.evaluate(() => window.gc?.());
  const afterOther = await second.evaluate(() => window.recordsHarness.recordsAfterOtherScreen());
  console.log(`  first mount after another screen (as in the application): ${fmt(afterOther)}`);
  console.log(`leaderboard over the same records (first / median): ${fmt(boards[0])} / ${fmt(median(boards))}`);
} finally {
  await browser.close();
}

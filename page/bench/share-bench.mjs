// Share picture benchmark, run in Chromium:
//   node bench/share-bench.mjs        (from page/)
// From pressing "分享卡" on the result screen to the PNG bytes reaching the file plug-in's
// write call (rendering the 1080 x 1920 card, encoding, the save dialog answered at once).
// Target: under 3 s.
import { chromium } from "playwright-core";
import { CHROMIUM_ARGS, CHROMIUM_PATH, bundleEntry, median, openHarness } from "./harness-build.mjs";

const RUNS = Number(process.env.RUNS ?? 6);
const bundle = await bundleEntry("app/result/browser/harness.tsx", "shareHarness");
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
try {
  const page = await openHarness(browser, bundle);
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    const run = await page.evaluate(() => window.shareHarness.run({ subjectName: "小明", orgName: "星光节拍馆", history: 12 }));
    if (run.width !== 1080 || run.height !== 1920) throw new Error(`unexpected picture ${run.width} x ${run.height}`);
    times.push(run.elapsedMs);
  }
  const fmt = (v) => `${Math.round(v)} ms`;
  console.log(`share picture, button to written bytes (${RUNS} runs): first ${fmt(times[0])}, median ${fmt(median(times))}, max ${fmt(Math.max(...times))}  (target < 3000 ms)`);
} finally {
  await browser.close();
}

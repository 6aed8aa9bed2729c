// Sports game screen benchmark, in Chromium with software GL (SwiftShader):
//   node bench/sports-screen-bench.mjs      (from page/)
// - the model and backdrop files: GLB under 500 KB each, backdrops under 400 KB each;
// - stage built, ball model loaded and shaders warmed up before beat 0 (per sport);
// - ten sports runs in a row, alternating the sports: heap growth after collection (target
//   under 10 MB, measured from the end of the first run, which fills the page-wide caches)
//   and WebGL context warnings (target none);
// - the display-frame time of the running screen.
import { statSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { bundleEntry, median } from "./harness-build.mjs";

const CHROMIUM = "/usr/bin/chromium";
const ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--autoplay-policy=no-user-gesture-required",
  "--use-gl=angle",
  "--use-angle=swiftshader",
  "--enable-unsafe-swiftshader",
  "--ignore-gpu-blocklist",
  "--js-flags=--expose-gc",
];
const file = (p) => fileURLToPath(new URL(`../games/sports/${p}`, import.meta.url));
const KB = 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

console.log("files:");
for (const [name, limit] of [
  ["models/assets/basketball.glb", 500],
  ["models/assets/soccer.glb", 500],
  ["art/generated/basketball-arena-hoopless-a-v2.png", 400],
  ["art/generated/soccer-stadium-goalless-a-v2.png", 400],
  ["preview/assets/basketball-court-v1.png", 400],
  ["preview/assets/soccer-stadium-v1.png", 400],
]) {
  const size = statSync(file(name)).size;
  console.log(`  ${name}: ${(size / KB).toFixed(1)} KB (limit ${limit} KB) ${size < limit * KB ? "ok" : "OVER"}`);
}

const bundle = await bundleEntry("games/sports/browser/harness.tsx", "sportsScreen");
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ARGS });
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
const warnings = [];
page.on("console", (m) => {
  if (/context lost|too many active webgl|CONTEXT_LOST|webgl: (?!.*performance)/i.test(m.text())) warnings.push(m.text());
});
page.on("pageerror", (e) => warnings.push(`page error: ${e.message}`));
await page.route("http://localhost/sports", (route) =>
  route.fulfill({ contentType: "text/html; charset=utf-8", body: "<!doctype html><html><head></head><body></body></html>" }),
);
await page.goto("http://localhost/sports");
await page.addStyleTag({ content: bundle.css });
await page.addScriptTag({ content: bundle.script });
const cdp = await page.context().newCDPSession(page);

async function heapMB() {
  await cdp.send("HeapProfiler.collectGarbage");
  await sleep(200);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  return usedSize / (KB * KB);
}

/** One run: mount, tap on the first beats, wait for the saved record, unmount. */
async function run(task, index) {
  await page.evaluate((t) => window.sportsHarness.mount({ task: t, level: 1, bpm: 120, durationSeconds: 4 }), task);
  let beats = null;
  while (!beats) {
    await page.evaluate(() => window.sportsHarness.stage());
    beats = await page.evaluate(() => window.sportsHarness.beatTimes());
    await sleep(50);
  }
  const label = task === "rhythmBasketball" ? "节拍投篮区域" : "节拍射门区域";
  const box = await page.locator(`[aria-label="${label}"]`).boundingBox();
  for (let k = 0; k < 4; k += 1) {
    while (!(await page.evaluate((b) => performance.now() >= window.sportsHarness.beatTimes()[b], k))) await sleep(20);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }
  const deadline = Date.now() + 120_000;
  while (!(await page.evaluate(() => window.sportsHarness.saved())) && Date.now() < deadline) await sleep(100);
  const result = await page.evaluate(() => ({
    marks: window.sportsHarness.marks(),
    beat0: window.sportsHarness.beatTimes()[0],
    frames: window.sportsHarness.frameTimes(),
    saved: !!window.sportsHarness.saved(),
  }));
  await page.evaluate(() => window.sportsHarness.unmount());
  await sleep(300);
  const sport = task === "rhythmBasketball" ? "basketball" : "soccer";
  const { marks, beat0 } = result;
  // the stage's warm-up: compile, 500 ms, a render; once the model is ready, compile with
  // two balls, 300 ms, a render (estimated with one frame of this run)
  const modelAt = Math.max(marks.mounted, marks.modelReady[sport]);
  const warmed = Math.max(marks.mounted + 500, modelAt) + 300 + median(result.frames);
  return {
    index,
    sport,
    saved: result.saved,
    beat0AfterMountMs: Math.round(beat0 - marks.mounted),
    runningBeforeBeat0Ms: marks.running ? Math.round(beat0 - marks.running) : null,
    modelBeforeBeat0Ms: Math.round(beat0 - modelAt),
    warmedBeforeBeat0Ms: Math.round(beat0 - warmed),
    frameMedianMs: Math.round(median(result.frames)),
    frameP95Ms: Math.round(pct(result.frames, 0.95)),
  };
}

const results = [];
let baseline = 0;
const heaps = [];
for (let i = 0; i < 10; i += 1) {
  const task = i % 2 === 0 ? "rhythmBasketball" : "rhythmSoccer";
  results.push(await run(task, i + 1));
  const heap = await heapMB();
  heaps.push(heap);
  if (i === 0) baseline = heap;
  console.log(JSON.stringify({ ...results[i], heapMB: heap.toFixed(1) }));
}
const growth = heaps[heaps.length - 1] - baseline;
console.log(`heap after run 1: ${baseline.toFixed(1)} MB; after run 10: ${heaps[heaps.length - 1].toFixed(1)} MB; growth ${growth.toFixed(1)} MB (target under 10) ${growth < 10 ? "ok" : "OVER"}`);
console.log(`WebGL context warnings: ${warnings.length}${warnings.length ? ` (${warnings.slice(0, 3).join(" | ")})` : ""}`);
const allFrames = results.flatMap((r) => [r.frameMedianMs]);
console.log(`frame time under software GL (1280 x 800): median of run medians ${median(allFrames)} ms; p95 per run ${results.map((r) => r.frameP95Ms).join(", ")} ms`);
await browser.close();

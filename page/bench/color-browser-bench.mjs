// Colour game benchmark in Chromium (Debian's chromium through playwright-core), as a
// companion to the real-application benchmark (color-bench.mjs) on a machine whose web view
// cannot keep its frames:
//   node bench/color-browser-bench.mjs [bpm] [seconds]     (from page/)
// The training view with the colour game ("挑战" settings: level 10, select, left and right
// sides, random cells) at 240 BPM for 60 s in a 1440 x 900 page; the same in-page probe and
// player as color-bench.mjs, and the same figures of what the frames of a new cue change.
// Stall pauses are continued and counted.
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { CUE_FRAME_WATCH, cueFrameFigures } from "./color-frames.mjs";
import { COLOR_PLAYER, frameProbe, frameStats } from "./frame-probe.mjs";

const bpm = Number(process.argv[2] ?? 240);
const seconds = Number(process.argv[3] ?? 60);
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--autoplay-policy=no-user-gesture-required",
];

async function bundle() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: fileURLToPath(new URL("..", import.meta.url)),
    mode: "production",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    oxc: { jsx: { runtime: "automatic", development: false } },
    build: {
      write: false,
      minify: true,
      target: "es2022",
      cssCodeSplit: false,
      lib: { entry: fileURLToPath(new URL("../games/color/browser/harness.tsx", import.meta.url)), formats: ["iife"], name: "colorHarnessBundle", fileName: "harness" },
    },
  });
  let script = "";
  let css = "";
  for (const output of Array.isArray(result) ? result : [result]) {
    for (const item of output.output ?? []) {
      if (item.type === "chunk") script = item.code;
      else if (item.fileName.endsWith(".css")) css = String(item.source);
    }
  }
  return { script, css };
}

const { script, css } = await bundle();
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: CHROMIUM_ARGS });
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.route("http://localhost/color", (route) =>
    route.fulfill({ contentType: "text/html; charset=utf-8", body: "<!doctype html><html><head></head><body></body></html>" }),
  );
  await page.goto("http://localhost/color");
  await page.addStyleTag({ content: css });
  await page.addScriptTag({ content: script });
  const config = { task: "select", level: 10, input: "sides", randomPositions: true, difficulty: "challenge", toleranceMs: 120 };
  await page.evaluate(([c, b, s]) => window.colorHarness.mount({ config: c, bpm: b, durationSeconds: s }), [config, bpm, seconds]);
  await page.evaluate(COLOR_PLAYER);
  await page.evaluate(CUE_FRAME_WATCH);
  // Only frames of the running round count (not the ready box, pauses or the result).
  await page.evaluate(frameProbe(`document.querySelector(".vx-color")?.dataset.phase === "running"`));
  await page.getByRole("button", { name: "开始练习" }).click();
  let stalls = 0;
  const deadline = Date.now() + (seconds + 300) * 1000;
  while (!(await page.evaluate(() => window.colorHarness.saved() !== null)) && Date.now() < deadline) {
    if (await page.evaluate(() => document.querySelector(".vx-color")?.dataset.phase === "paused")) {
      stalls += 1;
      await page.getByRole("button", { name: "继续练习" }).click();
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  const taps = await page.evaluate(() => window.__colorPlayer.stop());
  const result = await page.evaluate(() => window.__frameProbe.stop());
  const cueFrames = await page.evaluate(() => window.__cueFrames.stop());
  const record = await page.evaluate(() => window.colorHarness.saved());
  console.log(
    JSON.stringify(
      {
        bpm,
        seconds,
        finished: record !== null,
        trials: record ? record.trials.length : 0,
        taps,
        stallPauses: stalls,
        scriptMs: frameStats(result.script),
        frameMs: frameStats(result.frames),
        frameGapMs: frameStats(result.gaps),
        gapsOver50Ms: result.gaps.filter((g) => g > 50).length,
        cueFrames: cueFrameFigures(cueFrames),
      },
      null,
      2,
    ),
  );
} finally {
  await browser.close();
}

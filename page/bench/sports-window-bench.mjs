// Sports games in the real window (software GL under Xvfb, real pulseaudio):
//   QUILLAN_BUILD_DIR=<build> node bench/sports-window-bench.mjs [runs per sport, default 2]   (from page/)
// Per run: how long after the stage element appeared its shaders were warm (ball model loaded,
// opaque and faded ball materials compiled) and beat 0 was heard; target: warm before beat 0.
// While the run plays with a key press on every beat: the display-frame gap (target: under
// 50 ms at the 95th percentile on a machine at rest) and the time the page's frame callbacks
// (beat engine, physics, balls, nets, render calls) take per frame; the machine's load beside
// each run.
import os from "node:os";
import path from "node:path";
import { buildDir, launch, makeHome, startXvfb } from "../../tests/e2e/harness.mjs";
import { startPulse } from "../../tests/e2e/pulse.mjs";
import { click, signUpToHome } from "./color-app.mjs";
import { finishRun, openSportsRun, percentile, pressOnBeats, sizeWindow, waitForBeatZero, watchSports } from "./sports-app.mjs";

const runs = Number(process.argv[2] ?? 2);
const COUNT_IN_MS = 2400;
const x = await startXvfb();
const pulse = await startPulse();
const app = await launch({ exe: path.join(buildDir, "quillan"), home: makeHome("sports-bench"), display: x.display, env: { PULSE_SERVER: pulse.server } });
const load = () => os.loadavg()[0].toFixed(1);
const rows = [];
try {
  const page = app.page;
  await signUpToHome(page);
  await watchSports(page);
  sizeWindow(x.display, 1280, 800);
  for (let i = 0; i < runs * 2; i += 1) {
    const sport = i % 2 === 0 ? "basketball" : "soccer";
    await openSportsRun(page, sport);
    await waitForBeatZero(page, 180_000);
    await page.eval(`(window.__sports.on = true, true)`);
    await pressOnBeats(page, x.display, 8_000);
    const w = await page.eval(`(window.__sports.on = false, { marks: window.__sports.marks, gaps: window.__sports.gaps, work: window.__sports.work })`);
    // the pixels the stage draws per CSS pixel (fewer on a renderer found slow)
    const drawnRatio = await page.eval(`(() => { const c = document.querySelector(".rhythm-3d-stage canvas"); return c ? +(c.width / c.clientWidth).toFixed(2) : null; })()`);
    await finishRun(page);
    await click(page, "返回首页");
    const { marks } = w;
    const row = {
      run: i + 1,
      sport,
      warmAfterMountMs: Math.round(marks.warm - marks.mounted),
      beat0AfterMountMs: Math.round(marks.beat0 - marks.mounted),
      warmBeforeBeat0Ms: Math.round(marks.beat0 - marks.warm),
      countdownEndAfterMountMs: Math.round(marks.countdownEnd - marks.mounted),
      countdownShownMs: Math.round(marks.countdownEnd - marks.countdown),
      countInMs: Math.round(marks.countdownEnd - marks.counting),
      // the count-in against its 2.4 s (3, 2, 1 at 800 ms); target within 10 %
      countInOfNominal: +((marks.countdownEnd - marks.counting) / COUNT_IN_MS).toFixed(2),
      drawnRatio,
      frames: w.gaps.length,
      frameGapP50Ms: +percentile(w.gaps, 0.5).toFixed(1),
      frameGapP95Ms: +percentile(w.gaps, 0.95).toFixed(1),
      frameGapMaxMs: +percentile(w.gaps, 1).toFixed(1),
      frameWorkP50Ms: +percentile(w.work, 0.5).toFixed(1),
      frameWorkP95Ms: +percentile(w.work, 0.95).toFixed(1),
      frameWorkMaxMs: +percentile(w.work, 1).toFixed(1),
      load: load(),
    };
    rows.push(row);
    console.log(JSON.stringify(row));
  }
} finally {
  await app.stop();
  pulse.stop();
  x.stop();
}
const late = rows.filter((r) => !(r.warmBeforeBeat0Ms > 0));
console.log(`warm before beat 0: ${rows.length - late.length} of ${rows.length} runs ${late.length ? "MISSED" : "ok"}`);

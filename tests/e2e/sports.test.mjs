// The basketball and soccer games in the real window (software GL under Xvfb): from the home
// card through the settings to a run on the 3-D stage, played with real X key presses on the
// beat, paused and finished from the pause dialog, the record in the data file, and
// screenshots of each stage at 1280 x 800 and 800 x 520, with loose bounds on its frame times
// and countdown; then the ball preview page
// (run: node --test tests/e2e/sports.test.mjs).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, screenshot, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { signUpToHome } from "../../page/bench/color-app.mjs";
import {
  SPORTS,
  TEMPO,
  finishRun,
  openSportsRun,
  percentile,
  pressOnBeats,
  runState,
  sizeWindow,
  waitForBeatZero,
  watchSports,
} from "../../page/bench/sports-app.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let pulse;
let home;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  home = makeHome("sports");
});

after(() => {
  pulse?.stop();
  x?.stop();
});

/** A screenshot once the window has shown a few more frames (a loaded machine paints late). */
async function shot(page, name) {
  await page.eval(`new Promise((done) => { let n = 0; const next = () => (++n > 3 ? done(true) : requestAnimationFrame(next)); next(); })`);
  screenshot(x.display, name);
}

function readData() {
  const file = JSON.parse(fs.readFileSync(path.join(appDataDir(home), "lumora-data.json"), "utf8"));
  const key = Object.keys(file).find((k) => k.startsWith("primary:"));
  return file[key];
}

test("a basketball and a soccer run on the 3-D stage, played on the keyboard, are stored as their records", { timeout: 360_000 }, async () => {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const page = app.page;
    await signUpToHome(page);
    await watchSports(page);
    const report = {};
    for (const sport of ["basketball", "soccer"]) {
      const { task, protocolVersion } = SPORTS[sport];
      sizeWindow(x.display, 1280, 800);
      await openSportsRun(page, sport);
      // the stage is built and its shaders compiled during the countdown; under software GL
      // on a loaded machine the first frames take long, so the limit is generous
      await waitForBeatZero(page, 120_000);
      await page.eval(`(window.__sports.on = true, true)`);
      let presses = await pressOnBeats(page, x.display, 4_000);
      await shot(page, `${task}-1280x800`);
      sizeWindow(x.display, 800, 520, { focus: false });
      presses += await pressOnBeats(page, x.display, 3_500);
      await shot(page, `${task}-800x520`);
      const during = await runState(page);
      assert.equal(during.paused, "false", `the run paused by itself: ${JSON.stringify(during)}`);
      assert.notEqual(during.stage, "unavailable", `the stage went dark: ${JSON.stringify(during)}`);
      assert.equal(await page.eval(`!!document.querySelector(".rhythm-3d-stage canvas")`), true, "the stage has its canvas");
      await finishRun(page, { onPaused: () => shot(page, `${task}-paused-800x520`) });
      const watch = await page.eval(`(window.__sports.on = false, { marks: window.__sports.marks, gaps: window.__sports.gaps })`);

      const record = readData().sessions.find((s) => s.task === task);
      assert.ok(record, `no ${task} record`);
      assert.equal(record.protocolVersion, protocolVersion);
      assert.equal(record.configuredDurationSeconds, 0);
      assert.equal(record.bpm, 54);
      const keyed = record.trials.filter((trial) => trial.inputSource === "keyboard");
      // the presses are timed to the ball, so they are judged against beats and stored; on a
      // loaded machine the ball the timing reads may be a frame or two old, so two presses
      // can meet one beat (the second is then an extra tap, which stores nothing)
      assert.ok(presses >= 2, `only ${presses} presses`);
      assert.ok(keyed.length >= Math.ceil(presses / 2) && keyed.length <= presses, `keyboard trials: ${keyed.length} of ${presses} presses`);
      for (const trial of keyed) assert.ok(Math.abs(trial.timingErrorMs) <= TEMPO.intervalMs / 2, JSON.stringify(trial));
      const { marks } = watch;
      // loose bounds, far from the targets of the sports benchmark (a frame gap under 50 ms
      // at the 95th percentile), that a stage drawing seconds per frame fails: its frames
      // come within half a second at the median and within 1.5 s but for one in twenty, and
      // the countdown runs within twice its 2.4 s once the stage is warm
      const gapP50 = percentile(watch.gaps, 0.5);
      const gapP95 = percentile(watch.gaps, 0.95);
      assert.ok(
        watch.gaps.length >= 20 && gapP50 < 500 && gapP95 < 1500,
        `frames of ${task}: ${watch.gaps.length}, gap median ${gapP50} ms, 95th percentile ${gapP95} ms`,
      );
      const countIn = marks.countdownEnd - marks.counting;
      assert.ok(countIn < 4800, `the countdown of ${task} took ${Math.round(countIn)} ms once it ran: ${JSON.stringify(marks)}`);
      report[task] = {
        presses,
        trials: record.trials.length,
        keyed: keyed.length,
        keyedErrorsMs: keyed.map((trial) => trial.timingErrorMs),
        warmAfterMountMs: Math.round(marks.warm - marks.mounted),
        beat0AfterMountMs: Math.round(marks.beat0 - marks.mounted),
        countInMs: Math.round(countIn),
        frameGapP50: percentile(watch.gaps, 0.5)?.toFixed(1),
        frameGapP95: percentile(watch.gaps, 0.95)?.toFixed(1),
      };
      await page.eval(`window.__ui.click("返回首页")`);
    }
    const warnings = await page.eval(`window.__sports.warnings`);
    console.log(JSON.stringify({ ...report, webglWarnings: warnings }));
    assert.deepEqual(warnings, []);
  } finally {
    await app.stop();
  }
});

test("the ball preview page draws both balls in the window", { timeout: 120_000 }, async () => {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const page = app.page;
    await page.waitFor(`document.title === "Quillan"`, 30_000);
    sizeWindow(x.display, 1280, 800);
    // the navigation ends the evaluation: send it without waiting for its value
    await page.send("Runtime.evaluate", { expression: `setTimeout(() => location.assign("/sports-scene-preview"), 50)` });
    await sleep(500);
    await page.waitFor(`document.querySelectorAll('.sports-preview__panel[data-webgl="ready"] canvas').length === 2`, 60_000);
    await sleep(3000);
    await shot(page, "sports-scene-preview-1280x800");
    sizeWindow(x.display, 800, 520);
    await sleep(2000);
    await shot(page, "sports-scene-preview-800x520");
  } finally {
    await app.stop();
  }
});

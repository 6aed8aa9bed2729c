// The colour game in the real application under Xvfb: from the first start through the
// gates to a 12-second round at 120 BPM, tapped on the beat by a tapper in the page, then
// the stored record. A screenshot of the running round is left in the e2e output folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { buildDir, launch, makeHome, screenshot, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { openColorGame, playToResult, startRound } from "../../page/bench/color-app.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let pulse;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
});

after(() => {
  pulse?.stop();
  x?.stop();
});

// Taps the grid whenever the active cell's ring passes the beat (0.65 of the cue).
const TAPPER = `(() => {
  const grid = document.querySelector('[aria-label="毛球格子"]');
  let last = null;
  let taps = 0;
  let running = true;
  const step = () => {
    if (!running) return;
    const cell = document.querySelector(".vx-color__cell--active");
    const phase = cell ? parseFloat(cell.style.getPropertyValue("--vx-color-phase")) : NaN;
    if (last !== null && Number.isFinite(phase) && last < 0.65 && phase >= 0.65) {
      grid.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, isPrimary: true, pointerType: "mouse" }));
      taps += 1;
    }
    last = phase;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  window.__stopTapper = () => { running = false; return taps; };
  return true;
})()`;

test("a colour round in the real application is played on the beat and stored", async () => {
  const app = await launch({ exe, home: makeHome("color"), display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const { page } = app;
    await openColorGame(page, { bpm: 120, seconds: 12 });
    await page.eval(TAPPER);
    await startRound(page, x.display);
    // A picture of the round while a ball is showing (continuing a stall pause if one comes).
    for (let i = 0; i < 100; i += 1) {
      const state = await page.eval(`document.querySelector(".vx-color")?.dataset.phase`);
      if (state === "paused") await startRound(page, x.display);
      else if (i > 30 && (await page.eval(`!!document.querySelector(".vx-color__cell--active .vx-color__ball")`))) break;
      await sleep(100);
    }
    console.log(`screenshot: ${screenshot(x.display, "color-round")}`);
    // A window too busy to draw for a while pauses the round; it is continued as a player would.
    const stalls = await playToResult(page, x.display, 120000);
    const taps = await page.eval(`window.__stopTapper()`);
    console.log(`taps: ${taps}, stall pauses: ${stalls}`);
    const sessions = await page.eval(`(() => {
      const keys = Object.keys(localStorage).filter((k) => k.startsWith("orvik-data-v1:") && !k.endsWith(":partial"));
      return keys.flatMap((k) => JSON.parse(localStorage.getItem(k)).sessions || []);
    })()`);
    assert.equal(sessions.length, 1);
    const record = sessions[0];
    assert.equal(record.task, "rhythmColor");
    assert.equal(record.protocolVersion, "rhythm-color-v4");
    assert.equal(record.bpm, 120);
    assert.equal(record.configuredDurationSeconds, 12);
    assert.equal(record.startLevel, 1);
    assert.equal(typeof record.colorSeed, "number");
    assert.equal(record.colorConfig.task, "sync");
    assert.equal(record.trials.length, 24);
    assert.deepEqual(record.trials.map((t) => t.beatIndex), Array.from({ length: 24 }, (_, i) => i));
    // Every tap the page sent landed on a cue (one tap per cue at most), timed against its beat.
    const tapped = record.trials.filter((t) => t.inputSource === "screen");
    assert.ok(tapped.length >= Math.min(taps, 24) - stalls - 1 && tapped.length >= 6, `tapped ${tapped.length} of ${taps}`);
    for (const t of record.trials) {
      assert.equal(t.expectedAtMs, Math.round(t.beatIndex * 500 + 325));
      if (t.inputSource === "screen") assert.ok(Math.abs(t.timingErrorMs - (t.tapAtMs - t.expectedAtMs)) <= 1);
      assert.equal(t.correct, t.inputSource === "screen" && Math.abs(t.timingErrorMs) <= 150 && !t.extraTap);
    }
  } finally {
    await app.stop();
  }
});

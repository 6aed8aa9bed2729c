// A drum run in the real window (Xvfb, private PulseAudio) tapped on the real keyboard through
// XTEST with every press 30 ms after its click as the sink played it, past the first combo
// milestone, so that the game's own hit sounds and the milestone fanfare play on streams of
// their own and follow the beats at one steady distance. The stored taps must still be timed
// against the beats: each stored error set against the press's true offset from its click
// (the clicks fitted on the sink's monitor, page/bench/loopback.mjs).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { buildDir, launch, makeHome, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { RESULT_SHOWN } from "../../page/bench/color-app.mjs";
import { chooseGame, SESSIONS, startGame } from "../../page/bench/engine-app.mjs";
import { heardBeats, judgeAgainstSink, keyTapper, PROBE, seedSignedInHome, startPresser, summary, tapBeats } from "../../page/bench/loopback.mjs";

const exe = path.join(buildDir, "quillan");
const ACCOUNT = "e2e-staff";
const BPM = 60;
const INTERVAL_MS = 60_000 / BPM;
const LATE_MS = 30;
// The beat click (the classic sound) among the sounds the page starts.
const CLICK = `(s) => s.type === "sine" && s.freq === 145`;

let x;
let pulse;
let home;

/** A signed-in staff account with one subject, chosen, and the agreement given. */

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  home = makeHome("late-taps");
  seedSignedInHome(home, ACCOUNT);
});

after(() => {
  pulse?.stop();
  x?.stop();
});

test("drum taps every 30 ms after the heard click, past a combo milestone, are stored 30 ms late", async () => {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  const presser = startPresser(x.display);
  try {
    const { page } = app;
    await page.waitFor(`document.title === "Quillan"`, 60_000);
    await page.eval(`(localStorage.setItem("vx-rhythm-agreement", "1"), localStorage.setItem("tempodeck-selected-participant-v1", "p0"), true)`);
    await page.eval(`(location.reload(), true)`).catch(() => {});
    await sleep(1000);
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 60_000);
    await page.eval(PROBE);

    await chooseGame(page, "rhythmDrum", { bpm: BPM, seconds: 60, level: 1 });
    await startGame(page, x.display, "rhythmDrum", 60_000);
    const run = await tapBeats(page, pulse, { filter: CLICK, intervalMs: INTERVAL_MS, seconds: 63, tapper: keyTapper(presser), lateMs: LATE_MS });
    await page.waitFor(RESULT_SHOWN, 60_000);
    const session = (await page.eval(SESSIONS)).find((s) => s.task === "rhythmDrum");
    assert.ok(session, "the run is stored");

    let combo = 0;
    let best = 0;
    for (const trial of session.trials) {
      combo = trial.correct ? combo + 1 : 0;
      best = Math.max(best, combo);
    }
    // The hit sounds and the fanfare played on audio contexts of their own beside the beat's.
    const sounds = await page.eval(`window.__loop.sounds()`);
    const played = [...new Set(sounds.map((s) => s.context))].map((c) => [...new Set(sounds.filter((s) => s.context === c).map((s) => s.type))].join("+"));
    const what = `longest combo ${best}; audio contexts that played: ${played.join(", ")}; trials: ${session.trials.map((t) => (t.inputSource === "none" ? "-" : t.timingErrorMs)).join(" ")}`;
    console.log(what);
    assert.ok(best >= 10, what);
    assert.ok(played.length >= 3, what);

    const origin = await page.eval("performance.timeOrigin");
    const taps = session.trials.filter((t) => t.inputSource === "keyboard").map((t) => ({ wall: origin + t.tapAtMs, errorMs: t.timingErrorMs }));
    const heard = heardBeats(run.beats, run.onsets, run.rough);
    const result = judgeAgainstSink({ presses: run.presses, heard, taps, intervalMs: INTERVAL_MS });
    const { deviation } = result;
    const figures = `${run.presses.length} presses, ${taps.length} stored taps, ${deviation.n} judged against their click (${result.unmatched} unmatched, ${result.unheard} without a placed click); stored − true: median ${deviation.median.toFixed(1)}, spread p90 ${deviation.spreadP90.toFixed(1)} ms`;
    const stored = summary(taps.map((t) => t.errorMs));
    console.log(`${figures}; stored errors: median ${stored.median} ms`);
    assert.ok(deviation.n >= 15, figures);
    // Each stored error is the press's true offset from its click: the median within 10 ms and
    // nine in ten within 20 ms of it.
    assert.ok(Math.abs(deviation.median) <= 10, figures);
    assert.ok(deviation.spreadP90 <= 20, figures);
    // The presses were aimed 30 ms after the clicks heard so far, and are stored so.
    assert.ok(Math.abs(stored.median - LATE_MS) <= 10, `stored errors: median ${stored.median} ms; ${figures}`);
  } finally {
    presser.stop();
    await app.stop();
  }
});

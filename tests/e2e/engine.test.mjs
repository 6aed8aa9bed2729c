// The fruit, drum, cannon and paintball games in the real application under Xvfb (software
// GL): from the first start through the gates to a 30-second free practice at 60 BPM, played
// with the real X pointer on the play area and on the game's own tap control and with the
// real Space key, finished, and the stored record checked against the presses the page saw.
// Pictures of each running game at 1280 x 800 and 800 x 520 are left in the e2e output folder.
// Then the drum and the cannon range in a window whose page cannot have WebGL.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { buildDir, launch, makeHome, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { click, signUpToHome } from "../../page/bench/color-app.mjs";
import {
  BeatPresser,
  chooseGame,
  GAMES,
  playToResult,
  PROBE,
  resizeWindow,
  SESSIONS,
  startGame,
  windowShot,
} from "../../page/bench/engine-app.mjs";

const exe = path.join(buildDir, "quillan");
const BPM = 60;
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

const press = (input, offset = 0, more = {}) => ({ input, offset, ...more });
// The button stays down for different times, so that a tap timed at the release would show.
const HOLDS = [40, 160, 90, 130, 60];
const planned = (list) => list.map((p, i) => ({ hold: HOLDS[i % HOLDS.length], ...p }));

// Presses per game: on the play area, on the game's own tap control (beat track, hit button)
// and with Space. Level 2 for the fruit (correct within 110 ms, judged up to 150 ms), so that
// presses 130 ms off are judged but kept as incorrect; level 1 elsewhere. The shooting games'
// second press 300 ms after a shot is an extra tap while the shot is in the air.
const RUNS = {
  rhythmFruit: {
    level: 2,
    plan: planned([
      press("area"),
      press("control"),
      press("area", 130),
      press("area"),
      press("control", -130),
      press("key"),
      press("area"),
      press("control"),
      press("area", -130),
      press("control", 130),
      press("area"),
      press("key"),
    ]),
  },
  rhythmDrum: {
    level: 1,
    plan: planned([press("area"), press("control"), press("area"), press("control"), press("key"), press("area"), press("control"), press("area"), press("control"), press("key"), press("area"), press("control")]),
  },
  rhythmCannon: {
    level: 1,
    plan: planned([press("area"), press("control", 0, { extra: 300 }), press("area"), press("control"), press("key"), press("area", 0, { extra: 300 }), press("control"), press("area"), press("control", 0, { extra: 300 }), press("key"), press("area"), press("control")]),
  },
};
RUNS.rhythmPaintball = RUNS.rhythmCannon;
const EXTRA_TAP = "多拍了 · 连击中断";
/** The fruit run's level 2 keeps a tap as correct within this many ms of its beat. */
const FRUIT_WINDOW_MS = 110;

for (const task of Object.keys(GAMES)) {
  test(`${task}: a free practice pressed on the beat with the real pointer and keyboard is stored as pressed`, async () => {
    const app = await launch({ exe, home: makeHome(task), display: x.display, env: { PULSE_SERVER: pulse.server } });
    const game = GAMES[task];
    const run = RUNS[task];
    try {
      const { page } = app;
      await signUpToHome(page);
      await resizeWindow(x.display, 1280, 800, page);
      await page.eval(PROBE);
      await chooseGame(page, task, { bpm: BPM, seconds: 30, level: run.level });
      const made = (await page.eval(`window.__probe.contexts()`)).made;
      await startGame(page, x.display, task);
      await page.eval(`window.__probe.clear()`);
      const presser = new BeatPresser(page, x.display, task, 60000 / BPM);
      let pauses = 0;
      // Pictures of the running game: at 1280 × 800 after a few presses, then at 800 × 520.
      const shots = [];
      const shoot = async () => {
        if (shots.length === 0) shots.push(windowShot(x.display, `engine-${task}-1280x800`));
        else if (shots.length === 1) {
          await resizeWindow(x.display, 800, 520, page);
          presser.origin = null;
          shots.push(windowShot(x.display, `engine-${task}-800x520`));
        }
      };
      for (const [i, plan] of run.plan.entries()) {
        if (await presser.resumeIfPaused()) pauses += 1;
        if (!(await presser.press(plan, 27))) break;
        if (i === 2 || i === 4) await shoot();
      }
      while (shots.length < 2) await shoot();
      console.log(`screenshots: ${shots.join(", ")}`);
      const presses = await presser.finish();
      pauses += await playToResult(page, x.display, 90000);
      const [inputs, feedback, contexts, sessions] = await page.eval(
        `[window.__probe.inputs(), window.__probe.feedback(), window.__probe.contexts(), ${SESSIONS}]`,
      );
      // Contexts close asynchronously: the view's and the engine's are given a while.
      await page.waitFor(`window.__probe.contexts().open === 0`, 20000).catch(() => undefined);
      const closed = await page.eval(`window.__probe.contexts()`);
      const texts = feedback.map((f) => f.text);
      const sign = (v) => (v > 0 ? `+${v}` : String(v));
      console.log(
        `${task}: presses (planned offset: error) ${presses.map((p) => `${p.input}${p.extra ? "×2" : ""} ${sign(p.offset)}:${p.error ?? "-"}`).join(", ")}; ` +
          `pauses ${pauses}; feedback ${texts.join(" | ")}`,
      );

      assert.equal(sessions.length, 1);
      const record = sessions[0];
      assert.equal(record.task, task);
      assert.equal(record.protocolVersion, game.protocol);
      assert.equal(record.bpm, BPM);
      assert.equal(record.startLevel, run.level);
      assert.equal(record.configuredDurationSeconds, 30);
      assert.equal(record.trials.length, 30);
      // A busy machine's software GL leaves time for a few presses only in the 3-D games.
      assert.ok(presses.length >= 3, `only ${presses.length} presses`);

      // Every press reached the page, and the element it was aimed at.
      for (const p of presses) {
        assert.ok(p.seen && (!p.extra || p.second), `a press the page never saw: ${JSON.stringify(p)}`);
        if (p.input !== "key") assert.equal(p.seen.target, p.input === "control" ? game.control : game.area, JSON.stringify(p));
      }
      const live = inputs.filter((e) => !e.paused);
      assert.equal(inputs.length, presses.reduce((n, p) => n + (p.extra ? 2 : 1), 0));

      // One event per press: a pointer press is one screen tap (the click that follows adds
      // none, and a tap control's press does not also reach the play area), a Space press one
      // key tap; a press with no beat left to judge is an extra tap.
      const screen = record.trials.filter((t) => t.inputSource === "screen");
      const keyed = record.trials.filter((t) => t.inputSource === "keyboard");
      const extras = texts.filter((t) => t === EXTRA_TAP).length;
      assert.equal(screen.length + keyed.length + extras, live.length, JSON.stringify(record.trials));
      assert.ok(keyed.length <= live.filter((e) => e.kind === "key").length);

      // A screen tap is timed when the window received its button press, which the window
      // hands the page with the pointer-down, whatever the time the button then stayed down
      // (a tap timed at the click would be 40 to 160 ms later) and however late the page's
      // handler ran.
      const pointer = live.filter((e) => e.kind === "pointer");
      const matched = screen.map((t) => {
        const down = pointer.reduce((best, e) => (Math.abs(e.press - t.tapAtMs) < Math.abs(best.press - t.tapAtMs) ? e : best));
        return { trial: t, down, lag: down.press - t.tapAtMs };
      });
      const lags = matched.map((m) => `${m.lag.toFixed(0)} (pressed ${(m.down.now - m.down.press).toFixed(0)} ms before the handler ran)`);
      for (const m of matched) assert.ok(m.down.press !== null && Math.abs(m.lag) <= 1 && m.down.press <= m.down.now, `pointer-down press minus tap time: ${lags.join(", ")}`);
      console.log(`${task}: pointer-down press minus tap time: ${lags.join(", ")}`);

      if (task === "rhythmFruit") {
        // The fruit is drawn at the tap, by the error the game names then; once the run is over
        // the record places each beat where its own sound was heard, which can move a tap at the
        // window's edge across it (109 ms named, 111 ms kept). So a slice is held against the
        // named error, and the record's flag against its own error.
        const named = (down) => presses.find((p) => p.seen && p.seen.ts === down.ts)?.error ?? null;
        const slices = matched.map((m) => [m.trial.timingErrorMs, m.trial.correct, m.down.sliced, named(m.down)]);
        console.log(`fruit [kept error, kept correct, sliced, named error]: ${JSON.stringify(slices)}`);
        for (const [error, correct] of slices) assert.equal(correct, Math.abs(error) <= FRUIT_WINDOW_MS, JSON.stringify(slices));
        const judged = slices.filter(([, , , said]) => said !== null).map(([, , sliced, said]) => [Math.abs(said) <= FRUIT_WINDOW_MS, sliced]);
        if (!judged.some(([correct]) => !correct) || !judged.some(([correct]) => correct)) console.log("fruit: not both kinds of taps this time");
        // Never a slice for a tap named incorrect; a correct one shows sliced fruit unless the
        // window drew no frame before the fruit fell (a stall of a busy machine). A press after
        // which sliced fruit already showed, or another press came first, tells nothing.
        const seen = judged.filter(([, sliced]) => typeof sliced === "boolean");
        for (const [correct, sliced] of seen) if (!correct) assert.equal(sliced, false, JSON.stringify(slices));
        const correct = seen.filter(([c]) => c);
        if (correct.length) assert.ok(correct.some(([, sliced]) => sliced), JSON.stringify(slices));
      }
      if (task === "rhythmDrum") {
        // The drum's hits play through one effects context beside the engine's; both go with the view.
        assert.equal(contexts.made - made, 2);
        assert.equal(closed.open, 0);
      }
      if (game.fired) {
        // A shot's result shows after its flight only when nothing newer was said meanwhile.
        texts.forEach((text, i) => {
          if (text.startsWith(game.landed)) assert.ok(texts[i - 1].startsWith(game.fired), texts.join(" | "));
        });
        const landed = texts.filter((t) => t.startsWith(game.landed)).length;
        const cut = texts.filter((t, i) => t.startsWith(game.fired) && !texts[i + 1]?.startsWith(game.landed)).length;
        console.log(`${task}: ${landed} shot results shown after the flight, ${cut} cut short by a newer feedback`);
        assert.equal(contexts.made - made, 2);
        assert.equal(closed.open, 0);
      }
    } finally {
      await app.stop();
    }
  });
}

test("without WebGL the drum shows its flat drum and keeps counting taps, and the ranges their picture", async () => {
  const app = await launch({ exe, home: makeHome("engine-no-webgl"), display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const { page } = app;
    await signUpToHome(page);
    await resizeWindow(x.display, 1280, 800, page);
    // The page cannot have a WebGL context (as where the system has no GL at all).
    await page.eval(`(() => {
      const native = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        return String(type).startsWith("webgl") || type === "experimental-webgl" ? null : native.call(this, type, ...rest);
      };
      return true;
    })()`);
    await page.eval(PROBE);
    await chooseGame(page, "rhythmDrum", { bpm: BPM, seconds: 30, level: 1 });
    await startGame(page, x.display, "rhythmDrum");
    // The stage finds that it has no WebGL once it is placed: the fallback shows a render later.
    await page.waitFor(`!!document.querySelector(".vx-drum-flat__mark")`, 10000);
    assert.equal(await page.eval(`document.querySelector(".vx-drum-flat__mark")?.textContent`), "拍");
    // The character is drawn over the disc (the stack at its centre, topmost first).
    const stack = await page.eval(`(() => {
      const r = document.querySelector(".vx-drum-flat__mark").getBoundingClientRect();
      return document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2).map((e) => e.className);
    })()`);
    assert.ok(stack.indexOf("vx-drum-flat__mark") >= 0 && stack.indexOf("vx-drum-flat__mark") < stack.indexOf("vx-drum-flat__disc"), stack.join(" > "));
    assert.equal(await page.eval(`document.querySelectorAll("canvas").length`), 0);
    const presser = new BeatPresser(page, x.display, "rhythmDrum", 60000 / BPM);
    for (const plan of planned([press("control"), press("area"), press("control")])) {
      await presser.resumeIfPaused();
      await presser.press(plan);
    }
    await presser.finish();
    console.log(`screenshot: ${windowShot(x.display, "engine-drum-flat-1280x800")}`);
    const scale = await page.eval(`document.querySelector(".vx-drum-flat__disc").style.transform`);
    assert.match(scale, /^scale\(/);
    // The presses were judged (hit texts name their errors).
    const texts = (await page.eval(`window.__probe.feedback()`)).map((f) => f.text);
    assert.ok(texts.some((t) => / ms/.test(t)), texts.join(" | "));
    // Leave through the pause dialog.
    await presser.resumeIfPaused();
    await page.eval(`(document.querySelector(".vx-engine-game__pause").click(), true)`);
    await click(page, "放弃本局并返回");
    await page.waitFor(`!document.querySelector(".vx-engine-game")`, 20000);
    await click(page, "返回", { partial: true }).catch(() => undefined);
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 20000);
    await chooseGame(page, "rhythmCannon", { bpm: BPM, seconds: 30, level: 1 });
    await startGame(page, x.display, "rhythmCannon");
    await page.waitFor(`!!document.querySelector(".vx-range-flat")`, 20000);
    console.log(`screenshot: ${windowShot(x.display, "engine-cannon-flat-1280x800")}`);
    assert.equal(await page.eval(`document.querySelectorAll("canvas").length`), 0);
  } finally {
    await app.stop();
  }
});

void sleep;

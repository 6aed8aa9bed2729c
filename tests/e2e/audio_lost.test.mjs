// The sound server lost in the middle of a beat-hit run, in the real window with a private
// sound server: killed, stopped (SIGSTOP) and brought back. The page keeps answering, pauses
// the run with a message, stores what was played when "完成训练" is pressed, and the next
// run, once the server is back, plays and judges. A server stopped before the assessment
// starts does not hold the page either, nor does leaving a game whose hit sounds played
// before the server was stopped or killed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { click, RESULT_SHOWN, signUpToHome } from "../../page/bench/color-app.mjs";
import { chooseGame, GAMES } from "../../page/bench/engine-app.mjs";

const LOST = "音频输出中断";
let x;
let pulse;
let app;
let home;

before(async () => {
  x = await startXvfb();
});

after(async () => {
  await app?.stop();
  pulse?.stop();
  x?.stop();
});

/** A fresh application with a fresh sound server, signed up to the home screen. */
async function freshApp(name) {
  await app?.stop();
  pulse?.stop();
  pulse = await startPulse();
  home = makeHome(name);
  app = await launch({ exe: path.join(buildDir, "quillan"), home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  await signUpToHome(app.page);
}

/** Answers `expression` within `ms`, or fails: a page held inside the web view's audio code does not answer. */
async function answersWithin(expression, ms) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the page did not answer within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([app.page.eval(expression), late]);
  } finally {
    clearTimeout(timer);
  }
}

/** Waits (at most `ms`) until the page shows `text`, each question answered within 5 s. */
async function shows(text, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await answersWithin(`document.body.innerText.includes(${JSON.stringify(text)})`, 5000)) return;
    if (Date.now() > deadline) throw new Error(`no "${text}"; the page shows: ${await app.page.eval("document.body.innerText")}`);
    await sleep(100);
  }
}

const beat = `Number((document.querySelector(".vx-beat-counter__value")?.textContent ?? "").replace(/\\D/g, "") || 0)`;

function storedRuns() {
  const stored = JSON.parse(fs.readFileSync(path.join(appDataDir(home), "lumora-data.json"), "utf8"));
  return Object.entries(stored)
    .filter(([key]) => key.startsWith("primary:"))
    .flatMap(([, data]) => data.sessions ?? [])
    .filter((s) => s.task === "rhythm");
}

/** From home: an unlimited free beat-hit run, until beat `beats` is heard. */
async function startRun(beats = 3) {
  await click(app.page, "节拍命中", { partial: true });
  await click(app.page, "自由练习");
  await click(app.page, "不限时");
  await click(app.page, "开始训练");
  await app.page.waitFor(`${beat} >= ${beats}`, 30_000);
}

/** "完成训练", then the result screen, then home; the run is in the file. */
async function finishAndStore(runsBefore) {
  await answersWithin(`(() => { const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "完成训练"); b?.click(); return !!b; })()`, 5000);
  await app.page.waitFor(RESULT_SHOWN, 15_000);
  const deadline = Date.now() + 15_000;
  while (storedRuns().length === runsBefore && Date.now() < deadline) await sleep(100);
  const runs = storedRuns();
  assert.equal(runs.length, runsBefore + 1, "the run is stored");
  await click(app.page, "返回首页");
  await app.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 15_000);
  return runs;
}

const pressSpace = `(window.dispatchEvent(new KeyboardEvent("keydown", { code: "Space", key: " ", bubbles: true })), window.dispatchEvent(new KeyboardEvent("keyup", { code: "Space", key: " ", bubbles: true })), true)`;
const pressButton = (name) => `(() => { const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(name)}); b?.click(); return !!b; })()`;

test("the sound server killed mid-run: the run pauses with a message and 完成训练 stores it; once the server is back the page reconnects its sound and the next run plays and judges", async () => {
  await freshApp("audio-killed");
  await startRun();
  await pulse.kill();
  await shows(LOST, 5000);
  const atLoss = await answersWithin(beat, 5000);
  await sleep(1500);
  assert.equal(await answersWithin(beat, 5000), atLoss, "no beat passes while the sound is gone");
  const runs = await finishAndStore(0);
  assert.ok(runs[0].trials.length >= 2, "the beats played before the loss are kept");

  // While the server is gone a new run says so, and the page keeps answering.
  await click(app.page, "节拍命中", { partial: true });
  await click(app.page, "自由练习");
  await click(app.page, "不限时");
  await click(app.page, "开始训练");
  await shows(LOST, 10_000);
  // Back: this page process cannot open the sound again, so the page is loaded again in a
  // new one, signed in, on the home screen, saying why; the stored run is still there.
  await pulse.restart();
  const before = app.webProcess();
  await answersWithin(pressButton("继续训练"), 5000);
  await app.reconnect(30_000, `document.body.innerText.includes("声音已重新连接") && !!document.querySelector(".home-card:not(:disabled)")`);
  assert.notEqual(app.webProcess(), before, "the page runs in a new process");
  assert.equal(storedRuns().length, 1);
  await click(app.page, "知道了");
  await startRun();
  await answersWithin(pressSpace, 5000);
  const after = await finishAndStore(1);
  assert.ok(after.some((r) => r.trials.some((t) => t.inputSource === "keyboard")), "a tap of the next run is judged");
});

test("the sound server stopped mid-run: the page answers, the run pauses and is stored; once it goes on the next run plays and judges", async () => {
  await freshApp("audio-stopped");
  await startRun();
  pulse.signal("SIGSTOP");
  try {
    await shows(LOST, 5000);
    await finishAndStore(0);
  } finally {
    pulse.signal("SIGCONT");
  }
  await startRun();
  await answersWithin(pressSpace, 5000);
  const runs = await finishAndStore(1);
  assert.equal(runs.length, 2);
  assert.ok(runs.some((r) => r.trials.some((t) => t.inputSource === "keyboard")), "a tap of the next run is judged");
});

test("the sound server stopped before the assessment starts: the page keeps answering and says the sound is not ready", async () => {
  await freshApp("assessment-stopped");
  await click(app.page, "开始节拍评估", { timeoutMs: 30_000 });
  await app.page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始评估")`, 30_000);
  pulse.signal("SIGSTOP");
  try {
    await answersWithin(pressButton("开始评估"), 5000);
    await shows("声音尚未就绪", 10_000);
    await sleep(2000);
    await answersWithin("true", 5000);
  } finally {
    pulse.signal("SIGCONT");
  }
});

test("the sound server lost after a drum hit sounded: leaving the game for home keeps the page answering", async (t) => {
  for (const [how, lose, back] of [
    ["stopped", () => pulse.signal("SIGSTOP"), () => pulse.signal("SIGCONT")],
    ["killed", () => pulse.kill(), () => {}],
  ]) {
    await t.test(how, async () => {
      await freshApp(`drum-${how}`);
      await chooseGame(app.page, "rhythmDrum", {});
      await click(app.page, "开始训练");
      await app.page.waitFor(`!!document.querySelector('[aria-label=${JSON.stringify(GAMES.rhythmDrum.area)}]') && !document.querySelector(".vx-engine-game--countdown")`, 30_000);
      // strikes until one sounds through the game's own context for its hit sounds (none in the lead-in)
      await app.page.eval(`(() => { const Native = window.AudioContext; window.hitContexts = 0; window.AudioContext = class extends Native { constructor(o) { super(o); window.hitContexts += 1; } }; return true; })()`);
      const strike = `(() => { document.querySelector('[aria-label=${JSON.stringify(GAMES.rhythmDrum.control)}]')?.click(); return window.hitContexts; })()`;
      const until = Date.now() + 15_000;
      while ((await answersWithin(strike, 5000)) === 0 && Date.now() < until) await sleep(300);
      assert.equal(await answersWithin("window.hitContexts", 5000), 1, "a hit sounded");
      await sleep(300);
      await lose();
      try {
        await shows(LOST, 5000);
        assert.equal(await answersWithin(pressButton("放弃本局并返回"), 5000), true);
        await shows("自由练习", 10_000);
        assert.equal(await answersWithin(pressButton("‹ 返回"), 5000), true);
        const deadline = Date.now() + 15_000;
        while (!(await answersWithin(`!!document.querySelector(".home-card:not(:disabled)")`, 5000))) {
          if (Date.now() > deadline) throw new Error(`no home screen; the page shows: ${await app.page.eval("document.body.innerText")}`);
          await sleep(100);
        }
        await sleep(2000);
        assert.equal(await answersWithin("document.body.innerText.length > 0", 5000), true);
      } finally {
        back();
      }
    });
  }
});

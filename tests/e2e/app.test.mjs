// The training application in the real window: agreement, registration, a subject, the
// data found again after a restart, a stored run on the result screen with its share
// picture written through the save dialog, and a beat-hit run tapped on the real keyboard
// and with the real pointer, with the record in the data file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, pageHelpers, screenshot, signUpFirstSubject, sleep, startXvfb } from "./harness.mjs";
import { recordSink, startPulse, WATCH_CLICKS } from "./pulse.mjs";

const exe = path.join(buildDir, "quillan");
const BEAT_MS = 60_000 / 54;
let x;
let pulse;
let home;
let shareTarget;

before(async () => {
  x = await startXvfb();
  // The beat engine runs on the audio clock: the window needs a sound server to play to.
  pulse = await startPulse();
  home = makeHome("app");
  shareTarget = path.join(home, "exports", "小明 分享.png");
  fs.mkdirSync(path.dirname(shareTarget), { recursive: true });
});

after(() => {
  pulse?.stop();
  x?.stop();
});

async function start() {
  const app = await launch({ exe, home, display: x.display, env: { WEXEL_DIALOG_ANSWER: shareTarget, PULSE_SERVER: pulse.server } });
  await app.page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
  return app;
}

// Page helpers: press a button by its text or accessible name, type into a labelled field.
const HELPERS = pageHelpers();

async function helpers(page) {
  await page.eval(HELPERS);
}

function readData() {
  const file = JSON.parse(fs.readFileSync(path.join(appDataDir(home), "lumora-data.json"), "utf8"));
  const key = Object.keys(file).find((k) => k.startsWith("primary:"));
  return file[key];
}

function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

function quillanWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  return execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
}

/** Sizes the window (the window keeps its own minimum) and lets the page settle. */
async function resizeWindow(display, width, height) {
  const env = { ...process.env, DISPLAY: display };
  execFileSync("xdotool", ["windowsize", "--sync", quillanWindow(display), String(width), String(height)], { env });
  await sleep(1000);
}


// Wall-clock times (ms) at which the coming clicks of the running beat are heard, by the
// page's audio clock (the context's time less its reported latency).
const COMING_CLICKS = `(() => {
  const clicks = window.__clicks ?? [];
  const context = clicks[clicks.length - 1]?.context;
  if (!context || context.state !== "running") return [];
  const now = performance.now();
  const latency = (Number.isFinite(context.baseLatency) ? context.baseLatency : 0) + (Number.isFinite(context.outputLatency) ? context.outputLatency : 0);
  const heard = context.currentTime - latency;
  const coming = clicks.filter((c) => c.context === context && c.beat > heard).map((c) => c.beat);
  return [...new Set(coming)].sort((a, b) => a - b).map((beat) => performance.timeOrigin + now + (beat - heard) * 1000);
})()`;

/**
 * Taps the beat clicks for `ms` ms: Space on the real keyboard, or with `area` (a selector) a
 * click of the real pointer on the middle of that element. One long-running xdotool takes
 * the presses, so no program start (slow on a busy machine) lies between the aim and the
 * press. Resolves with the wall-clock times at which the presses were written.
 */
async function tapBeats(page, display, ms, { area } = {}) {
  const env = { ...process.env, DISPLAY: display };
  const win = quillanWindow(display);
  execFileSync("xdotool", ["windowfocus", "--sync", win], { env });
  const taps = spawn("xdotool", ["-"], { env, stdio: ["pipe", "ignore", "ignore"] });
  const written = [];
  try {
    if (area) {
      const point = await page.eval(`(() => { const r = document.querySelector(${JSON.stringify(area)}).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2 + window.outerHeight - window.innerHeight].map(Math.round); })()`);
      taps.stdin.write(`mousemove --window ${win} ${point[0]} ${point[1]}\n`);
    }
    // The first sound of a new window can take seconds to start on a busy machine.
    await page.waitFor(`${COMING_CLICKS}.length > 0`, 30_000);
    const until = Date.now() + ms;
    while (Date.now() < until) {
      // The page answers slowly on a busy machine: aim at the first click still far enough ahead.
      const at = (await page.eval(COMING_CLICKS)).find((time) => time - Date.now() > 100);
      if (at === undefined) {
        await sleep(100);
        continue;
      }
      await sleep(at - Date.now());
      written.push(Date.now());
      taps.stdin.write(area ? "click 1\n" : "key space\n");
      await sleep(BEAT_MS / 2);
    }
  } finally {
    taps.stdin.end();
  }
  return written;
}

// A stored run of the subject, as the beat-hit game saves it.
function storedRun(participantId) {
  const startedAt = new Date(Date.now() - 120_000).toISOString();
  const trials = Array.from({ length: 10 }, (_, i) => ({
    id: `trial-${i}`,
    expectedAtMs: 5000 + i * BEAT_MS,
    tapAtMs: 5000 + i * BEAT_MS + (i % 3) * 10 - 10,
    timingErrorMs: (i % 3) * 10 - 10,
    correct: true,
    reactionTimeMs: Math.abs((i % 3) * 10 - 10),
    answeredAt: startedAt,
    inputSource: "keyboard",
  }));
  return {
    id: "e2e-run-1",
    participantId,
    task: "rhythm",
    protocolVersion: "rhythm-v2",
    startedAt,
    endedAt: new Date(Date.now() - 108_000).toISOString(),
    durationSeconds: 11.2,
    configuredDurationSeconds: 0,
    mode: "practice",
    bpm: 54,
    startLevel: 2,
    recordKind: "participant",
    appVersion: "0.159.0",
    timingToleranceMs: 110,
    buttonLatencyMs: 39,
    trials,
  };
}

test("first run in the window, a restart, a stored run on the result screen and its share file", async () => {
  let app = await start();
  try {
    const page = app.page;
    await helpers(page);
    await signUpFirstSubject(page);
    screenshot(x.display, "app-home");
  } finally {
    await app.stop();
  }

  // The subject is in the data file; a run is added to it while the application is closed.
  const file = path.join(appDataDir(home), "lumora-data.json");
  const stored = JSON.parse(fs.readFileSync(file, "utf8"));
  const key = Object.keys(stored).find((k) => k.startsWith("primary:"));
  assert.equal(stored[key].participants.length, 1);
  assert.equal(stored[key].participants[0].name, "小明");
  stored[key].sessions = [storedRun(stored[key].participants[0].id)];
  fs.writeFileSync(file, JSON.stringify(stored));

  app = await start();
  try {
    const page = app.page;
    await helpers(page);
    // Agreed and signed in: straight to the home screen of the same subject, with its run.
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    assert.equal(await page.eval(`document.querySelector(".home-figure dd")?.textContent`), "1");
    assert.equal(await page.eval(`document.querySelector(".topbar select option:checked")?.textContent`), "小明");
    await page.eval(`__t.press("训练记录")`);
    await page.waitFor(`__t.has("最近训练")`);
    await page.eval(`__t.press("最近训练")`);
    await page.waitFor(`__t.has("54 BPM")`);
    screenshot(x.display, "app-records");
    await page.eval(`[...document.querySelectorAll(".rec-screen button")].find((b) => b.textContent.includes("54 BPM")).click(), true`);
    await page.waitFor(`__t.has("再来一次")`);
    screenshot(x.display, "app-result");
    await page.eval(`__t.press("分享卡")`);
    await page.waitFor(`__t.has("已保存，可以发给家长") || __t.has("生成失败")`, 30_000);
    assert.ok(await page.eval(`__t.has("已保存，可以发给家长")`));
    assert.deepEqual(pngSize(fs.readFileSync(shareTarget)), { width: 1080, height: 1920 });
  } finally {
    await app.stop();
  }
});

// Whether the window lets a page start sound without a user gesture.
const AUDIO_STARTS = `(async () => {
  const c = new AudioContext();
  await Promise.race([c.resume(), new Promise((r) => setTimeout(r, 1500))]);
  const running = c.state === "running";
  await c.close();
  return running;
})()`;

test("a beat-hit run tapped on the real keyboard and with the pointer is stored with its fields", async () => {
  const app = await start();
  try {
    const page = app.page;
    await helpers(page);
    // The beat games run on the audio clock: the window starts audio without a gesture.
    assert.ok(await page.eval(AUDIO_STARTS), "the window starts audio");
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    await page.eval(`__t.press("节拍命中")`);
    await page.waitFor(`__t.has("开始训练") || __t.has("开始第")`);
    await page.eval(`__t.press("自由练习")`);
    await page.waitFor(`__t.has("不限时")`);
    await page.eval(WATCH_CLICKS);
    await page.eval(`__t.press("不限时") && __t.press("开始训练")`);
    await page.waitFor(`!!document.querySelector('[aria-label="节拍击掌区域"]')`, 15_000);
    const timeOrigin = await page.eval("performance.timeOrigin");
    const sink = recordSink(pulse.server);
    const written = await tapBeats(page, x.display, 10_500);
    const clicked = await tapBeats(page, x.display, 10_500, { area: '[aria-label="节拍击掌区域"]' });
    await sleep(300);
    sink.stop();
    await sleep(200);
    const clicksHeard = sink.onsets();
    assert.ok(written.length >= 6, `pressed ${written.length} times`);
    assert.ok(clicked.length >= 6, `clicked ${clicked.length} times`);
    screenshot(x.display, "app-beat-run");
    await resizeWindow(x.display, 800, 520);
    screenshot(x.display, "app-beat-run-800");
    await page.eval(`__t.press("完成训练")`);
    await page.waitFor(`__t.has("再来一次") && !__t.has("正在打开")`, 30_000);
    await sleep(1000);
    screenshot(x.display, "app-beat-result-800");
    await resizeWindow(x.display, 1280, 800);
    screenshot(x.display, "app-beat-result");
    const record = readData().sessions[0];
    for (const [key, value] of Object.entries({
      task: "rhythm",
      protocolVersion: "rhythm-v2",
      recordKind: "participant",
      appVersion: "0.159.0",
      bpm: 54,
      startLevel: 2,
      configuredDurationSeconds: 0,
      timingToleranceMs: 110,
      buttonLatencyMs: 39,
    })) {
      assert.equal(record[key], value, key);
    }
    // Each tap is judged as it was heard: its recorded error is the time from the click, as
    // the sound server played it, to the press. Only the press's way into the page (one
    // millisecond or two) and the web view's unreported output buffering (a few ms, up to
    // some 15 under load) stand between them; a mapping of the clocks read in the key handler
    // was 60 ms off.
    const nearest = (list, at) => list.reduce((best, v) => (Math.abs(at - v) < Math.abs(best) ? at - v : best), Infinity);
    for (const [source, presses] of [["keyboard", written], ["screen", clicked]]) {
      const tapped = record.trials.filter((trial) => trial.inputSource === source);
      assert.ok(tapped.length >= 5, `${source} trials: ${tapped.length}`);
      const deviations = tapped
        .map((trial) => {
          const press = presses.find((w) => Math.abs(w - (timeOrigin + trial.tapAtMs)) < 30);
          return press === undefined ? NaN : trial.timingErrorMs - nearest(clicksHeard, press);
        })
        .filter((d) => Math.abs(d) < 500);
      assert.ok(deviations.length >= 5, `${source}: presses matched to their trials and clicks: ${deviations.length}`);
      const median = [...deviations].sort((a, b) => a - b)[Math.floor(deviations.length / 2)];
      assert.ok(Math.abs(median) <= 25, `${source}: recorded error less the true offset (ms): ${deviations.map(Math.round).join(", ")}`);
    }
  } finally {
    await app.stop();
  }

  // Found again after a restart: the newest record in the list is this run.
  const id = readData().sessions[0].id;
  const again = await start();
  try {
    await helpers(again.page);
    await again.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    assert.equal(await again.page.eval(`document.querySelector(".home-figure dd")?.textContent`), "2");
    assert.equal(readData().sessions[0].id, id);
  } finally {
    await again.stop();
  }
});

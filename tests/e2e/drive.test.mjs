// The drive game in the real window: from the home card to a round steered with real X key
// presses, the record in the data file, and the cost of script and drawing per display
// frame (the benchmark of a whole tier-3 round is page/bench/drive-window-bench.mjs).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, pageHelpers, screenshot, signUpFirstSubject, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let pulse;
let home;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  home = makeHome("drive");
});

after(() => {
  pulse?.stop();
  x?.stop();
});

const HELPERS = pageHelpers({
  extra: `drive(name) { return document.querySelector(".vx-drive")?.getAttribute("data-" + name) ?? null; },`,
});

// Time spent in animation-frame callbacks, summed per display frame (the game's round loop
// and the road's drawing loop both run there), and the gaps between frames.
const FRAME_METER = `(() => {
  const raf = window.requestAnimationFrame.bind(window);
  const open = new Map();
  const meter = (window.__frames = { costs: [], gaps: [], last: 0, on: false });
  window.requestAnimationFrame = (callback) => raf((stamp) => {
    const t0 = performance.now();
    try { callback(stamp); } finally {
      if (meter.on) open.set(stamp, (open.get(stamp) ?? 0) + performance.now() - t0);
    }
  });
  const tick = (stamp) => {
    if (meter.on) {
      if (meter.last) meter.gaps.push(stamp - meter.last);
      meter.last = stamp;
      for (const [s, cost] of open) if (s < stamp) { meter.costs.push(cost); open.delete(s); }
    }
    raf(tick);
  };
  raf(tick);
  meter.events = [];
  window.addEventListener("blur", () => meter.events.push(["blur", performance.now()]));
  document.addEventListener("visibilitychange", () => meter.events.push(["visibility " + document.visibilityState, performance.now()]));
  return true;
})()`;

function readData() {
  const file = JSON.parse(fs.readFileSync(path.join(appDataDir(home), "lumora-data.json"), "utf8"));
  const key = Object.keys(file).find((k) => k.startsWith("primary:"));
  return file[key];
}

function quillanWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  return execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

async function signUp(page) {
  await page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
  await page.eval(HELPERS);
  await signUpFirstSubject(page, { phone: "13800138001", subject: "小红" });
}

test("a drive round steered with real key presses becomes the drive record", async () => {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const page = app.page;
    await signUp(page);
    const env = { ...process.env, DISPLAY: x.display };
    const window = quillanWindow(x.display);
    execFileSync("xdotool", ["windowmove", window, "0", "0", "windowsize", "--sync", window, "1440", "900"], { env });
    await page.eval(FRAME_METER);
    await page.eval(`__t.press("节奏驾车")`);
    await page.waitFor(`__t.has("开始驾车 →")`, 15_000);
    await sleep(500);
    screenshot(x.display, "drive-ready");

    await page.eval(`(__frames.on = true, __t.press("开始驾车 →"))`);
    await page.waitFor(`__t.drive("running") === "true" && __t.drive("countdown") === "0"`, 20_000);
    execFileSync("xdotool", ["windowfocus", "--sync", window], { env });
    // A frame gap above the stall limit pauses the round by itself: count each and carry on.
    let selfPauses = 0;
    const resumeIfPaused = async () => {
      if ((await page.eval(`__t.drive("paused")`)) !== "true") return;
      selfPauses += 1;
      await page.eval(`__t.press("继续驾车")`);
    };
    // Real key presses of Space (one car), about every 0.7 s.
    let presses = 0;
    const runMs = () => page.eval(`Number(__t.drive("elapsed-ms"))`);
    const enough = async () => (await runMs()) >= 16_000;
    const deadline = Date.now() + 240_000;
    let shot = false;
    while (Date.now() < deadline && (await page.eval(`!!document.querySelector(".vx-drive")`)) && !(await enough())) {
      if (presses < 40) {
        execFileSync("xdotool", ["key", "--window", window, "space"], { env });
        presses += 1;
      }
      if (!shot && (await runMs()) > 9000) {
        screenshot(x.display, "drive-running");
        shot = true;
      }
      await resumeIfPaused();
      await sleep(700);
    }
    await page.eval(`__t.press("■ 结束训练")`);
    await page.waitFor(`!document.querySelector(".vx-drive")`, 30_000);
    await sleep(1500);
    screenshot(x.display, "drive-result");
    const frames = await page.eval(`(__frames.on = false, { costs: __frames.costs, gaps: __frames.gaps })`);
    const costs = frames.costs;
    const report = {
      selfPauses,
      presses,
      frames: costs.length,
      costP50: percentile(costs, 0.5),
      costP95: percentile(costs, 0.95),
      costMax: Math.max(...costs),
      gapP50: percentile(frames.gaps, 0.5),
      gapP95: percentile(frames.gaps, 0.95),
      gapMax: Math.max(...frames.gaps),
    };
    console.log("drive round in the window:", JSON.stringify(report));
    fs.writeFileSync(path.join(buildDir, "e2e", "drive-frames.json"), JSON.stringify(report, null, 2));

    const data = readData();
    assert.equal(data.sessions.length, 1);
    const record = data.sessions[0];
    console.log("record:", JSON.stringify({ totalTaps: record.totalTaps, durationSeconds: record.durationSeconds, trials: record.trials.map((t) => [t.expectedAtMs, t.tapCount, t.inputSource, t.responseKind]) }));
    assert.equal(record.task, "rhythmDrive");
    assert.equal(record.protocolVersion, "rhythm-drive-v2");
    assert.equal(record.mode, "practice");
    assert.ok(record.totalTaps > 0 && record.totalTaps <= presses, `taps ${record.totalTaps} of ${presses} presses`);
    assert.ok(record.trials.length > 0);
    assert.equal(record.coins + record.trials.filter((t) => !t.correct).length, record.trials.length);
    // Default round: free task, one car, 60 s, stopped after at least 16 s of run time.
    assert.equal(record.endReason, "stopped");
    assert.equal(record.startLevel, 1);
    assert.equal(record.configuredDurationSeconds, 60);
    assert.ok(record.durationSeconds >= 16 && record.durationSeconds < 60, String(record.durationSeconds));
    assert.deepEqual({ task: record.driveConfig.task, mode: record.driveConfig.mode }, { task: "free", mode: "single" });
    assert.ok(record.trials.every((t) => t.targetKind === "coin" && t.car === 0 && t.driveTask === "free"));
    // Key taps reach the round model as key input; those before a coin's arrival count for it.
    const counted = record.trials.reduce((sum, t) => sum + t.tapCount, 0);
    assert.ok(counted <= record.totalTaps);
    for (const t of record.trials) assert.equal(t.inputSource, t.tapCount > 0 ? "keyboard" : "none");
  } finally {
    await app.stop();
  }
});

// The timing assessment in the real application under Xvfb, reached from the home screen
// through the gates: the wrist-sensor picker against the test BlueZ peer (a sensor chosen,
// found again by itself after a restart, dropped in the middle of a run), a whole assessment
// tapped on the real keyboard with its record and report, and the report's PDF written
// through the shell's save dialog and looked at page by page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, outDir, root, screenshot, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { startPeer } from "../../bench/bluetooth_motion/peer_client.mjs";
import { check, click, signUpToHome } from "../../page/bench/color-app.mjs";
import { buttonContrast, buttonsOutOfView } from "../../page/bench/screen-checks.mjs";

const exe = path.join(buildDir, "quillan");
const dataFile = (home) => path.join(appDataDir(home), "lumora-data.json");
const BEAT_MS = 60_000 / 54;
const BEATS = Array.from({ length: 54 }, (_, k) => (k + 0.5) * BEAT_MS);
const SENSOR_ID = "00000000-0000-0000-0000-c0ffee000001";
const DROPPED = "本轮蓝牙腕带连接中断，请重新连接后再测。";
const NOT_FINISHED = "本次没做完，做满一轮后才会出结论。";
let x;
let pulse;
let peer;


let busAddress;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  peer = startPeer(1);
  busAddress = (await peer.next(30_000)).address;
});

after(async () => {
  await peer?.stop();
  pulse?.stop();
  x?.stop();
});

async function start(home, env = {}) {
  const app = await launch({
    exe,
    home,
    display: x.display,
    env: { PULSE_SERVER: pulse.server, DBUS_SYSTEM_BUS_ADDRESS: busAddress, ...env },
  });
  await app.page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
  return app;
}

const bodyHas = (page, text) => page.eval(`document.body.innerText.includes(${JSON.stringify(text)})`);
const waitText = (page, text, timeoutMs = 20_000) =>
  page.waitFor(`document.body.innerText.includes(${JSON.stringify(text)})`, timeoutMs);

async function openAssessment(page) {
  await click(page, "开始节拍评估", { timeoutMs: 30_000 });
  await page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始评估")`, 30_000);
}

const xdotool = (...args) =>
  execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: x.display }, timeout: 20_000 }).toString();
const windowId = () => xdotool("search", "--sync", "--onlyvisible", "--name", "Quillan").trim().split("\n")[0];

/** Focuses the window, so that the keys of the real keyboard reach it. */
function focusWindow() {
  xdotool("windowfocus", "--sync", windowId());
}

/** A key of the real keyboard, to the focused window. */
const key = (name) => xdotool("key", name);

async function resizeWindow(width, height) {
  xdotool("windowsize", "--sync", windowId(), String(width), String(height));
  await sleep(1000);
}

/** A picture of the screen once the window has drawn what the page shows (late on a busy machine). */
async function shot(page, name) {
  await page.eval(`new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))))`);
  await sleep(1000);
  screenshot(x.display, name);
}

/** Presses "开始评估" on the real keyboard, as a user does. */
async function startAssessment(page) {
  focusWindow();
  await page.eval(
    `([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "开始评估").focus(), document.activeElement.textContent.trim())`,
  );
  await sleep(100);
  key("Return");
}

/** The subject's stored sessions, read from the page's mirror of the data file. */
const storedSessions = (page) =>
  page.eval(`(() => {
    const keys = Object.keys(localStorage).filter((k) => k.startsWith("orvik-data-v1:") && !k.endsWith(":partial"));
    return keys.flatMap((k) => JSON.parse(localStorage.getItem(k)).sessions || []);
  })()`);

const pickerTrigger = (page) => page.eval(`document.querySelector(".as-picker-trigger")?.innerText ?? ""`);

test("the sensor picker connects a sensor, finds it again after a restart, and a sensor lost mid-run ends the run", async () => {
  const home = makeHome("assessment-picker");
  let app = await start(home);
  try {
    const { page } = app;
    await signUpToHome(page);
    await openAssessment(page);
    await click(page, "更多设置");
    await check(page, "腕部传感器");
    await page.waitFor(`!!document.querySelector(".as-picker-trigger")`, 10_000);
    // No sensor remembered: the picker waits for a choice.
    assert.match(await pickerTrigger(page), /连接腕部设备/);
    await click(page, "连接腕部设备", { partial: true });
    await page.waitFor(`!!document.querySelector(".as-picker-row")`, 30_000);
    await resizeWindow(1280, 800);
    await shot(page, "assessment-picker-menu-1280");
    await resizeWindow(800, 520);
    await shot(page, "assessment-picker-menu-800");
    const row = await page.eval(`document.querySelector(".as-picker-row").innerText`);
    assert.match(row, /VX Sensor L/);
    assert.match(row, /编号 L · 信号强/);
    assert.match(row, /点击连接/);
    await click(page, "VX Sensor L", { partial: true });
    await page.waitFor(`document.querySelector(".as-picker-trigger")?.innerText.includes("已连接 · ")`, 30_000);
    assert.equal(await page.eval(`localStorage.getItem("vx-rhythm-selected-device")`), SENSOR_ID);
    assert.equal(await page.eval(`!!document.querySelector(".as-picker-menu")`), false, "the menu closes after a choice");
  } finally {
    await app.stop();
  }

  // A new start of the application: the remembered sensor is connected again without a click.
  app = await start(home);
  try {
    const { page } = app;
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    await openAssessment(page);
    await click(page, "更多设置");
    await check(page, "腕部传感器");
    await page.waitFor(`document.querySelector(".as-picker-trigger")?.innerText.includes("已连接 · ")`, 45_000);
    assert.match(await pickerTrigger(page), /VX Sensor L/);
    await shot(page, "assessment-picker-reconnected");
    // The menu of a connected sensor ends with its release button, drawn like the screen's other
    // buttons and whole inside the menu.
    await page.eval(`(document.querySelector(".as-picker-trigger").click(), true)`);
    await page.waitFor(`!!document.querySelector(".as-picker-release")`, 30_000);
    await shot(page, "assessment-picker-connected-menu");
    const [release, menu] = await page.eval(`[".as-picker-release", ".as-picker-menu"].map((s) => document.querySelector(s).getBoundingClientRect().toJSON())`);
    const inset = await page.eval(`parseFloat(getComputedStyle(document.querySelector(".as-picker-menu")).paddingBottom)`);
    assert.ok(release.left >= menu.left + inset && release.right <= menu.right - inset && release.bottom <= menu.bottom - inset, JSON.stringify({ release, menu }));
    const [preview, releaseLook] = await page.eval(`["试听", "断开当前设备"].map((name) => {
      const style = getComputedStyle([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name));
      return [style.borderRadius, style.borderStyle, style.fontSize, style.fontFamily, style.minHeight];
    })`);
    assert.deepEqual(releaseLook, preview);
    await page.eval(`(document.querySelector(".as-picker-trigger").click(), true)`);
    await page.waitFor(
      `[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始评估" && !b.disabled)`,
      10_000,
    );

    // A run with the sensor's taps; then the sensor goes out of reach.
    await startAssessment(page);
    await waitText(page, "跟着鼓声拍", 20_000);
    peer.send({ cmd: "send", count: 3, intervalMs: 700, jitterMs: 1, firstSequence: 100 });
    assert.equal((await peer.next(30_000)).unheard, 0);
    peer.send({ cmd: "drop", sensor: 0 });
    await peer.next(30_000);
    await waitText(page, NOT_FINISHED, 30_000);
    await shot(page, "assessment-interrupted-report");
    const record = (await storedSessions(page)).find((s) => s.mode === "assessment");
    assert.ok(record, "the interrupted run is stored");
    const raw = record.rhythmAssessment;
    assert.equal(raw.status, "interrupted");
    assert.equal(raw.interruptionReason, DROPPED);
    assert.equal(raw.inputMode, "wrist");
    assert.equal(raw.inputTransport, "bluetooth");
    assert.equal(raw.inputDeviceId, SENSOR_ID);
    assert.equal(raw.inputDeviceName, "VX Sensor L");
    assert.ok(raw.elapsedMs > 0 && raw.elapsedMs < 60_000, `elapsed ${raw.elapsedMs}`);
    assert.equal(raw.taps.length, 3, JSON.stringify(raw.taps));
    for (const tap of raw.taps) {
      assert.equal(tap.source, "wrist");
      assert.equal(tap.deviceId, SENSOR_ID);
      assert.equal(tap.transport, "bluetooth");
    }
    // Not conclusive: no type, no hit rate, no prescription.
    assert.equal(await page.eval(`document.querySelector(".as-type").textContent`), "—");
    assert.equal(await bodyHas(page, "生成训练处方"), false);

    // Testing again: the lost sensor is not in use; the picker brings it back by itself.
    await click(page, "再测一次");
    await waitText(page, "腕带未连接", 20_000);
    await click(page, "连接设备");
    await page.waitFor(`document.querySelector(".as-picker-trigger")?.innerText.includes("已连接 · ")`, 45_000);
    await page.waitFor(
      `[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始评估" && !b.disabled)`,
      10_000,
    );
  } finally {
    await app.stop();
  }
});

/** Offsets between the page's performance clock and this process's clock, from the quickest of a few round trips. */
async function pageClock(page) {
  let best = null;
  for (let i = 0; i < 7; i += 1) {
    const before = performance.now();
    const at = await page.eval(`performance.now()`);
    const after = performance.now();
    if (!best || after - before < best.trip) best = { trip: after - before, offset: (before + after) / 2 - at };
  }
  return best;
}

// Missed beats, one extra press, all else one press per beat.
const MISSED = new Set([8, 26, 44]);
const EXTRA_BEAT = 12;

/** Presses Space at the given moments (ms on this process's performance clock); gives when each press happened. */
async function pressSpace(moments) {
  const nsOfNow = process.hrtime.bigint() - BigInt(Math.round(performance.now() * 1e6));
  const dues = moments.map((ms) => String(nsOfNow + BigInt(Math.round(ms * 1e6))));
  const child = spawn("/usr/bin/python3", [path.join(root, "tests/e2e/press_keys.py"), "space", ...dues], {
    env: { ...process.env, DISPLAY: x.display },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  const code = await new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), Math.max(...moments) - performance.now() + 30_000);
    child.on("exit", (c) => resolve(c, clearTimeout(timer)));
  });
  assert.equal(code, 0, "the key presses were not all made");
  return JSON.parse(out).map((ns) => Number(BigInt(ns) - nsOfNow) / 1e6);
}

/** What the record must hold for taps at these times: the slot each falls in, the nearest one matched. */
function expectedTrials(taps) {
  const bySlot = new Map();
  for (const at of taps) {
    const slot = Math.min(53, Math.floor(at / BEAT_MS));
    bySlot.set(slot, [...(bySlot.get(slot) ?? []), at]);
  }
  const missed = BEATS.map((_, k) => k).filter((k) => !bySlot.has(k));
  const extras = [];
  for (const [slot, ats] of bySlot) {
    ats.sort((p, q) => Math.abs(p - BEATS[slot]) - Math.abs(q - BEATS[slot]) || p - q);
    ats.slice(1).forEach((_, j) => extras.push(`assessment-extra-${slot}-${j}`));
  }
  return { matched: bySlot.size, missed, extras };
}

/**
 * One assessment from the ready screen, pressed on the real keyboard: Space on every planned
 * moment after the start (ms), and one more in the count-in when there is still time for it.
 * Gives the stored record, the moments of the presses after the start, and whether the first
 * was in the count-in.
 */
async function keyedAssessment(page, plan) {
  // The page notes when the count-in starts, when its numbers change and when the run begins.
  // The count-in starts 3.2 s before the first beat slot; each is seen late rather than early
  // (the numbers change on a display frame), so the earliest estimate of the start is the best.
  await page.eval(`(() => {
    window.__seen = {};
    window.__seenBy?.disconnect();
    window.__seenBy = new MutationObserver(() => {
      const text = document.querySelector(".as-stage-text")?.innerText ?? "";
      const now = performance.now();
      for (const [mark, label] of [["3", "three"], ["2", "two"], ["1", "one"], ["跟着鼓声拍", "run"]])
        if (text.startsWith(mark) && !(label in window.__seen)) window.__seen[label] = now;
    });
    window.__seenBy.observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  })()`);
  const before = (await storedSessions(page)).length;
  await startAssessment(page);
  // (A busy display may skip a count-in number.)
  await page.waitFor(`["two", "one", "run"].some((mark) => mark in (window.__seen ?? {}))`, 30_000).catch(async () => {
    throw new Error(`the count-in did not go on; the page shows: ${await page.eval("document.body.innerText")}`);
  });
  const clock = await pageClock(page);
  const seen = await page.eval(`window.__seen`);
  const estimates = [["three", 3200], ["two", 2000], ["one", 1000], ["run", 0]].filter(([mark]) => mark in seen);
  const startHere = Math.min(...estimates.map(([mark, before]) => seen[mark] + before)) + clock.offset;
  const countIn = startHere - 600 > performance.now() + 100;
  const moments = [...(countIn ? [-600] : []), ...plan].map((at) => startHere + at);
  const pressed = (await pressSpace(moments)).map((t) => t - startHere);
  await waitText(page, "节拍评估报告", 30_000);
  let sessions = await storedSessions(page);
  for (const deadline = Date.now() + 10_000; sessions.length <= before && Date.now() < deadline; sessions = await storedSessions(page))
    await sleep(100);
  sessions = sessions.filter((s) => s.mode === "assessment");
  return { record: sessions[sessions.length - 1], pressed: pressed.slice(countIn ? 1 : 0) };
}

test("a whole assessment tapped on the real keyboard gives its record and its report", async (t) => {
  const home = makeHome("assessment-keys");
  const app = await start(home);
  try {
    const { page } = app;
    await signUpToHome(page);
    await openAssessment(page);
    // The ready screen names the keys that tap.
    assert.equal(await page.eval(`document.querySelector(".as-keys")?.textContent`), "拍击键：空格／左踏板 F19／右踏板 F20");
    await shot(page, "assessment-ready-keys");
    const plan = [];
    BEATS.forEach((at, k) => !MISSED.has(k) && plan.push(at));
    plan.push(BEATS[EXTRA_BEAT] + 200);
    plan.sort((a, b) => a - b);
    let { record, pressed } = await keyedAssessment(page, plan);
    // A display that stalls for longer than the run allows (a very busy machine) rightly ends
    // the run; the user tests again.
    if (record?.rhythmAssessment.interruptionReason === "评估画面长时间中断，请重新完成评估。") {
      await click(page, "再测一次");
      await page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始评估")`, 30_000);
      ({ record, pressed } = await keyedAssessment(page, plan));
    }
    assert.ok(record, "the assessment is stored");
    const raw = record.rhythmAssessment;
    assert.equal(raw.status, "completed", raw.interruptionReason);
    assert.equal(raw.elapsedMs, 60_000);
    assert.equal(raw.inputMode, "keyboard");
    assert.ok(raw.taps.every((t) => t.source === "keyboard"));
    // Each press of the run is one tap, stamped on the audio clock near the moment it was made
    // (the estimate of the start and the way from the X server to the page add a little).
    const taps = raw.taps.map((t) => t.atMs);
    const lags = taps.map((at, i) => Math.round(at - pressed[i]));
    assert.equal(taps.length, pressed.length, `taps lag their presses by ${lags} ms`);
    // (An audio output that stalls on a very busy machine moves a tap or two on its clock.)
    const near = lags.filter((lag) => lag > -100 && lag < 400).length;
    assert.ok(near >= 0.9 * lags.length, `taps lag their presses by ${lags} ms`);
    t.diagnostic(`taps lag their presses by ${Math.min(...lags)} to ${Math.max(...lags)} ms`);
    // The record's trials are those of its taps; here, with the presses on their beats, those planned.
    const expected = expectedTrials(taps);
    const trials = record.trials;
    const missed = trials.filter((t) => t.inputSource === "none").map((t) => Number(t.id.split("-").pop()));
    assert.deepEqual(missed, expected.missed);
    assert.deepEqual(trials.filter((t) => t.extraTap).map((t) => t.id), expected.extras);
    assert.equal(trials.length, 54 + expected.extras.length);
    const matched = trials.filter((t) => !t.extraTap && t.inputSource === "keyboard");
    assert.equal(matched.length, expected.matched);
    if (Math.max(...lags) < 150) {
      assert.deepEqual(missed, [...MISSED]);
      assert.deepEqual(expected.extras, [`assessment-extra-${EXTRA_BEAT}-0`]);
    }

    // The report shows what the record holds.
    const hits = matched.filter((t) => t.correct).length;
    assert.equal(await page.eval(`document.querySelector(".as-ring-value").textContent`), `${Math.round((hits / 54) * 100)}%`);
    assert.match(await page.eval(`document.querySelector(".as-legend").innerText`), new RegExp(`漏拍 ${missed.length}`));
    await resizeWindow(1280, 800);
    await shot(page, "assessment-report-1280");
    await resizeWindow(800, 520);
    await shot(page, "assessment-report-800");
    await click(page, "逐拍记录");
    await page.waitFor(`!!document.querySelector(".as-dialog")`, 10_000);
    const counts = `54 个目标拍 · 匹配 ${expected.matched} 拍 · 漏拍 ${missed.length} 次 · 多拍 ${expected.extras.length} 次`;
    assert.ok((await page.eval(`document.querySelector(".as-dialog").innerText`)).includes(counts), counts);
    const rows = await page.eval(`[...document.querySelectorAll(".as-dialog tbody tr")].map((r) => [...r.cells].map((c) => c.textContent))`);
    assert.equal(rows.length, trials.length);
    assert.deepEqual(rows[0].slice(0, 2), ["第 1 拍", "0.556 秒"]);
    assert.deepEqual(rows.find((r) => r[0] === `第 ${missed[0] + 1} 拍`).slice(2), ["—", "漏拍", "—"]);
    for (const id of expected.extras) {
      const beat = Number(id.split("-")[2]) + 1;
      assert.deepEqual(rows.find((r) => r[0] === `第 ${beat} 拍 · 多拍`).slice(3), ["多拍", "—"]);
    }
    await shot(page, "assessment-records-800");
    focusWindow();
    key("Escape");
    await page.waitFor(`!document.querySelector(".as-dialog")`, 10_000);
    await resizeWindow(1280, 800);
  } finally {
    await app.stop();
  }
});

// A finished assessment of the subject, as the assessment screen stores it: one press per beat
// but two, early and late in turn, all within the target window; with `extraPresses`, every
// beat pressed also has a second press 250 ms after the first.
function storedAssessment(participantId, { extraPresses = false } = {}) {
  const startedAt = "2026-03-02T02:30:00.000Z";
  const start = Date.parse(startedAt);
  const taps = [];
  const trials = [];
  BEATS.forEach((beat, k) => {
    if (k === 5 || k === 30) {
      const at = new Date(start + beat).toISOString();
      trials.push({ id: `assessment-beat-${k}`, expectedAtMs: beat, tapAtMs: beat, timingErrorMs: 0, correct: false, reactionTimeMs: 0, answeredAt: at, inputSource: "none" });
      return;
    }
    const error = -40 + (k % 5) * 15;
    taps.push({ atMs: beat + error, source: "keyboard" });
    trials.push({
      id: `assessment-beat-${k}`,
      expectedAtMs: beat,
      tapAtMs: beat + error,
      timingErrorMs: error,
      correct: true,
      reactionTimeMs: Math.abs(error),
      answeredAt: new Date(start + beat + error).toISOString(),
      inputSource: "keyboard",
    });
    if (extraPresses) {
      const at = beat + error + 250;
      taps.push({ atMs: at, source: "keyboard" });
      trials.push({
        id: `assessment-extra-${k}-0`,
        expectedAtMs: beat,
        tapAtMs: at,
        timingErrorMs: error + 250,
        correct: false,
        reactionTimeMs: Math.abs(error + 250),
        answeredAt: new Date(start + at).toISOString(),
        inputSource: "keyboard",
        extraTap: true,
      });
    }
  });
  const rhythmAssessment = {
    bpm: 54,
    durationSeconds: 60,
    targetWindowMs: 100,
    targetCount: 54,
    elapsedMs: 60_000,
    status: "completed",
    inputMode: "keyboard",
    taps,
    expectedAtMs: BEATS,
  };
  return {
    id: `rhythm-assessment-${encodeURIComponent(participantId)}-${start}`,
    participantId,
    task: "rhythm",
    protocolVersion: "rhythm-assessment-v1",
    mode: "assessment",
    bpm: 54,
    configuredDurationSeconds: 60,
    timingToleranceMs: 100,
    startedAt,
    endedAt: new Date(start + 60_000).toISOString(),
    durationSeconds: 60,
    rhythmAssessment,
    trials,
  };
}

/** A home whose subject has one stored assessment (added while the application is closed). */
async function homeWithAssessment(name, options) {
  const home = makeHome(name);
  const app = await start(home);
  try {
    await signUpToHome(app.page);
  } finally {
    await app.stop();
  }
  const stored = JSON.parse(fs.readFileSync(dataFile(home), "utf8"));
  const key = Object.keys(stored).find((k) => k.startsWith("primary:"));
  stored[key].sessions = [storedAssessment(stored[key].participants[0].id, options)];
  fs.writeFileSync(dataFile(home), JSON.stringify(stored));
  return home;
}

/** From the home screen to the stored assessment's report. */
async function openStoredReport(page) {
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
  await click(page, "训练记录", { partial: true });
  await click(page, "评估 1");
  await click(page, "节拍评估", { partial: true });
  await waitText(page, "节拍评估报告", 20_000);
}

/** Exports the report and gives the status line. */
async function exportReport(page) {
  await click(page, "导出 PDF");
  await page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "正在生成 PDF…")`, 10_000).catch(() => {});
  await page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "导出 PDF" && !b.disabled)`, 90_000);
  return page.eval(`document.querySelector(".as-report [role=status]")?.textContent ?? ""`);
}

/** Share of a page's pixels that are clearly lighter than the report's dark background. */
function lightShare(pdf, pageNumber) {
  const pgm = execFileSync("pdftoppm", ["-f", String(pageNumber), "-l", String(pageNumber), "-r", "12", "-gray", pdf], { timeout: 60_000 });
  const header = pgm.subarray(0, 40).toString("latin1").match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  const pixels = pgm.subarray(header[0].length);
  let light = 0;
  for (const p of pixels) if (p > 90) light += 1;
  return light / pixels.length;
}

/**
 * The rows of the records table on the given pages of the PDF, read back from their pictures
 * (at `dpi`) by OCR: each row's beat number, whether it is an extra press, and its times. The
 * pictures are cut to the first three columns, the beat and its two times.
 */
function recordRowsOf(pdf, pages, dpi) {
  const rows = [];
  for (const n of pages) {
    const width = String(Math.round((2300 * 0.75 * dpi * 0.56) / 72));
    const pgm = execFileSync("pdftoppm", ["-f", String(n), "-l", String(n), "-r", String(dpi), "-gray", "-x", "0", "-y", "0", "-W", width, "-H", "30000", pdf], {
      timeout: 60_000,
      maxBuffer: 64 * 1024 * 1024,
    });
    // light text on the dark page, made dark on light for the reader
    const negated = execFileSync("convert", ["pgm:-", "-negate", "pgm:-"], { input: pgm, timeout: 60_000, maxBuffer: 64 * 1024 * 1024 });
    const text = execFileSync("tesseract", ["stdin", "-", "-l", "chi_sim", "--psm", "4"], {
      input: negated,
      // one thread: many threads of the reader fight over a busy machine's cores
      env: { ...process.env, OMP_THREAD_LIMIT: "1" },
      stdio: ["pipe", "pipe", "ignore"],
      timeout: 120_000,
    }).toString();
    for (const line of text.split("\n")) {
      const row = line.match(/第\s*(\d+)\s*拍(.*)/);
      if (!row) continue;
      const label = row[2].split(/\d/)[0];
      rows.push({ beat: Number(row[1]), extra: label.includes("多"), times: [...row[2].matchAll(/\d+\.\d{3}/g)].map((m) => m[0]), line });
    }
  }
  return rows;
}

/** The rows the records table of a stored assessment must show, in order. */
function expectedRecordRows(record) {
  const seconds = (ms) => (ms / 1000).toFixed(3);
  return [...record.trials]
    .sort((a, b) => a.expectedAtMs - b.expectedAtMs || a.tapAtMs - b.tapAtMs)
    .map((t) => ({
      beat: BEATS.indexOf(t.expectedAtMs) + 1,
      extra: !!t.extraTap,
      times: t.inputSource === "none" ? [seconds(t.expectedAtMs)] : [seconds(t.expectedAtMs), seconds(t.tapAtMs)],
    }));
}

test("the report is exported through the save dialog, and its PDF shows every row of the records", async () => {
  // 52 pressed beats with a second press each and 2 missed beats: 106 rows, on two records pages
  const home = await homeWithAssessment("assessment-pdf", { extraPresses: true });
  const target = path.join(home, "导出", "小明的报告.pdf");
  fs.mkdirSync(path.dirname(target), { recursive: true });
  const app = await start(home, { WEXEL_DIALOG_ANSWER: target });
  try {
    const { page } = app;
    await openStoredReport(page);
    assert.equal(await page.eval(`document.querySelector(".as-type").textContent`), "稳准型");
    // The actions can be pressed without scrolling, and the primary one reads clearly.
    for (const [width, height] of [[800, 520], [1280, 800]]) {
      await resizeWindow(width, height);
      await shot(page, `assessment-stored-report-${width}`);
      assert.deepEqual(await page.eval(buttonsOutOfView(".as-report-bar")), [], `at ${width} × ${height}`);
    }
    assert.ok((await page.eval(buttonContrast("生成训练处方"))) >= 4.5);
    const status = await exportReport(page);
    assert.equal(status, `PDF 已保存到：${target}`);
  } finally {
    await app.stop();
  }
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "9", target], { timeout: 30_000 }).toString();
  assert.match(info, /^Pages:\s+4$/m);
  const sizes = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]);
  // Each page is its canvas, at 1.25 times the page's pixels: 2300 px wide; the first 1350 px
  // high, the others as high as their content; a pixel is 0.75 pt.
  const px = (pt) => pt / 0.75;
  assert.deepEqual(sizes[0].map(px), [2300, 1350]);
  for (const [n, [width, height]] of sizes.entries()) {
    assert.equal(px(width), 2300, `page ${n + 1} width`);
    // inside the PDF page limit and the canvas limit of the web views
    assert.ok(height < 14400 && px(width) * px(height) < 16_777_216, `page ${n + 1}: ${px(height)} px high`);
  }
  assert.ok(px(sizes[1][1]) > 500 && px(sizes[1][1]) < 2300, `detail page ${sizes[1].map(px)} px`);
  assert.ok(fs.statSync(target).size < 3 * 1024 * 1024);
  for (const n of [1, 2]) assert.ok(lightShare(target, n) > 0.01, `page ${n} shows nothing but its background`);
  // Every row of the records is on the records pages, the first and the last included.
  const wanted = expectedRecordRows(storedAssessment("", { extraPresses: true }));
  assert.equal(wanted.length, 106);
  assert.deepEqual([wanted[0], wanted[105]].map((w) => [w.beat, w.extra]), [[1, false], [54, true]]);
  const notRead = (read) => wanted.filter((w) => !read.some((r) => r.beat === w.beat && r.extra === w.extra && r.times.join() === w.times.join()));
  let read = recordRowsOf(target, [3, 4], 100);
  // a reader that stumbles over a line at one size reads it at another; a row that is not on
  // the page is read at neither
  if (notRead(read).length > 0) read = [...read, ...recordRowsOf(target, [3, 4], 120)];
  assert.deepEqual(notRead(read), [], `rows not found; the pages read:\n${read.map((r) => r.line).join("\n")}`);
  fs.mkdirSync(outDir, { recursive: true });
  execFileSync("pdftoppm", ["-r", "30", "-png", target, path.join(outDir, "assessment-pdf")], { timeout: 60_000 });
});

test("a picked file name without .pdf is written as picked, and a cancelled dialog writes nothing", async () => {
  const home = await homeWithAssessment("assessment-pdf-name");
  const folder = path.join(home, "导出");
  fs.mkdirSync(folder, { recursive: true });
  const picked = path.join(folder, "报告");
  let app = await start(home, { WEXEL_DIALOG_ANSWER: picked });
  try {
    await openStoredReport(app.page);
    // The shell lets the page write only the file the user picked: not "报告.pdf" beside it.
    assert.equal(await exportReport(app.page), `PDF 已保存到：${picked}`);
  } finally {
    await app.stop();
  }
  assert.equal(fs.readFileSync(picked).subarray(0, 5).toString("latin1"), "%PDF-");
  assert.deepEqual(fs.readdirSync(folder), ["报告"]);

  app = await start(home, { WEXEL_DIALOG_ANSWER: "" });
  try {
    await openStoredReport(app.page);
    assert.equal(await exportReport(app.page), "已取消导出。");
  } finally {
    await app.stop();
  }
  assert.deepEqual(fs.readdirSync(folder), ["报告"]);
});

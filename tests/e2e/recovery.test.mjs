// What the machine may do to the running program, in the real window with a private sound
// server: the page's process killed (during a run, right after "完成训练", again and again),
// and the program ended by a signal right after "完成训练".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, pageHelpers, screenshot, signUpFirstSubject, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { pressWithKeyboard } from "../../page/bench/engine-app.mjs";
import { startUnlimitedBeatHit } from "./stored_files.mjs";

const exe = path.join(buildDir, "quillan");
const RESTARTED = "页面已重新载入";
let x;
let pulse;
let home;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  home = makeHome("recovery");
});

after(() => {
  pulse?.stop();
  x?.stop();
});

async function start() {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  await app.page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
  await app.page.eval(pageHelpers());
  return app;
}

function storedSessions() {
  const file = path.join(appDataDir(home), "lumora-data.json");
  if (!fs.existsSync(file)) return [];
  const data = JSON.parse(fs.readFileSync(file, "utf8"));
  const key = Object.keys(data).find((k) => k.startsWith("primary:"));
  return key ? data[key].sessions ?? [] : [];
}

/** Opens a free, untimed beat-hit run and waits until it plays. */
async function startRun(page) {
  await startUnlimitedBeatHit(page);
  // Past the count-in, so that the run has beats.
  await sleep(6000);
}

function killPageProcess(app) {
  const pid = app.webProcess();
  assert.ok(pid, "the page has a process of its own");
  process.kill(pid, "SIGKILL");
  return pid;
}

/** After the page's process ended: the page again, on the home screen with the notice. */
async function recovered(app, limitMs) {
  const page = await app.reconnect(limitMs, `!!document.querySelector(".home-card:not(:disabled)") && document.body.textContent.includes(${JSON.stringify(RESTARTED)})`);
  await page.eval(pageHelpers());
  return page;
}

test("the page's process killed during a run or right after 完成训练: the page comes back signed in at home, with the finished run kept", async () => {
  const app = await start();
  try {
    await signUpFirstSubject(app.page);
    await startRun(app.page);
    const killed = Date.now();
    killPageProcess(app);
    let page = await recovered(app, 15_000);
    const back = Date.now() - killed;
    assert.ok(back < 15_000, `back after ${back} ms`);
    assert.ok(await page.eval(`__t.has("让动作跟上节拍")`), "the home screen");
    screenshot(x.display, "recovery-notice");
    const env = { ...process.env, DISPLAY: x.display };
    const win = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(app.child.pid)], { env }).toString().trim().split("\n")[0];
    execFileSync("xdotool", ["windowsize", "--sync", win, "800", "520"], { env });
    await sleep(1000);
    screenshot(x.display, "recovery-notice-800");
    await page.eval(`__t.press("知道了")`);
    assert.equal(await page.eval(`__t.has(${JSON.stringify(RESTARTED)})`), false, "the notice goes");

    const before = storedSessions().length;
    await startRun(page);
    await page.eval(`__t.press("完成训练")`);
    await sleep(50);
    killPageProcess(app);
    page = await recovered(app, 30_000);
    await page.waitFor(`!document.body.textContent.includes("正在")`, 30_000);
    assert.equal(storedSessions().length, before + 1, "the finished run is in the file");
    // Loaded again as a start loads it: the run is not saved twice.
    await sleep(1000);
    assert.equal(storedSessions().length, before + 1);
  } finally {
    await app.stop();
  }
});

test("a page that keeps ending is not loaded again without the user, who can quit", async () => {
  const app = await start();
  try {
    // The limit is a few loads a minute; past it the window asks.
    for (let i = 0; i < 3; i += 1) {
      killPageProcess(app);
      await recovered(app, 30_000);
    }
    killPageProcess(app);
    const env = { ...process.env, DISPLAY: x.display };
    // The search walks every window; one that closes meanwhile (the ended page's) fails that
    // walk, so it is walked again until the dialog is there.
    let dialog = "";
    for (let i = 0; i < 300 && !dialog; i += 1) {
      try {
        dialog = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "训练页面多次意外退出"], { env, timeout: 10_000 })
          .toString()
          .trim()
          .split("\n")[0];
      } catch {
        await sleep(100);
      }
    }
    assert.ok(dialog, "the window asks");
    screenshot(x.display, "recovery-ask");
    assert.equal(app.webProcess(), undefined, "no page is loaded meanwhile");
    // Its default answer ends the program.
    execFileSync("xdotool", ["windowfocus", "--sync", dialog, "key", "Return"], { env });
    for (let i = 0; i < 200 && !app.exited(); i += 1) await sleep(50);
    assert.deepEqual(app.exited(), { code: 0, signal: null });
  } finally {
    await app.stop();
  }
});

/** A device that has been used for a long time: `count` older runs of the first subject's. */
function seedSessions(count) {
  const file = path.join(appDataDir(home), "lumora-data.json");
  const data = JSON.parse(fs.readFileSync(file, "utf8"));
  const key = Object.keys(data).find((k) => k.startsWith("primary:"));
  const subject = data[key].participants[0].id;
  const trials = Array.from({ length: 40 }, (_, i) => ({ id: `t${i}`, expectedAtMs: 1000 + i * 1111, tapAtMs: 1005 + i * 1111, timingErrorMs: 5, correct: true, inputSource: "keyboard" }));
  const old = Array.from({ length: count }, (_, i) => {
    const at = new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toISOString();
    return { id: `seeded-${i}`, participantId: subject, task: "rhythm", protocolVersion: "rhythm-v2", startedAt: at, endedAt: at, durationSeconds: 60, trials, mode: "free", recordKind: "participant", bpm: 54, startLevel: 2 };
  });
  data[key].sessions = [...data[key].sessions, ...old];
  fs.writeFileSync(file, JSON.stringify(data));
}

test("SIGTERM 30 ms after 完成训练: the run is in the file when the program has ended", async () => {
  let app = await start();
  if (await app.page.eval(`__t.has("同意并开始")`)) {
    await signUpFirstSubject(app.page);
    await app.stop();
    app = await start();
  }
  await app.stop();
  // Saving takes a while on a device with a year's runs.
  seedSessions(5000);
  app = await start();
  try {
    const before = storedSessions().length;
    await startRun(app.page);
    // Pressed as a user does, with the real Return key: the signal comes 30 ms after the key
    // reached the window, whether or not the page has handled it yet.
    await pressWithKeyboard(app.page, x.display, "完成训练");
    await sleep(30);
    app.child.kill("SIGTERM");
    for (let i = 0; i < 200 && !app.exited(); i += 1) await sleep(50);
    assert.deepEqual(app.exited(), { code: 0, signal: null }, "the program ends by itself within 10 s");
    assert.equal(storedSessions().length, before + 1, "the finished run is in the file");
  } finally {
    await app.stop();
  }
});

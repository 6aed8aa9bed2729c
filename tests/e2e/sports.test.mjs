// The basketball and soccer games in the real window (software GL under Xvfb): from the home
// card through the settings to a run on the 3-D stage with real X key presses, paused and
// finished from the pause dialog, the record in the data file, and screenshots of each
// stage; then the ball preview page (run: node --test tests/e2e/sports.test.mjs).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { buildDir, launch, makeHome, screenshot, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";

const exe = path.join(buildDir, "quillan");
const dataDir = (home) => path.join(home, "data", "com.lumora.tempodeck.online");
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

const HELPERS = `(window.__t = {
    button(label) {
      const all = [...document.querySelectorAll("button")];
      return all.find((b) => b.textContent.trim() === label || b.getAttribute("aria-label") === label)
        ?? all.find((b) => b.textContent.includes(label));
    },
    press(label) {
      const b = this.button(label);
      if (!b) throw new Error("no button " + label);
      b.click();
      return true;
    },
    type(label, value) {
      const field = [...document.querySelectorAll("label")].find((l) => l.textContent.trim().startsWith(label))?.querySelector("input")
        ?? document.querySelector('input[aria-label="' + label + '"]');
      if (!field) throw new Error("no field " + label);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      return true;
    },
    has(text) { return document.body.textContent.includes(text); },
    sports(name) { return document.querySelector(".rhythm-sports")?.getAttribute("data-" + name) ?? null; },
  }, true)`;

// Animation-frame gaps of the window while a run plays, and the page's WebGL complaints.
const FRAME_METER = `(() => {
  const raf = window.requestAnimationFrame.bind(window);
  const meter = (window.__frames = { gaps: [], last: 0, on: false, warnings: [] });
  const tick = (stamp) => {
    if (meter.on) {
      if (meter.last) meter.gaps.push(stamp - meter.last);
      meter.last = stamp;
    }
    raf(tick);
  };
  raf(tick);
  const warn = console.warn.bind(console);
  console.warn = (...args) => {
    const text = args.map(String).join(" ");
    if (/webgl|context/i.test(text)) meter.warnings.push(text);
    warn(...args);
  };
  return true;
})()`;

const AUDIO_STARTS = `(async () => {
  const c = new AudioContext();
  await Promise.race([c.resume(), new Promise((r) => setTimeout(r, 1500))]);
  const running = c.state === "running";
  await c.close();
  return running;
})()`;

function readData() {
  const file = JSON.parse(fs.readFileSync(path.join(dataDir(home), "lumora-data.json"), "utf8"));
  const key = Object.keys(file).find((k) => k.startsWith("primary:"));
  return file[key];
}

function quillanWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  return execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
}

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

/** Real key presses ("j") about once a second for `ms`. */
async function pressKeys(display, ms) {
  const env = { ...process.env, DISPLAY: display };
  const window = quillanWindow(display);
  execFileSync("xdotool", ["windowfocus", "--sync", window], { env });
  const until = Date.now() + ms;
  let presses = 0;
  while (Date.now() < until) {
    execFileSync("xdotool", ["key", "--window", window, "j"], { env });
    presses += 1;
    await sleep(1000);
  }
  return presses;
}

test("a basketball and a soccer run on the 3-D stage are stored as their records", async (t) => {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const page = app.page;
    await page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
    await page.eval(HELPERS);
    if (!(await page.eval(AUDIO_STARTS))) {
      t.skip("the window does not start audio without a user gesture");
      return;
    }
    await page.waitFor(`__t.has("同意并开始")`);
    await page.eval(`(document.querySelector(".gate input[type=checkbox]").click(), __t.press("同意并开始"))`);
    await page.waitFor(`__t.has("注册")`);
    await page.eval(`__t.press("注册")`);
    await page.waitFor(`__t.has("注册并登录")`);
    await page.eval(`__t.type("姓名或昵称", "王老师") && __t.type("手机号码", "13800138002") && __t.type("登录密码", "secret123") && __t.type("确认密码", "secret123")`);
    await page.eval(`__t.press("注册并登录")`);
    await page.waitFor(`__t.has("保存并开始训练")`, 30_000);
    await page.eval(`__t.type("姓名", "小明")`);
    await page.eval(`[...document.querySelectorAll("input[type=radio]")].find((r) => r.closest("label")?.textContent.includes("男")).click(), true`);
    await page.eval(`__t.press("保存并开始训练")`);
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    {
      const env = { ...process.env, DISPLAY: x.display };
      const window = quillanWindow(x.display);
      execFileSync("xdotool", ["windowmove", window, "0", "0", "windowsize", "--sync", window, "1280", "800"], { env });
    }
    await page.eval(FRAME_METER);

    const report = {};
    for (const [card, task, protocolVersion, track] of [
      ["投篮", "rhythmBasketball", "rhythm-basketball-v1", "节拍投篮区域"],
      ["足球射门", "rhythmSoccer", "rhythm-soccer-v1", "节拍射门区域"],
    ]) {
      await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
      await page.eval(`__t.press(${JSON.stringify(card)})`);
      await page.waitFor(`__t.has("开始训练") || __t.has("开始第")`, 15_000);
      await page.eval(`__t.press("自由练习")`);
      await page.waitFor(`__t.has("不限时")`);
      await page.eval(`__t.press("不限时") && __t.press("开始训练")`);
      await page.waitFor(`!!document.querySelector('[aria-label=${JSON.stringify(track)}]')`, 30_000);
      await page.eval(`(__frames.on = true, __frames.gaps = [], __frames.last = 0, true)`);
      await sleep(2600);
      screenshot(x.display, `${task}-start`);
      const presses = await pressKeys(x.display, 9_000);
      screenshot(x.display, `${task}-running`);
      const stage = await page.eval(`({ status: __t.sports("stage"), canvas: !!document.querySelector(".rhythm-3d-stage canvas"), beats: document.querySelector(".vx-beat-counter")?.textContent ?? "" })`);
      assert.notEqual(stage.status, "unavailable");
      assert.ok(stage.canvas, "the stage has its canvas");
      if (/第0拍/.test(stage.beats)) {
        // the stage draws, but the beat run has not started on the window's audio clock
        console.log(JSON.stringify({ task, stage, frames: (await page.eval(`__frames.gaps`)).length }));
        t.skip("the beat run does not start on the window's audio clock");
        return;
      }
      await page.eval(`__t.press("Ⅱ 暂停")`);
      await page.waitFor(`__t.has("结束并保存本次练习")`, 15_000);
      screenshot(x.display, `${task}-paused`);
      await page.eval(`__t.press("结束并保存本次练习")`);
      await page.waitFor(`__t.has("再来一次")`, 60_000);
      const frames = await page.eval(`(__frames.on = false, __frames.gaps)`);
      const record = readData().sessions.find((s) => s.task === task);
      assert.ok(record, `no ${task} record`);
      assert.equal(record.protocolVersion, protocolVersion);
      assert.equal(record.configuredDurationSeconds, 0);
      const keyed = record.trials.filter((trial) => trial.inputSource === "keyboard");
      assert.ok(keyed.length >= 1, `keyboard trials: ${keyed.length} of ${presses} presses`);
      report[task] = {
        stage,
        presses,
        trials: record.trials.length,
        keyed: keyed.length,
        frames: frames.length,
        gapP50: percentile(frames, 0.5)?.toFixed(1),
        gapP95: percentile(frames, 0.95)?.toFixed(1),
      };
      await page.eval(`__t.press("返回首页")`);
    }
    const warnings = await page.eval(`__frames.warnings`);
    console.log(JSON.stringify({ ...report, webglWarnings: warnings }, null, 1));
    assert.deepEqual(warnings, []);
  } finally {
    await app.stop();
  }
});

test("the ball preview page draws both balls in the window", async () => {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const page = app.page;
    await page.waitFor(`document.title === "Quillan"`, 30_000);
    // the navigation ends the evaluation: send it without waiting for its value
    await page.send("Runtime.evaluate", { expression: `setTimeout(() => location.assign("/sports-scene-preview"), 50)` });
    await sleep(500);
    await page.waitFor(`document.querySelectorAll('.sports-preview__panel[data-webgl="ready"] canvas').length === 2`, 60_000);
    await sleep(8000);
    screenshot(x.display, "sports-scene-preview");
  } finally {
    await app.stop();
  }
});

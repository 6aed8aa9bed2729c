// Every screen of the training application in the real window (Xvfb), photographed at
// 1280 × 800 and at 800 × 520 (where the window zooms the page out), with a list of what
// sticks out of the page sideways and of the screens that scroll. Pictures go to <build>/e2e/screens/.
// Needs a build (scripts/build.sh).   node bench/app-screens.mjs [first picture, e.g. 30]   (from page/)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, outDir, pageHelpers, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { startPulse } from "../../tests/e2e/pulse.mjs";

const exe = path.join(buildDir, "quillan");
const shots = path.join(outDir, "screens");
const only = process.argv[2] ?? "";
fs.mkdirSync(shots, { recursive: true });

const HELPERS = pageHelpers({
  selector: "button, [role=tab]",
  visibleOnly: true,
  extra: `
  // Visible elements reaching past the window's sides, and whether the page scrolls.
  faults() {
    const w = innerWidth;
    const out = [];
    for (const el of document.querySelectorAll("body *")) {
      const r = el.getBoundingClientRect();
      if (!r.width || !r.height || r.right < -1000) continue;
      const cs = getComputedStyle(el);
      if (cs.visibility === "hidden" || cs.position === "fixed" && r.left < -1000) continue;
      if (r.right > w + 1 || r.left < -1) {
        let clipped = false;
        for (let p = el.parentElement; p; p = p.parentElement) {
          const o = getComputedStyle(p).overflowX;
          if (o !== "visible") { const pr = p.getBoundingClientRect(); if (pr.right <= w + 1 && pr.left >= -1) clipped = true; break; }
        }
        if (!clipped) out.push((el.className?.baseVal ?? el.className ?? el.tagName) + " " + Math.round(r.left) + ".." + Math.round(r.right));
      }
    }
    const doc = document.scrollingElement;
    return { sideways: [...new Set(out)].slice(0, 8), scrollHeight: doc.scrollHeight, height: innerHeight, scrollWidth: doc.scrollWidth, width: w };
  },
`,
});

function seedRuns(participantId) {
  const BEAT = 60_000 / 54;
  const runs = [];
  const day = 86_400_000;
  const tasks = ["rhythm", "rhythmContinue", "rhythmFruit", "rhythmDrum", "rhythmBasketball", "rhythmCannon", "rhythm"];
  for (let i = 0; i < 14; i += 1) {
    const startedAt = new Date(Date.now() - (13 - i) * day - 3_600_000).toISOString();
    const trials = Array.from({ length: 20 }, (_, k) => {
      const error = ((k * 37 + i * 11) % 140) - 70 + (13 - i) * 2;
      return {
        id: `t-${i}-${k}`,
        expectedAtMs: 5000 + k * BEAT,
        tapAtMs: 5000 + k * BEAT + error,
        timingErrorMs: error,
        correct: Math.abs(error) <= 110 - (13 - i) * 4,
        reactionTimeMs: Math.abs(error),
        answeredAt: startedAt,
        inputSource: k % 9 === 8 ? "none" : "keyboard",
      };
    });
    const task = tasks[i % tasks.length];
    runs.push({
      id: `run-${i}`,
      participantId,
      task,
      protocolVersion: `${task === "rhythm" ? "rhythm-v2" : "rhythm-x-v1"}`,
      startedAt,
      endedAt: startedAt,
      durationSeconds: 22,
      configuredDurationSeconds: 30,
      mode: "practice",
      bpm: 54,
      startLevel: 1,
      ...(i < 6 ? { rhythmLevel: i + 1 } : {}),
      recordKind: "participant",
      appVersion: "0.159.0",
      timingToleranceMs: 150,
      buttonLatencyMs: 39,
      trials,
    });
  }
  return runs.reverse();
}

const x = await startXvfb();
const pulse = await startPulse();
const home = makeHome("screens");
const shareTarget = path.join(home, "share.png");
const xenv = { ...process.env, DISPLAY: x.display };
const report = [];
let app;

async function start() {
  app = await launch({ exe, home, display: x.display, env: { WEXEL_DIALOG_ANSWER: shareTarget, PULSE_SERVER: pulse.server } });
  await app.page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame, .signin, form")`, 60_000);
  await app.page.eval(HELPERS);
  return app.page;
}

function windowId() {
  return execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env: xenv }).toString().trim().split("\n")[0];
}

async function size(w, h) {
  execFileSync("xdotool", ["windowsize", "--sync", windowId(), String(w), String(h)], { env: xenv });
  // The page lays itself out again a little later, slowly on a busy machine.
  await app.page.eval(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`);
  await sleep(3000);
}

/** Photographs the current screen at both sizes (the window ends at 1280 × 800). */
async function shoot(page, name, { bottom = false } = {}) {
  if (only && name < only) return;
  for (const [w, h] of [[1280, 800], [800, 520]]) {
    await size(w, h);
    if (bottom) await page.eval(`(scrollTo(0, document.scrollingElement.scrollHeight), true)`);
    const file = path.join(shots, `${name}-${w}.png`);
    execFileSync("import", ["-display", x.display, "-window", windowId(), file], { timeout: 30000 });
    const f = await page.eval(`__t.faults()`);
    // The window zooms the page out below 1280 × 720, so the page's own size is reported too.
    const wide = f.scrollWidth > f.width ? ` WIDE ${f.scrollWidth}` : "";
    report.push(`${name} @${w}: page ${f.width}×${f.height}, scroll height ${f.scrollHeight}${wide}${f.sideways.length ? " SIDEWAYS " + f.sideways.join("; ") : ""}`);
  }
  await size(1280, 800);
  await page.eval(`(scrollTo(0, 0), true)`);
}

try {
  let page = await start();
  await page.waitFor(`__t.has("同意并开始")`);
  await shoot(page, "01-agreement");
  await page.eval(`__t.press("《用户协议》")`);
  await sleep(300);
  await shoot(page, "02-agreement-document");
  await page.eval(`__t.press("关闭")`);
  await page.eval(`(document.querySelector(".gate input[type=checkbox]").click(), __t.press("同意并开始"))`);
  await page.waitFor(`__t.has("进入Tempodeck")`);
  await shoot(page, "03-sign-in");
  await page.eval(`__t.press("注册")`);
  await page.waitFor(`__t.has("注册并登录")`);
  await shoot(page, "04-register");
  await page.eval(`__t.type("姓名或昵称", "王老师") && __t.type("手机号码", "13800138000") && __t.type("登录密码", "secret123") && __t.type("确认密码", "secret123")`);
  await page.eval(`__t.press("注册并登录")`);
  await page.waitFor(`__t.has("保存并开始训练")`, 30_000);
  await shoot(page, "05-members-first");
  await page.eval(`__t.type("姓名", "小明")`);
  await page.eval(`(() => {
    const fields = [...document.querySelectorAll("input:not([type=radio])")].slice(-3);
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    ["2016", "5", "1"].forEach((v, i) => { if (fields[i]) { set.call(fields[i], v); fields[i].dispatchEvent(new Event("input", { bubbles: true })); } });
    [...document.querySelectorAll("input[type=radio]")].find((r) => r.closest("label")?.textContent.includes("女"))?.click();
    return true;
  })()`);
  await page.eval(`__t.press("保存并开始训练")`);
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`);
  await app.stop();

  const file = path.join(appDataDir(home), "lumora-data.json");
  const stored = JSON.parse(fs.readFileSync(file, "utf8"));
  const key = Object.keys(stored).find((k) => k.startsWith("primary:"));
  const subject = stored[key].participants[0];
  const other = { ...subject, id: "p-other", name: "李小红", birthDate: "2015-03-02" };
  stored[key].participants.push(other);
  stored[key].sessions = [...seedRuns(subject.id), ...seedRuns(other.id).map((r) => ({ ...r, id: "o" + r.id, participantId: other.id }))];
  fs.writeFileSync(file, JSON.stringify(stored));

  page = await start();
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 60_000);
  await sleep(500);
  await shoot(page, "10-home");
  await shoot(page, "11-home-bottom", { bottom: true });
  await page.eval(`__t.press("菜单")`);
  await sleep(200);
  await shoot(page, "12-home-menu");
  await page.eval(`__t.press("账号与机构")`);
  await page.waitFor(`__t.has("机构装修")`);
  await shoot(page, "13-accounts");
  await shoot(page, "14-accounts-bottom", { bottom: true });
  await page.eval(`__t.press("训练对象")`);
  await page.waitFor(`__t.has("搜索姓名") || !!document.querySelector('input[aria-label="搜索训练对象"]')`);
  await shoot(page, "15-members");
  await page.eval(`__t.press("训练场景")`);
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`);

  await page.eval(`__t.press("节拍命中")`);
  await page.waitFor(`__t.has("开始第") || __t.has("开始训练")`);
  await page.eval(`__t.press("闯关")`);
  await sleep(300);
  await shoot(page, "20-settings-levels");
  await page.eval(`__t.press("自由练习")`);
  await page.waitFor(`__t.has("不限时")`);
  await shoot(page, "21-settings-free");
  await shoot(page, "22-settings-free-bottom", { bottom: true });
  await page.eval(`__t.press("声音与设备")`);
  await sleep(500);
  await shoot(page, "23-drawer");
  await page.eval(`(document.querySelector(".vx-drawer") && (document.querySelector(".vx-drawer").scrollTop = 99999), true)`);
  await shoot(page, "24-drawer-bottom");
  await page.eval(`__t.press("关闭")`);
  await page.eval(`__t.press("‹ 返回")`);
  for (const game of ["毛球节拍", "双手节奏基本功"]) {
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`);
    await page.eval(`__t.press(${JSON.stringify(game)})`);
    await page.waitFor(`__t.has("开始训练") || __t.has("开始自由练习")`);
    await sleep(500);
    await shoot(page, `25-settings-${game === "毛球节拍" ? "color" : "dual"}`);
    await page.eval(`__t.press("‹ 返回")`);
  }

  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`);
  await page.eval(`__t.press("节拍命中")`);
  await page.waitFor(`__t.has("不限时")`);
  await page.eval(`__t.press("不限时") && __t.press("开始训练")`);
  await page.waitFor(`__t.has("即将开始")`, 15_000);
  await shoot(page, "30-countdown");
  await page.waitFor(`!!document.querySelector('[aria-label="节拍击掌区域"]')`, 15_000);
  await sleep(3500);
  for (let i = 0; i < 3; i += 1) {
    await page.eval(`(document.querySelector('[aria-label="节拍击掌区域"]').dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, isPrimary: true })), true)`);
    await sleep(1111);
  }
  await shoot(page, "31-beat-run");
  // An unlimited run has no pause button: Escape pauses it.
  await page.eval(`(window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true })), true)`);
  await page.waitFor(`__t.has("休息一下")`);
  await shoot(page, "32-pause");
  await page.eval(`__t.press("继续训练")`);
  await sleep(1500);
  await page.eval(`__t.press("完成训练")`);
  await page.waitFor(`__t.has("再来一次") && !__t.has("正在打开")`, 30_000);
  await sleep(800);
  await shoot(page, "40-result");
  await shoot(page, "41-result-bottom", { bottom: true });
  await page.eval(`__t.press("分享卡")`);
  await page.waitFor(`__t.has("已保存，可以发给家长") || __t.has("生成失败")`, 60_000);
  await shoot(page, "42-result-shared", { bottom: true });
  if (fs.existsSync(shareTarget)) fs.copyFileSync(shareTarget, path.join(shots, "43-share-card.png"));

  await page.eval(`__t.press("训练场景")`);
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`);
  await page.eval(`__t.press("训练记录")`);
  await page.waitFor(`__t.has("阶段对比")`);
  await sleep(500);
  await shoot(page, "50-records");
  await shoot(page, "51-records-bottom", { bottom: true });
  for (const [tab, name] of [["最近训练", "52-records-recent"], ["评估", "53-records-assessments"], ["勋章", "54-records-badges"]]) {
    await page.eval(`__t.press(${JSON.stringify(tab)})`);
    await sleep(300);
    await shoot(page, name, { bottom: true });
  }
  await page.eval(`__t.press("排行榜 ›")`);
  await page.waitFor(`__t.has("本周 · ")`);
  await shoot(page, "60-boards");
  await page.eval(`__t.press("全国榜")`);
  await sleep(200);
  await shoot(page, "61-boards-all");
  await page.eval(`__t.press("打卡榜")`);
  await sleep(200);
  await shoot(page, "62-boards-streak", { bottom: true });
} catch (error) {
  console.error(error);
  try {
    execFileSync("import", ["-display", x.display, "-window", "root", path.join(shots, "zz-failure.png")]);
  } catch {}
} finally {
  await app?.stop();
  pulse.stop();
  x.stop();
  console.log(report.join("\n"));
  console.log(`pictures in ${shots}`);
}

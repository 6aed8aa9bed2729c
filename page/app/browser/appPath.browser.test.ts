// The whole path of a new user in a real browser over the built page: agreement,
// registration, a training subject, a 10-second beat-hit run with screen taps, the result
// screen and its share picture. Every screen is also photographed at 1280 x 800 and
// 800 x 520 for a person to look at (the folder is printed).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { buildPage, CHROMIUM_ARGS, CHROMIUM_PATH, serveDist, type Served } from "./serve";
import { buttonContrast, buttonsOutOfView, textContrasts, wholeInView } from "../../bench/screen-checks.mjs";

const SHOTS = fs.mkdtempSync(path.join(os.tmpdir(), "quillan-app-shots-"));
const SIZES = [
  [1280, 800],
  [800, 520],
] as const;

let browser: Browser;
let served: Served;
let page: Page;
const errors: string[] = [];

beforeAll(async () => {
  await buildPage();
  served = await serveDist();
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  page.on("pageerror", (error) => errors.push(error.message));
  console.log(`screenshots: ${SHOTS}`);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await served?.close();
});

/** Photographs the current screen at both sizes (full page), then returns to 1280 x 800. */
async function shoot(name: string): Promise<void> {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(120);
    await page.screenshot({ path: path.join(SHOTS, `${name}-${width}x${height}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

/** The contrast ratio of a visible button's text on what lies under it. */
const contrastOf = (name: string): Promise<number | null> => page.evaluate(buttonContrast(name));

/** Width and height of a PNG from its header. */
function pngSize(bytes: Buffer): { width: number; height: number } {
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// Taps the stage whenever the ball reaches the target (the middle), as a person would,
// with pointer-down events stamped by the page's own clock.
const START_TAPPER = `(() => {
  const stage = document.querySelector('[aria-label="节拍击掌区域"]');
  let last = null;
  let taps = 0;
  let running = true;
  const step = () => {
    if (!running) return;
    const ball = document.querySelector(".vx-beat-stage__ball");
    const x = ball ? parseFloat(ball.style.left) : NaN;
    if (last !== null && Number.isFinite(x) && last < 50 && x >= 50 && x - last < 40) {
      stage.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, isPrimary: true, pointerType: "mouse" }));
      stage.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, isPrimary: true, pointerType: "mouse" }));
      taps += 1;
    }
    last = x;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  window.__stopTapper = () => { running = false; return taps; };
})()`;

describe("a new user's first run in a real browser", () => {
  it("agreement, registration, a subject, a 10 s beat-hit run, its result and the share picture", async () => {
    await page.goto(served.url);
    await page.getByRole("button", { name: "同意并开始" }).waitFor();
    await shoot("01-agreement");
    await page.getByRole("button", { name: "《用户协议》" }).click();
    await shoot("02-agreement-document");
    await page.keyboard.press("Escape");
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "同意并开始" }).click();

    await page.getByRole("button", { name: "进入Tempodeck" }).waitFor();
    expect(await contrastOf("进入Tempodeck")).toBeGreaterThanOrEqual(4.5);
    await page.getByRole("button", { name: "注册", exact: true }).click();
    await page.getByLabel("姓名或昵称").fill("王老师");
    await page.getByLabel("手机号码").fill("138-0013-8000");
    expect(await page.getByLabel("手机号码").inputValue()).toBe("13800138000");
    await page.getByLabel("登录密码").fill("secret123");
    await page.getByLabel("确认密码").fill("secret123");
    await shoot("03-register");
    await page.getByRole("button", { name: "注册并登录" }).click();

    // The first account on a device is staff and has no subject yet: the subjects open.
    await page.getByRole("button", { name: "保存并开始训练" }).waitFor({ timeout: 20_000 });
    await shoot("04-members-empty");
    // The form checks its fields itself and says in Chinese what is missing.
    await page.getByLabel("姓名", { exact: true }).fill("   ");
    await page.getByRole("button", { name: "保存并开始训练" }).click();
    await page.locator(".mem-form [role=alert]").getByText("请输入姓名", { exact: true }).waitFor({ timeout: 5_000 });
    await page.getByLabel("姓名", { exact: true }).fill("小明");
    await page.getByRole("radio", { name: "女", exact: true }).check();
    await page.getByRole("button", { name: "保存并开始训练" }).click();

    await page.getByRole("heading", { name: "让动作跟上节拍" }).waitFor();
    await shoot("05-home");
    expect(await contrastOf("开始节拍评估")).toBeGreaterThanOrEqual(4.5);
    await page.getByRole("button", { name: "菜单" }).click();
    await shoot("06-home-menu");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: /节拍命中/ }).click();
    await page.getByRole("button", { name: "自由练习" }).click();
    await page.getByRole("button", { name: "不限时" }).click();
    await shoot("07-settings");
    await page.getByRole("button", { name: "开始训练" }).click();

    const stage = page.getByRole("button", { name: "节拍击掌区域" });
    await stage.waitFor({ timeout: 15_000 });
    await page.evaluate(START_TAPPER);
    await page.waitForTimeout(4_000);
    await page.screenshot({ path: path.join(SHOTS, "08-training-1280x800.png") });
    // the pause panel: its heading, count and buttons read on it
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").getByText("休息一下", { exact: true }).waitFor();
    const pause = (await page.evaluate(textContrasts(".vx-pause h2, .vx-pause__hits span, .vx-pause .vx-button"))) as { text: string; ratio: number }[];
    expect(pause.length).toBeGreaterThan(3);
    for (const { text, ratio } of pause) expect({ text, ok: ratio >= 4.5 }).toEqual({ text, ok: true });
    await page.getByRole("button", { name: "继续训练" }).click();
    await page.waitForTimeout(6_000);
    const taps = await page.evaluate(() => (window as unknown as { __stopTapper: () => number }).__stopTapper());
    expect(taps).toBeGreaterThanOrEqual(5);
    await page.getByRole("button", { name: "完成训练" }).click();

    await page.getByRole("button", { name: "再来一次" }).waitFor({ timeout: 20_000 });
    await page.waitForTimeout(800);
    // the result opens at its top with its next steps in reach, at both window sizes
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(150);
      expect(await page.evaluate(buttonsOutOfView(".rs-actions"))).toEqual([]);
      expect(await page.evaluate(wholeInView(".rs-header"))).toBe(true);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await shoot("09-result");
    const stored = await page.evaluate(() => {
      const keys = Object.keys(localStorage).filter((k) => k.startsWith("orvik-data-v1:") && !k.endsWith(":partial"));
      return JSON.parse(localStorage.getItem(keys[0]!)!) as { sessions: Record<string, unknown>[] };
    });
    expect(stored.sessions).toHaveLength(1);
    expect(stored.sessions[0]).toMatchObject({
      task: "rhythm",
      protocolVersion: "rhythm-v2",
      recordKind: "participant",
      appVersion: "0.159.0",
      configuredDurationSeconds: 0,
      bpm: 54,
      timingToleranceMs: 110,
      buttonLatencyMs: 39,
    });
    const trials = stored.sessions[0]!.trials as { inputSource: string; correct: boolean }[];
    expect(trials.filter((t) => t.inputSource === "screen").length).toBeGreaterThanOrEqual(5);
    expect(trials.filter((t) => t.correct).length).toBeGreaterThanOrEqual(5);

    const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20_000 }), page.getByRole("button", { name: "分享卡" }).click()]);
    const file = path.join(SHOTS, "10-share-card.png");
    await download.saveAs(file);
    expect(download.suggestedFilename()).toMatch(/^小明-节拍命中-\d{1,2}月\d{1,2}日\.png$/);
    expect(pngSize(fs.readFileSync(file))).toEqual({ width: 1080, height: 1920 });
    await page.getByText("已保存，可以发给家长").waitFor();
    // what the button just did is in view, not below the fold
    expect(await page.evaluate(wholeInView(".rs-share-status"))).toBe(true);

    await page.getByRole("button", { name: "返回首页" }).click();
    await page.getByRole("button", { name: /训练记录/ }).click();
    await page.waitForTimeout(500);
    await shoot("11-records");
    await page.getByRole("button", { name: "‹ 返回" }).click();
    await page.getByRole("button", { name: /排行榜/ }).first().click();
    await page.waitForTimeout(500);
    await shoot("12-leaderboard");
    await page.getByRole("button", { name: "‹ 返回" }).click();
    await page.getByRole("button", { name: "开始节拍评估" }).click();
    await page.getByRole("button", { name: "返回训练场景" }).waitFor();
    await shoot("13-assessment");
    expect(await contrastOf("开始评估")).toBeGreaterThanOrEqual(4.5);
    await page.getByRole("button", { name: "返回训练场景" }).click();
    await page.getByRole("button", { name: "菜单" }).click();
    await page.getByRole("menuitem", { name: "账号与机构" }).click();
    await page.getByLabel("机构名称").fill("星星体育");
    await page.getByRole("button", { name: "保存" }).click();
    await page.getByText("已保存", { exact: true }).waitFor();
    await shoot("14-accounts");
    await page.getByRole("button", { name: "重设密码" }).click();
    // the form opens where the user can see all of it
    await page.waitForTimeout(300);
    expect(await page.evaluate(wholeInView(".accounts-reset"))).toBe(true);
    await page.getByRole("button", { name: "保存密码" }).click();
    await page.locator(".accounts-reset [role=alert]").getByText("密码至少需要 8 位", { exact: true }).waitFor({ timeout: 5_000 });
    expect(await contrastOf("保存密码")).toBeGreaterThanOrEqual(4.5);
    await shoot("14-accounts-reset");
    await page.getByRole("button", { name: "取消" }).click();
    await page.getByRole("button", { name: "训练场景" }).click();
    await page.getByText("星星体育").first().waitFor();
    await shoot("15-home-branded");

    expect(errors).toEqual([]);
  }, 180_000);
});

// Drives the real application (through the web view's remote inspector, see
// tests/e2e/harness.mjs) from the first start to the colour game's ready screen: agreement,
// registration, a training subject, the colour card, its preset, tempo and length.
// Used by the colour end-to-end test and the colour benchmark.
import { execFileSync } from "node:child_process";
import { sleep } from "../../tests/e2e/harness.mjs";

// Small page-side helpers: find buttons and fields by their visible text or accessible name,
// and set React-controlled fields as typing would.
const UI = `(() => {
  const visible = (el) => el.getClientRects().length > 0;
  const nameOf = (el) => (el.getAttribute("aria-label") || el.textContent || "").trim();
  const button = (name, partial) =>
    [...document.querySelectorAll("button, [role=button]")].find(
      (b) => visible(b) && !b.disabled && (partial ? nameOf(b).includes(name) : nameOf(b) === name),
    );
  const control = (label) => {
    const labels = [...document.querySelectorAll("label")].filter(visible);
    const text = (l) => (l.textContent || "").trim();
    for (const l of [...labels.filter((l) => text(l) === label), ...labels.filter((l) => text(l).startsWith(label))]) {
      const c = l.control || l.querySelector("input, textarea, select");
      if (c) return c;
    }
    return [...document.querySelectorAll("input, textarea")].find((i) => i.getAttribute("aria-label") === label);
  };
  window.__ui = {
    has: (name, partial = false) => !!button(name, partial),
    click: (name, partial = false) => {
      const b = button(name, partial);
      if (!b) return false;
      b.click();
      return true;
    },
    fill: (label, value) => {
      const c = control(label);
      if (!c) return false;
      const proto = c instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      // As a person types: into the focused field, which is left afterwards (a number field
      // takes what was typed when it is left).
      c.focus();
      Object.getOwnPropertyDescriptor(proto, "value").set.call(c, String(value));
      c.dispatchEvent(new Event("input", { bubbles: true }));
      c.dispatchEvent(new Event("change", { bubbles: true }));
      c.blur();
      return true;
    },
    check: (label) => {
      const c = label ? control(label) : document.querySelector("input[type=checkbox]");
      if (!c) return false;
      if (!c.checked) c.click();
      return true;
    },
    text: () => document.body.innerText,
  };
  return true;
})()`;

/** Clicks a button once it is there (by exact name, or by part of it). */
export async function click(page, name, { partial = false, timeoutMs = 20000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    await page.eval(UI);
    if (await page.eval(`window.__ui.click(${JSON.stringify(name)}, ${partial})`)) return;
    if (Date.now() > deadline) throw new Error(`no button "${name}"; the page shows: ${await page.eval("document.body.innerText")}`);
    await sleep(50);
  }
}

/** Types a value into a field once it is there (by its label). */
export async function fill(page, label, value, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    await page.eval(UI);
    if (await page.eval(`window.__ui.fill(${JSON.stringify(label)}, ${JSON.stringify(value)})`)) return;
    if (Date.now() > deadline) throw new Error(`no field "${label}"; the page shows: ${await page.eval("document.body.innerText")}`);
    await sleep(50);
  }
}

export async function check(page, label) {
  await page.eval(UI);
  if (!(await page.eval(`window.__ui.check(${JSON.stringify(label ?? null)})`))) throw new Error(`no check box ${label ?? ""}`);
}

/**
 * From a fresh start to the home screen: the agreement, a new account and, as the first
 * account on a device has none, its first training subject.
 */
export async function signUpToHome(page) {
  await page.waitFor(`document.title === "Quillan" && !!document.querySelector("input[type=checkbox]")`, 60000);
  await check(page);
  await click(page, "同意并开始");
  await click(page, "注册");
  await fill(page, "姓名或昵称", "王老师");
  await fill(page, "手机号码", "13800138000");
  await fill(page, "登录密码", "secret123");
  await fill(page, "确认密码", "secret123");
  await click(page, "注册并登录");
  await page.waitFor(`(${UI}, window.__ui.has("保存并开始训练"))`, 30000);
  await fill(page, "姓名", "小明");
  await check(page, "女");
  await click(page, "保存并开始训练");
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30000);
}

/**
 * From a fresh start to the colour game's ready box ("开始练习" not yet pressed). `preset` is a difficulty title
 * ("入门", "进阶", "挑战") or none for the stored settings; `bpm` and `seconds` are typed
 * into the colour panel.
 */
export async function openColorGame(page, { preset, bpm, seconds }) {
  await signUpToHome(page);
  await click(page, "毛球节拍", { partial: true });
  if (preset) await click(page, preset, { partial: true });
  await fill(page, "每分钟拍数（BPM）", bpm);
  await fill(page, "训练时长（秒）", seconds);
  await sleep(200);
  await click(page, "开始训练");
  await page.waitFor(`(${UI}, window.__ui.has("开始练习"))`, 20000);
}

/**
 * Presses "开始练习" with the real keyboard (Return on the focused button): the window
 * starts audio only after a user gesture, which a click from script is not.
 */
export async function startRound(page, display, { wait = true } = {}) {
  const env = { ...process.env, DISPLAY: display };
  const window = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", window], { env });
  await page.eval(`(document.querySelector(".vx-color__dialog button")?.focus(), true)`);
  await sleep(100);
  execFileSync("xdotool", ["key", "--window", window, "Return"], { env });
  if (wait) await page.waitFor(`document.querySelector(".vx-color")?.dataset.phase === "running"`, 10000);
}

/**
 * A page expression: whether the result screen is shown. It reads no layout, as it runs ten
 * times a second during measured rounds.
 */
export const RESULT_SHOWN = `[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "再来一次")`;

/**
 * Waits for the result screen; a round the window's stalls paused ("画面短暂卡顿") is continued
 * with the real keyboard. Resolves with the number of stall pauses; past the time limit it
 * fails, or with `giveUp` resolves with the count as a negative number.
 */
export async function playToResult(page, display, timeoutMs, { giveUp = false } = {}) {
  const deadline = Date.now() + timeoutMs;
  let stalls = 0;
  for (;;) {
    const state = await page.eval(`(() => {
      if (${RESULT_SHOWN}) return "done";
      const root = document.querySelector(".vx-color");
      return root ? root.dataset.phase : "other";
    })()`);
    if (state === "done") return stalls;
    if (state === "paused") {
      stalls += 1;
      // On a busy machine the next stall may pause the round again before it is seen running.
      await startRound(page, display, { wait: false });
      await sleep(200);
    }
    if (Date.now() > deadline) {
      if (giveUp) return -stalls;
      throw new Error(`no result screen; the page shows: ${await page.eval("document.body.innerText")}`);
    }
    await sleep(100);
  }
}

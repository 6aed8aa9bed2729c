// Drives the basketball and soccer games in the real application (through the web view's
// remote inspector, see tests/e2e/harness.mjs): from the home screen to a run, its readiness
// (stage warm, beat 0), real key presses on the beat, the pause dialog and the saved record.
// Used by the sports end-to-end test and the sports window benchmark.
import { execFileSync } from "node:child_process";
import { sleep } from "../../tests/e2e/harness.mjs";
import { click } from "./color-app.mjs";

export const SPORTS = {
  basketball: { card: "投篮", task: "rhythmBasketball", protocolVersion: "rhythm-basketball-v1", track: "节拍投篮区域" },
  soccer: { card: "足球射门", task: "rhythmSoccer", protocolVersion: "rhythm-soccer-v1", track: "节拍射门区域" },
};

/** The tempo preset the runs use, and its beat interval. */
export const TEMPO = { name: "舒缓", intervalMs: 60000 / 54 };

// Page-side watch over the sports screen, installed once: when the stage element appeared,
// when it reported its shaders warm, when the countdown showed, began to count and ended, and when beat 0 was heard (the
// beat counter first shows beat 1), all on the page clock; and, while `on`, the gaps between
// display frames and the time the page's own frame callbacks took in each.
const WATCH = `(() => {
  if (window.__sports) return true;
  const w = (window.__sports = { marks: {}, gaps: [], work: [], on: false, warnings: [] });
  w.reset = () => {
    w.marks = {};
    w.gaps = [];
    w.work = [];
    return true;
  };
  const note = (name) => {
    if (w.marks[name] === undefined) w.marks[name] = performance.now();
  };
  const look = () => {
    const root = document.querySelector(".rhythm-sports");
    if (!root) return;
    const stage = root.querySelector(".rhythm-3d-stage");
    if (stage) note("mounted");
    if (stage?.dataset.warm === "done") note("warm");
    const countdown = root.querySelector(".sports-countdown .vx-countdown");
    if (countdown) {
      note("countdown");
      // a stage that is not warm yet holds the countdown at its first number
      if (countdown.dataset.held !== "true") note("counting");
    } else if (w.marks.countdown !== undefined) note("countdownEnd");
    const beat = Number(/\\d+/.exec(root.querySelector(".vx-beat-counter")?.textContent ?? "")?.[0] ?? 0);
    if (beat >= 1) note("beat0");
  };
  // focus changes of the window, which pause a run: kept for messages
  w.focus = [];
  const focusNote = (what) => w.focus.push(what + "@" + Math.round(performance.now()));
  window.addEventListener("blur", () => focusNote("blur"));
  window.addEventListener("focus", () => focusNote("focus"));
  document.addEventListener("visibilitychange", () => focusNote(document.visibilityState));
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  // every frame callback of the page is timed, and the gap to the previous frame noted
  const raf = window.requestAnimationFrame.bind(window);
  let frameWork = 0;
  let last = 0;
  window.requestAnimationFrame = (fn) =>
    raf((stamp) => {
      const t = performance.now();
      try {
        fn(stamp);
      } finally {
        frameWork += performance.now() - t;
      }
    });
  const tick = (stamp) => {
    if (w.on) {
      if (last) {
        w.gaps.push(stamp - last);
        w.work.push(frameWork);
      }
      last = stamp;
    } else last = 0;
    frameWork = 0;
    raf(tick);
  };
  raf(tick);
  const warn = console.warn.bind(console);
  console.warn = (...args) => {
    const text = args.map(String).join(" ");
    if (/webgl|context/i.test(text)) w.warnings.push(text);
    warn(...args);
  };
  return true;
})()`;

export async function watchSports(page) {
  await page.eval(WATCH);
}

/** From the home screen into a free-practice run without a time limit; resolves when the run screen is up. */
export async function openSportsRun(page, sport) {
  const { card, track } = SPORTS[sport];
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30000);
  await page.eval(`(window.__sports.reset(), true)`);
  await click(page, card, { partial: true });
  await click(page, "自由练习");
  await click(page, TEMPO.name, { partial: true });
  await click(page, "不限时");
  // the page helpers of color-app.mjs are in place after the clicks above
  const start = (await page.eval(`window.__ui.has("开始自由练习")`)) ? "开始自由练习" : "开始训练";
  await click(page, start);
  await page.waitFor(`!!document.querySelector('[aria-label=${JSON.stringify(track)}]')`, 30000);
}

/** What the page shows of the run, for messages. */
export const runState = (page) =>
  page.eval(`({
    marks: window.__sports.marks,
    focus: window.__sports.focus,
    stage: document.querySelector(".rhythm-sports")?.dataset.stage ?? null,
    paused: document.querySelector(".rhythm-sports")?.dataset.paused ?? null,
    text: document.querySelector(".rhythm-sports")?.innerText.replace(/\\s+/g, " ").slice(0, 200) ?? document.body.innerText.slice(0, 200),
  })`);

/**
 * Waits until beat 0 has been heard. The window builds the stage and compiles its shaders
 * before the countdown ends; under software GL on a busy machine that takes a while.
 */
export async function waitForBeatZero(page, timeoutMs) {
  try {
    await page.waitFor(`window.__sports.marks.beat0 !== undefined`, timeoutMs);
  } catch {
    throw new Error(`the run did not reach beat 0 within ${timeoutMs / 1000} s: ${JSON.stringify(await runState(page))}`);
  }
}

export function quillanWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  return execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
}

/**
 * Places the window at the screen's corner with the given size and gives it the keyboard
 * focus. Without a window manager a focus request can reach the page as a blur and a focus,
 * which pauses a run: the focus is given between runs (`focus` false while one plays).
 */
export function sizeWindow(display, width, height, { focus = true } = {}) {
  const env = { ...process.env, DISPLAY: display };
  const window = quillanWindow(display);
  execFileSync("xdotool", ["windowmove", window, "0", "0", "windowsize", "--sync", window, String(width), String(height)], { env });
  if (focus) execFileSync("xdotool", ["windowfocus", "--sync", window], { env });
}

/**
 * Presses `key` on the real keyboard (X events into the window, which `sizeWindow` gave the
 * focus) when the beat ball reaches the target, for `ms`; resolves with the number of presses.
 */
export async function pressOnBeats(page, display, ms, key = "space") {
  const env = { ...process.env, DISPLAY: display };
  const window = quillanWindow(display);
  const until = Date.now() + ms;
  let presses = 0;
  while (Date.now() < until) {
    // the ball's lane is shifted by the ball's place on the track, in per cent
    const ball = await page.eval(`parseFloat(/translateX\\(([-\\d.e]+)%\\)/.exec(document.querySelector(".sports-track__lane")?.style.transform ?? "")?.[1] ?? "NaN")`);
    if (!Number.isFinite(ball)) {
      await sleep(50);
      continue;
    }
    const wait = (((50 - ball + 100) % 100) / 100) * TEMPO.intervalMs;
    if (wait < 150) {
      await sleep(wait + 250);
      continue;
    }
    // xdotool takes a few milliseconds to start and deliver the key
    await sleep(Math.max(0, wait - 12));
    execFileSync("xdotool", ["key", "--window", window, key], { env });
    presses += 1;
    await sleep(300);
  }
  return presses;
}

/** Pauses the run from its button and ends it from the pause dialog; resolves on the result screen. */
export async function finishRun(page, { onPaused } = {}) {
  await click(page, "Ⅱ 暂停");
  await page.waitFor(`document.body.innerText.includes("结束并保存本次练习")`, 15000);
  await onPaused?.();
  await click(page, "结束并保存本次练习");
  await page.waitFor(`document.body.innerText.includes("再来一次")`, 60000);
}

export const percentile = (values, p) =>
  values.length ? [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))] : NaN;

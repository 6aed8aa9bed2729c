// Drives the real application (through the web view's remote inspector, see
// tests/e2e/harness.mjs) to one of the fruit, drum, cannon and paintball games and plays it
// with the real X pointer and keyboard (xdotool): the home card, free practice with the
// chosen tempo, length and difficulty, the start pressed on the real keyboard (the window
// starts sound only after a user gesture), then presses on the beat.
// Used by the engine games' end-to-end test and their benchmark.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { outDir, sleep } from "../../tests/e2e/harness.mjs";
import { click, fill, RESULT_SHOWN } from "./color-app.mjs";

export const GAMES = {
  rhythmFruit: { card: "切水果", area: "节拍切水果区域", control: "节拍切水果节拍条", protocol: "rhythm-fruit-v1" },
  rhythmDrum: { card: "节奏鼓阵", area: "节奏鼓阵击打区域", control: "击鼓", protocol: "rhythm-drum-v1" },
  rhythmCannon: {
    card: "大炮射击",
    area: "大炮射击",
    control: "大炮射击节拍发射区域",
    protocol: "rhythm-cannon-v1",
    fired: "炮弹发射 · ",
    landed: "正中靶心 · ",
  },
  rhythmPaintball: {
    card: "彩弹射击",
    area: "彩弹射击",
    control: "彩弹射击节拍发射区域",
    protocol: "rhythm-paintball-v1",
    fired: "彩弹发射 · ",
    landed: "彩弹命中 · ",
  },
};

export const DIFFICULTY = { 1: "初级", 2: "中级", 3: "高级" };

/** The application's X window. */
export function appWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  const id = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env, timeout: 30000 })
    .toString()
    .trim()
    .split("\n")[0];
  return { id, env };
}

/**
 * Where the page sits in the window: below the menu bar, and scaled down when the window is
 * smaller than the page's own minimum size (window pixels per page pixel).
 */
export async function pageOrigin(page, display) {
  const { id, env } = appWindow(display);
  const geometry = execFileSync("xdotool", ["getwindowgeometry", id], { env, timeout: 30000 }).toString();
  const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
  const [innerWidth, innerHeight] = await page.eval(`[window.innerWidth, window.innerHeight]`);
  const scale = width / innerWidth;
  return { x: 0, y: Math.round(height - innerHeight * scale), scale };
}

/** Sizes the window so that its page area is `width` × `height`, and lets the page settle. */
export async function resizeWindow(display, width, height, page = null) {
  const { id, env } = appWindow(display);
  const origin = page ? await pageOrigin(page, display) : { x: 0, y: 0 };
  const [w, h] = [width + origin.x, height + origin.y];
  execFileSync("xdotool", ["windowmove", id, "0", "0", "windowsize", "--sync", id, String(w), String(h)], { env, timeout: 30000 });
  if (!page) return sleep(1500);
  // Settled once the page's size has held for a second and two frames have been drawn since;
  // a busy machine's software GL takes a while for the first frames at a new size.
  let last = null;
  for (let held = 0, i = 0; held < 4 && i < 60; i += 1) {
    const size = await page.eval(`window.innerWidth + "x" + window.innerHeight`);
    held = size === last ? held + 1 : 0;
    last = size;
    await sleep(250);
  }
  await page.eval(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
  await sleep(1500);
}

/** A picture of the application's window alone, in the e2e output folder. */
export function windowShot(display, name) {
  const { id } = appWindow(display);
  const file = path.join(outDir, `${name}.png`);
  execFileSync("import", ["-display", display, "-window", id, file], { timeout: 30000 });
  return file;
}

/** Presses a visible button with the real keyboard (Return on the focused button). */
export async function pressWithKeyboard(page, display, name) {
  const { id, env } = appWindow(display);
  execFileSync("xdotool", ["windowfocus", "--sync", id], { env, timeout: 30000 });
  const found = await page.eval(`(() => {
    const b = [...document.querySelectorAll("button")].find((b) => b.getClientRects().length && !b.disabled && b.textContent.trim() === ${JSON.stringify(name)});
    if (!b) return false;
    b.focus();
    return true;
  })()`);
  if (!found) throw new Error(`no button "${name}"; the page shows: ${await page.eval("document.body.innerText")}`);
  await sleep(100);
  execFileSync("xdotool", ["key", "--window", id, "Return"], { env, timeout: 30000 });
}

/** From the home screen to the game's settings, set for free practice. */
export async function chooseGame(page, task, { bpm, seconds, level }) {
  await click(page, GAMES[task].card, { partial: true });
  await click(page, "自由练习");
  if (bpm !== undefined) await fill(page, "速度", bpm);
  if (seconds !== undefined) await click(page, `${seconds} 秒`);
  if (level !== undefined) await click(page, DIFFICULTY[level]);
  await sleep(200);
}

/**
 * Starts the run with the real keyboard; resolves once the play area is there and the
 * countdown over (a 3-D stage is built, and warms, under the countdown).
 */
export async function startGame(page, display, task, timeoutMs = 30000) {
  await pressWithKeyboard(page, display, "开始训练");
  await page.waitFor(
    `!!document.querySelector('[aria-label=${JSON.stringify(GAMES[task].area)}]') && !document.querySelector(".vx-engine-game--countdown")`,
    timeoutMs,
  );
}

/** Stored sessions of the signed-in account. */
export const SESSIONS = `(() => {
  const keys = Object.keys(localStorage).filter((k) => k.startsWith("orvik-data-v1:") && !k.endsWith(":partial"));
  return keys.flatMap((k) => JSON.parse(localStorage.getItem(k)).sessions || []);
})()`;

// Installed once per page, before a game opens: counts the audio contexts made; logs every
// primary pointer-down and Space key-down (time stamp, where, whether the pause dialog was
// up, and in the fruit game whether sliced fruit showed within 700 ms, or "before" when it
// already showed, or "later" when another press came first), every feedback text shown, and the times at which the beat counter
// changed (the beats, seen a frame late at most) since the last pause.
export const PROBE = `(() => {
  if (window.__probe) return true;
  // Held weakly: a closed context that the page has let go must not be kept alive by the probe.
  const contexts = [];
  let made = 0;
  const Native = window.AudioContext;
  window.AudioContext = class extends Native { constructor(o) { super(o); made += 1; contexts.push(new WeakRef(this)); } };
  const inputs = [];
  const feedback = [];
  let beats = [];
  const labelOf = (el) => (el && el.closest ? el.closest("[aria-label]")?.getAttribute("aria-label") ?? null : null);
  const onInput = (kind) => (e) => {
    if (kind === "pointer" && (e.button !== 0 || !e.isPrimary)) return;
    if (kind === "key" && (e.code !== "Space" || e.repeat)) return;
    const entry = { kind, ts: e.timeStamp, press: window.__WEXEL_INTERNALS__?.pressTime?.(e) ?? null, now: performance.now(), x: e.clientX ?? null, y: e.clientY ?? null, target: labelOf(e.target), paused: !!document.querySelector(".vx-pause"), sliced: null };
    inputs.push(entry);
    // Sliced fruit already showing (a late frame still on the last beat's fruits) tells nothing.
    if (document.querySelector(".vx-fruit__picture--sliced")) entry.sliced = "before";
    else if (document.querySelector(".vx-fruit-game")) {
      const until = performance.now() + 700;
      const look = () => {
        // A newer press before any sliced fruit showed: what shows next may be its slice.
        if (inputs[inputs.length - 1] !== entry) entry.sliced = "later";
        else if (document.querySelector(".vx-fruit__picture--sliced")) entry.sliced = true;
        else if (performance.now() < until) requestAnimationFrame(look);
        else entry.sliced = false;
      };
      setTimeout(look, 0);
    }
  };
  window.addEventListener("pointerdown", onInput("pointer"), true);
  window.addEventListener("keydown", onInput("key"), true);
  let shown = null;
  let counter = null;
  new MutationObserver(() => {
    const node = document.querySelector(".vx-engine-game__feedback .vx-hit-feedback");
    if (node && node !== shown) feedback.push({ text: node.querySelector(".vx-sr-only")?.textContent ?? node.textContent, t: performance.now() });
    shown = node;
    if (document.querySelector(".vx-pause")) { beats = []; counter = null; return; }
    const done = document.querySelector(".vx-beat-counter__done")?.textContent ?? null;
    const value = done === null ? NaN : Number(/\\d+/.exec(done)?.[0] ?? NaN);
    if (Number.isFinite(value) && value !== counter) {
      if (counter !== null) beats.push({ beat: value, t: performance.now() });
      counter = value;
    }
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  window.__probe = {
    contexts: () => ({ made, open: contexts.filter((r) => { const c = r.deref(); return c !== undefined && c.state !== "closed"; }).length }),
    inputs: () => inputs,
    feedback: () => feedback,
    beats: () => beats,
    clear: () => { inputs.length = 0; feedback.length = 0; beats = []; counter = null; },
  };
  return true;
})()`;

/** The signed timing error (ms) that a feedback text names, or null. */
export function feedbackError(text) {
  const m = /([+-]?\d+) ms/.exec(text ?? "");
  if (!m) return null;
  const value = Number(m[1]);
  return /早|提前/.test(text) ? -Math.abs(value) : value;
}

// Where to press the element named `label` (a point that reaches it, and not `avoid` inside
// it), how many beats are done, and how many inputs the page has logged.
const AIM = (label, avoid) => `(() => {
  const el = document.querySelector('[aria-label=${JSON.stringify(label)}]');
  const done = Number(/\\d+/.exec(document.querySelector(".vx-beat-counter__done")?.textContent ?? "")?.[0] ?? NaN);
  const state = { point: null, done, paused: !!document.querySelector(".vx-pause"), logged: window.__probe.inputs().length, now: performance.now() };
  if (!el) return state;
  const r = el.getBoundingClientRect();
  const avoid = ${JSON.stringify(avoid ?? null)};
  for (const [fx, fy] of [[0.5, 0.5], [0.3, 0.45], [0.7, 0.45], [0.15, 0.6], [0.85, 0.6], [0.5, 0.2], [0.1, 0.3], [0.9, 0.3]]) {
    const x = Math.round(r.left + r.width * fx);
    const y = Math.round(r.top + r.height * fy);
    const hit = document.elementFromPoint(x, y);
    if (!hit || !el.contains(hit)) continue;
    if (avoid && hit.closest('[aria-label=' + JSON.stringify(avoid) + ']')) continue;
    state.point = { x, y };
    break;
  }
  return state;
})()`;

const nodeNow = () => performance.now();

/**
 * Presses on the beat with the real pointer and keyboard. Each press is planned as
 * { input: "area" | "control" | "key", offset: ms from the beat, hold: ms the button stays
 * down, extra: ms after the press for a second press (or none) }. The beat grid comes from
 * the beat counter first, then from the errors the game's feedback names. On a busy machine
 * the X server and the window may deliver a press late by a varying amount, so a press lands
 * near its beat rather than on it: what it was is read back from the page.
 */
export class BeatPresser {
  constructor(page, display, task, intervalMs) {
    this.page = page;
    this.display = display;
    this.game = GAMES[task];
    this.task = task;
    this.interval = intervalMs;
    this.anchor = null;
    this.delays = [];
    this.presses = [];
    this.window = appWindow(display);
    this.clock = null;
    /** Where the page sits in the window; cleared when the window is resized. */
    this.origin = null;
  }

  /** The page's clock against this process's (page time = node time + offset), from the quickest answer. */
  async #sync(samples = 1) {
    for (let i = 0; i < samples; i += 1) {
      const sent = nodeNow();
      const at = await this.page.eval(`performance.now()`);
      const got = nodeNow();
      if (!this.clock || got - sent <= this.clock.rtt) this.clock = { rtt: got - sent, offset: at - (sent + got) / 2 };
    }
  }

  async #gridFromCounter(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const beats = await this.page.eval(`window.__probe.beats()`);
      // Each change is seen at the first frame after its beat: the earliest is the closest.
      if (beats.length >= 2) return Math.min(...beats.map((b) => b.t - b.beat * this.interval));
      if (Date.now() > deadline) throw new Error(`no beats seen; the page shows: ${await this.page.eval("document.body.innerText")}`);
      await sleep(100);
    }
  }

  /** Reads back the previous press: what the page saw and the error the game named for it. */
  async #settle(record) {
    if (!record || record.settled) return;
    record.settled = true;
    const [inputs, feedback] = await this.page.eval(`[window.__probe.inputs(), window.__probe.feedback()]`);
    record.seen = inputs[record.logged] ?? null;
    record.second = record.extra ? (inputs[record.logged + 1] ?? null) : null;
    if (!record.seen) return;
    this.delays = [...this.delays.slice(-4), record.seen.ts - record.fired];
    const next = inputs[record.logged + 1 + (record.extra ? 1 : 0)]?.ts ?? Infinity;
    const said = feedback.filter((f) => f.t >= record.seen.ts && f.t < next).map((f) => feedbackError(f.text)).find((e) => e !== null);
    record.error = said ?? null;
    // The grid as the game judges a press: a press at anchor + k × interval has no error.
    if (said !== null && said !== undefined && record.input !== "key" && Math.abs(said) < this.interval / 2 && !record.seen.paused) {
      const beat = record.seen.ts - said;
      this.anchor = beat - Math.round((beat - this.anchor) / this.interval) * this.interval;
    }
  }

  /** Continues a run that paused (a stall of a busy window, say); true when it did. */
  async resumeIfPaused() {
    if (!(await this.page.eval(`!!document.querySelector(".vx-pause")`))) return false;
    await pressWithKeyboard(this.page, this.display, "继续训练");
    await this.page.waitFor(`!document.querySelector(".vx-pause")`, 20000);
    this.anchor = null;
    return true;
  }

  /**
   * Makes one planned press on the next beat far enough ahead; resolves with its record (not
   * kept when skipped), or null when the run is too near its end (`lastBeat` beats done).
   */
  async press(plan, lastBeat = Infinity) {
    const { page } = this;
    const I = this.interval;
    await this.#settle(this.presses.at(-1));
    if (!this.clock) await this.#sync(5);
    if (this.anchor === null) this.anchor = await this.#gridFromCounter(30000);
    const label = plan.input === "control" ? this.game.control : this.game.area;
    const sent = nodeNow();
    const aim = await page.eval(AIM(label, plan.input === "area" ? this.game.control : null));
    const got = nodeNow();
    if (got - sent <= this.clock.rtt) this.clock = { rtt: got - sent, offset: aim.now - (sent + got) / 2 };
    if (!(aim.done < lastBeat)) return null;
    // Nothing of the element to press showing just now (an overlay over it): skipped.
    if (plan.input !== "key" && !aim.point) return { ...plan, skipped: true };
    const { id, env } = this.window;
    if (!this.origin) this.origin = await pageOrigin(page, this.display);
    const { origin } = this;
    if (aim.point) execFileSync("xdotool", ["mousemove", "--window", id, String(Math.round(aim.point.x * origin.scale + origin.x)), String(Math.round(aim.point.y * origin.scale + origin.y))], { env, timeout: 30000 });
    else execFileSync("xdotool", ["windowfocus", "--sync", id], { env, timeout: 30000 });
    const delay = this.delays.length ? [...this.delays].sort((a, b) => a - b)[Math.floor(this.delays.length / 2)] : 20;
    const pageNow = nodeNow() + this.clock.offset;
    const n = Math.ceil((pageNow + 300 + delay - plan.offset - this.anchor) / I);
    const target = this.anchor + n * I + plan.offset;
    const fireAt = target - this.clock.offset - Math.max(0, Math.min(300, delay));
    while (fireAt - nodeNow() > 15) await sleep(Math.min(50, fireAt - nodeNow() - 10));
    while (nodeNow() < fireAt);
    const key = plan.input === "key";
    const args = key ? ["key", "--window", id, "space"] : ["mousedown", "1", "sleep", String(plan.hold / 1000), "mouseup", "1"];
    if (plan.extra) {
      args.push("sleep", String(Math.max(0, plan.extra - (key ? 0 : plan.hold)) / 1000));
      args.push(...(key ? ["key", "--window", id, "space"] : ["mousedown", "1", "mouseup", "1"]));
    }
    const fired = nodeNow() + this.clock.offset;
    execFileSync("xdotool", args, { env, timeout: 30000 });
    const record = { ...plan, beat: n, target, fired, point: aim.point, logged: aim.logged, seen: null, error: null };
    this.presses.push(record);
    return record;
  }

  /** Reads back the last press. */
  async finish() {
    await this.#settle(this.presses.at(-1));
    return this.presses;
  }
}

/** Waits for the result screen, continuing a pause that a stall of a busy window caused. */
export async function playToResult(page, display, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  let pauses = 0;
  for (;;) {
    const state = await page.eval(
      `${RESULT_SHOWN} ? "done" : document.querySelector(".vx-pause") ? "paused" : "running"`,
    );
    if (state === "done") return pauses;
    if (state === "paused") {
      pauses += 1;
      await pressWithKeyboard(page, display, "继续训练").catch(() => undefined);
    }
    if (Date.now() > deadline) throw new Error(`no result screen; the page shows: ${await page.eval("document.body.innerText")}`);
    await sleep(300);
  }
}

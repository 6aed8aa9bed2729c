// One short run of each of the fruit, drum, cannon and paintball games in a real browser:
// real pointer presses with chosen event times on the play area and on the games' own tap
// controls, real Web Audio and software WebGL; then the drum without WebGL.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type CDPSession, type Page } from "playwright-core";
import { beatTimePassed } from "../../app/training/browser/beats";
import { bundleTrainingHarness } from "../../app/training/browser/bundle";
import { CHROMIUM_ARGS, CHROMIUM_PATH } from "../../rhythm/browser/bundle";
import { loadHarness, pressAt, sleep, waitFor } from "../../rhythm/browser/harnessPage";

let browser: Browser;
let bundle: { script: string; css: string };

beforeAll(async () => {
  bundle = await bundleTrainingHarness({ inlineAssets: true });
  browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: [...CHROMIUM_ARGS, "--enable-unsafe-swiftshader", "--use-angle=swiftshader"] });
}, 180_000);

afterAll(async () => {
  await browser?.close();
});

// Software WebGL draws slowly on a busy machine: the 3-D games run in a small window.
async function openPage(webgl: boolean, small = false): Promise<{ page: Page; cdp: CDPSession }> {
  const page = await browser.newPage({ viewport: small ? { width: 480, height: 300 } : { width: 960, height: 600 } });
  if (!webgl) {
    await page.addInitScript(() => {
      const native = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function getContext(this: HTMLCanvasElement, type: string, ...rest: unknown[]) {
        if (type.startsWith("webgl")) return null;
        return (native as (...a: unknown[]) => unknown).call(this, type, ...rest);
      } as typeof native;
    });
  }
  await loadHarness(page, bundle, "engine-games");
  return { page, cdp: await page.context().newCDPSession(page) };
}

interface Plan {
  task: string;
  /** Draw with WebGL (software here); the drum's run goes without, as its 3-D stage is too slow for this machine's software renderer. */
  webgl?: boolean;
  /** Where to press: the play area or the game's own tap control. */
  target: (k: number) => string;
  /** Checked just after the press of beat k. */
  after?: (page: Page, k: number) => Promise<void>;
  /** Texts (a pattern) whose every change on the page is logged with its page time, from before the first press. */
  watch?: string;
}

// beat: offset (ms) of the press, or null for none. Level 2: correct within 110 ms. The first
// beats pass untouched while a software-drawn 3-D scene compiles its shaders.
const SETTLE = [null, null, null, null];
const PLAN: (number | null)[] = [0, -30, 130, null, 20, -10];
const OFFSETS: (number | null)[] = [...SETTLE, ...PLAN];

async function playRun(plan: Plan) {
  const { page, cdp } = await openPage(plan.webgl ?? true, plan.task !== "rhythmFruit");
  await page.evaluate((task) => window.trainingHarness!.mount({ task, level: 2, bpm: 40, durationSeconds: 15, effectsVolume: 100 }), plan.task);
  const beats = await waitFor(page, () => page.evaluate(() => window.trainingHarness!.beatTimes()), 30_000);
  expect(beats).toHaveLength(OFFSETS.length);
  const timeOrigin = await page.evaluate(() => performance.timeOrigin);
  const seen: string[] = [];
  // Where to press, found before the run: a software-drawn 3-D page answers slowly.
  const boxes = [];
  for (let k = 0; k < 2; k += 1) boxes.push((await page.locator(plan.target(k)).first().boundingBox())!);
  if (plan.watch) {
    // Logged in the page as they change: a slow machine may answer a look only after a
    // short-lived text is gone.
    await page.evaluate((pattern) => {
      const log: { at: number; texts: string[] }[] = [];
      (window as unknown as { feedbackLog: typeof log }).feedbackLog = log;
      let last = "";
      new MutationObserver(() => {
        const texts = (document.body.textContent ?? "").match(new RegExp(pattern, "g")) ?? [];
        if (texts.join("|") === last) return;
        last = texts.join("|");
        log.push({ at: performance.now(), texts });
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    }, plan.watch);
  }
  const pressedAt: number[] = [];
  for (let k = 0; k < OFFSETS.length; k += 1) {
    const offset = OFFSETS[k];
    if (offset === null || offset === undefined) continue;
    const box = boxes[k % 2]!;
    const [x, y] = [box.x + box.width * 0.5, box.y + box.height * 0.5];
    const at = await beatTimePassed(page, k, offset, 12);
    await pressAt(cdp, x, y, at, timeOrigin, 60);
    pressedAt[k - SETTLE.length] = at;
    await plan.after?.(page, k - SETTLE.length);
    seen.push(await page.evaluate(() => document.body.innerText));
  }
  const record = await waitFor(page, () => page.evaluate(() => window.trainingHarness!.saved()), 40_000);
  const feedbackLog = await page.evaluate(() => (window as unknown as { feedbackLog?: { at: number; texts: string[] }[] }).feedbackLog ?? []);
  const audio = await page.evaluate(() => window.trainingHarness!.audio());
  await page.evaluate(() => window.trainingHarness!.unmount());
  // a context is closed once its clock is seen moving, within about a second
  let closed = await page.evaluate(() => window.trainingHarness!.audio());
  for (const end = Date.now() + 4000; closed.open > 0 && Date.now() < end; ) {
    await sleep(100);
    closed = await page.evaluate(() => window.trainingHarness!.audio());
  }
  await page.close();
  return { record, audio, closed, seen, pressedAt, feedbackLog };
}

function checkTrials(record: { trials: { expectedAtMs: number; inputSource: string; timingErrorMs: number; correct: boolean }[] }) {
  const byBeat = [...record.trials].sort((a, b) => a.expectedAtMs - b.expectedAtMs);
  expect(byBeat).toHaveLength(OFFSETS.length);
  // One trial per beat: the press times the tap; its click adds nothing.
  expect(byBeat.map((t) => t.inputSource)).toEqual(OFFSETS.map((o) => (o === null ? "none" : "screen")));
  byBeat.forEach((trial, k) => {
    const offset = OFFSETS[k];
    if (offset === null || offset === undefined) return;
    expect(Math.abs(trial.timingErrorMs - offset)).toBeLessThanOrEqual(4);
  });
  expect(byBeat.map((t) => t.correct)).toEqual([...SETTLE.map(() => false), true, true, false, false, true, true]);
}

describe("engine games in a real browser", () => {
  it("fruit: slices on hits, not on a tap outside the correct window; taps on the play area and the beat track", async () => {
    const sliced: number[] = [];
    const run = await playRun({
      task: "rhythmFruit",
      target: (k) => (k % 2 ? '[aria-label="节拍切水果节拍条"]' : '[aria-label="节拍切水果区域"]'),
      after: async (page, k) => {
        if (k < 0) return;
        // the beat's fruits show sliced within a few frames (none after the late tap)
        const end = Date.now() + 350;
        let count = 0;
        while (Date.now() < end && count === 0) count = await page.locator(".vx-fruit__picture--sliced").count();
        sliced.push(count);
      },
    });
    expect(run.record).toMatchObject({ task: "rhythmFruit", protocolVersion: "rhythm-fruit-v1", bpm: 40, startLevel: 2 });
    checkTrials(run.record);
    // beats 0, 1, 4, 5 sliced (two fruits each at a low combo); beat 2's late tap slices nothing
    expect(sliced).toEqual([2, 2, 0, 2, 2]);
    expect(run.seen[0]).toContain("PERFECT · ");
    expect(run.seen[2]).toContain("晚了 13");
  }, 180_000);

  it("drum: strikes through the hit button and the play area, scores, plays through one effects context", async () => {
    const run = await playRun({
      task: "rhythmDrum",
      webgl: false,
      target: (k) => (k % 2 ? '[aria-label="击鼓"]' : '[aria-label="节奏鼓阵击打区域"]'),
    });
    expect(run.record).toMatchObject({ task: "rhythmDrum", protocolVersion: "rhythm-drum-v1" });
    checkTrials(run.record);
    expect(run.seen[0]).toContain("正中鼓点 · ");
    // the stage's name changes at beat 9
    expect(run.seen[0]).toContain("木鼓练习");
    expect(run.seen.at(-1)).toContain("光影合奏");
    expect(run.seen.at(-1)).toContain("★");
    // the engine's context and one for the drum's hits, both closed with the view
    expect(run.audio.made).toBe(2);
    expect(run.closed.open).toBe(0);
  }, 180_000);

  it.each([
    ["rhythmCannon", "大炮射击", "rhythm-cannon-v1", "炮弹发射 · ", "正中靶心 · "],
    ["rhythmPaintball", "彩弹射击", "rhythm-paintball-v1", "彩弹发射 · ", "彩弹命中 · "],
  ])("%s: fires on the beat, says the shot and then its result", async (task, name, protocol, fired, landed) => {
    const run = await playRun({
      task,
      target: (k) => (k % 2 ? `[aria-label="${name}节拍发射区域"]` : `[aria-label="${name}"]`),
      watch: `(${fired}|${landed})\\S+`,
    });
    expect(run.record).toMatchObject({ task, protocolVersion: protocol });
    checkTrials(run.record);
    // After the first counted press: the shot is said first, then where it landed.
    const after = run.feedbackLog.filter((entry) => entry.at >= run.pressedAt[0]!).map((entry) => entry.texts.join(" "));
    const saidFired = after.findIndex((text) => text.includes(fired));
    expect(saidFired).toBeGreaterThanOrEqual(0);
    expect(after.slice(saidFired + 1).some((text) => text.includes(landed))).toBe(true);
    // beat 2's tap is outside the level's correct window: its shot lands between two targets
    expect(run.seen[2]).toContain("延后发射 · 目标越过中线 13");
    expect(run.audio.made).toBe(2);
    expect(run.closed.open).toBe(0);
  }, 180_000);

  it("cannon: draws every frame while the targets ride, and only now and then while paused", async () => {
    const { page } = await openPage(true, true);
    // Display frames, and frames in which anything was drawn.
    await page.evaluate(() => {
      const seen = { frames: 0, drawn: 0 };
      (window as unknown as { seen: typeof seen }).seen = seen;
      let draws = 0;
      let last = 0;
      const proto = WebGL2RenderingContext.prototype as unknown as Record<string, (...a: unknown[]) => unknown>;
      for (const name of ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced"]) {
        const draw = proto[name]!;
        proto[name] = function (this: unknown, ...a: unknown[]) {
          draws += 1;
          return draw.apply(this, a);
        };
      }
      const tick = () => {
        seen.frames += 1;
        if (draws !== last) seen.drawn += 1;
        last = draws;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.evaluate(() => window.trainingHarness!.mount({ task: "rhythmCannon", level: 2, bpm: 60, durationSeconds: 30, effectsVolume: 0 }));
    await waitFor(page, () => page.evaluate(() => window.trainingHarness!.beatTimes()), 30_000);
    const over = async (ms: number) => {
      const read = () => page.evaluate(() => ({ ...(window as unknown as { seen: { frames: number; drawn: number } }).seen }));
      const before = await read();
      await sleep(ms);
      const after = await read();
      return { frames: after.frames - before.frames, drawn: after.drawn - before.drawn };
    };
    await sleep(1000);
    const running = await over(2000);
    expect(running.drawn).toBeGreaterThanOrEqual(Math.floor(running.frames * 0.8));
    await page.getByRole("button", { name: "Ⅱ 暂停" }).click();
    await waitFor(page, () => page.evaluate(() => document.querySelector(".vx-pause")), 10_000);
    await sleep(300);
    // paused: the picture stands, drawn again twice a second at most
    const paused = await over(2000);
    expect(paused.drawn).toBeLessThanOrEqual(5);
    await page.getByRole("button", { name: "继续训练" }).click();
    await sleep(1000);
    const resumed = await over(2000);
    expect(resumed.drawn).toBeGreaterThanOrEqual(Math.floor(resumed.frames * 0.8));
    expect(resumed.drawn).toBeGreaterThan(5);
    // closed: the page keeps its renderer for the next game, but not a window-sized drawing buffer
    const buffer = () =>
      page.evaluate(() => {
        const canvas = document.querySelector<HTMLCanvasElement>(".vx-range-canvas");
        (window as unknown as { kept?: WebGL2RenderingContext }).kept ??= canvas?.getContext("webgl2") ?? undefined;
        const gl = (window as unknown as { kept?: WebGL2RenderingContext }).kept;
        return gl ? gl.drawingBufferWidth * gl.drawingBufferHeight : null;
      });
    expect(await buffer()).toBeGreaterThan(1000);
    await page.evaluate(() => window.trainingHarness!.unmount());
    expect(await buffer()).toBeLessThanOrEqual(1);
    await page.close();
  }, 120_000);

  it("drum without WebGL shows the flat drum and keeps working", async () => {
    const { page } = await openPage(false);
    await page.evaluate(() => window.trainingHarness!.mount({ task: "rhythmDrum", level: 2, bpm: 60, durationSeconds: 4, effectsVolume: 0 }));
    await waitFor(page, () => page.evaluate(() => window.trainingHarness!.beatTimes()), 30_000);
    expect(await page.locator(".vx-drum-flat").count()).toBe(1);
    expect(await page.locator(".vx-drum-flat__mark").innerText()).toBe("拍");
    await page.locator('[aria-label="击鼓"]').click();
    await waitFor(page, () => page.evaluate(() => window.trainingHarness!.saved()), 30_000);
    // effects volume 0: only the engine's own context was made
    expect((await page.evaluate(() => window.trainingHarness!.audio())).made).toBe(1);
    await page.close();
  }, 120_000);

  it.each([
    ["rhythmDrum", ['[aria-label="击鼓"]', ".vx-drum-flat__disc"]],
    ["rhythmCannon", [".vx-shooting-crosshair"]],
    ["rhythmFruit", ['[aria-label="节拍切水果节拍条"]']],
  ])("%s: the lead-in badge covers nothing the player watches", async (task, watched) => {
    const { page } = await openPage(false);
    await page.evaluate((t) => window.trainingHarness!.mount({ task: t, level: 1, bpm: 40, durationSeconds: 6, effectsVolume: 0 }), task);
    const badge = page.locator(".vx-lead-in");
    await badge.waitFor({ state: "visible", timeout: 30_000 });
    const box = (await badge.boundingBox())!;
    for (const selector of watched) {
      const other = (await page.locator(selector).boundingBox())!;
      const apart = box.x + box.width <= other.x || other.x + other.width <= box.x || box.y + box.height <= other.y || other.y + other.height <= box.y;
      expect(apart, `${selector} under the lead-in badge`).toBe(true);
    }
    await page.close();
  }, 120_000);

  it.each([
    ["rhythmCannon", "大炮射击"],
    ["rhythmPaintball", "彩弹射击"],
  ])("%s without WebGL shows the range picture, says why, and keeps firing on the beat", async (task, name) => {
    const { page } = await openPage(false);
    await page.evaluate((t) => window.trainingHarness!.mount({ task: t, level: 2, bpm: 60, durationSeconds: 4, effectsVolume: 0 }), task);
    await waitFor(page, () => page.evaluate(() => window.trainingHarness!.beatTimes()), 30_000);
    await expect.poll(() => page.getByText("靶场画面无法显示（WebGL 不可用），仍可按节拍发射。").isVisible()).toBe(true);
    // the range picture is drawn, not an empty box
    await expect.poll(() => page.locator(".vx-range-flat img").evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    // fire once the run is under way (a tap long before the first beat is not judged)
    await waitFor(page, () => page.evaluate(() => (performance.now() >= window.trainingHarness!.beatTimes()![1]! - 100 ? true : null)), 30_000);
    await page.locator(`[aria-label="${name}节拍发射区域"]`).click();
    const record = await waitFor(page, () => page.evaluate(() => window.trainingHarness!.saved()), 30_000);
    expect(record.trials.some((t: { inputSource: string }) => t.inputSource === "screen")).toBe(true);
    await page.close();
  }, 120_000);
});

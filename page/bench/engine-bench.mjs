// Fruit, drum, cannon and paintball benchmark in the real application under Xvfb (window
// 1440 x 900, software GL):
//   QUILLAN_BUILD_DIR=<build> node bench/engine-bench.mjs [task ...]      (from page/)
// Per game, a 30-second free practice at 60 BPM pressed on the beat with the real pointer,
// measured per frame in the page while the game runs:
// - gap: from one frame's time stamp to the next (the frame time a player sees);
// - work: from the frame's time stamp to a message posted from the frame, which runs after
//   the web view's style, layout and paint of that frame (script and drawing together);
// - script: the animation-frame callbacks (the engine, the stage's drawing), from the start of
//   the frame's first callback to the end of the microtasks that its last one queued (where the
//   screen's render runs). Target: p95 under 4 ms. The web view's clock counts whole
//   milliseconds, so this is one reading per frame: summing a reading per callback (given as
//   "summed per callback") adds up to a millisecond of rounding for every callback.
//   Of it, "in draw calls": the time inside WebGL's draw calls, where a software renderer
//   shades the pixels (a GPU would take them off the page's thread).
// The first open: from the 3-D stage's canvas entering the page (the countdown over) to its
// first drawn frame, the first time in the page (target under 1.5 s), and the same again later.
// Then 10 open/close cycles (start, first frame, pause, leave without saving), after which
// every audio context should be closed, no WebGL context alive but the one renderer the page
// lends to its 3-D stages, and what the page holds in WebGL (textures, buffers, renderbuffers
// and drawing buffers, from its own storage calls; gl-memory.mjs) and in its script heap
// (after a garbage collection) back within 10 MB of where it was before the cycles. The web
// process's resident memory is given too (also from after the first cycle, as the page keeps
// the 3-D scenes and their pictures once built): it also holds what the process's allocators
// and the software renderer keep for reuse.
// Each frame is also sorted by what happened in it: "beat" (the beat counter changed), "input"
// (a press reached the page since the last frame), "dom" (nodes or texts of the page changed
// otherwise; a style that follows the beat does not count), "plain"
// (nothing but the stage's own drawing); the script p95 is given per kind, with the costliest
// frames and the vertices that their draw calls sent (indices × instances).
// QUILLAN_BENCH_CACHE=<dir> keeps the application's cache directory (and the drawing programs
// that the graphics driver compiled into it) from run to run (keptCacheEnv in tests/e2e/harness.mjs).
// QUILLAN_BENCH_CYCLES=n: n open/close cycles instead of 10 (0 leaves them out).
import { execFileSync } from "node:child_process";
import path from "node:path";
import { buildDir, keptCacheEnv, launch, makeHome, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { startPulse } from "../../tests/e2e/pulse.mjs";
import { click, RESULT_SHOWN, signUpToHome } from "./color-app.mjs";
import { BeatPresser, chooseGame, GAMES, playToResult, pressWithKeyboard, PROBE, resizeWindow, startGame } from "./engine-app.mjs";
import { GL_MEMORY, jsHeapMb } from "./gl-memory.mjs";
import { median } from "./harness-build.mjs";

const tasks = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(GAMES);
const exe = path.join(buildDir, "quillan");
const BPM = 60;
const CYCLES = Number(process.env.QUILLAN_BENCH_CYCLES ?? 10);
// QUILLAN_BENCH_TRACE=1: the web process's memory after every cycle.
const TRACE = process.env.QUILLAN_BENCH_TRACE === "1";

const METER = `(() => {
  if (window.__meter) return true;
  const gl = [];
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    const c = getContext.call(this, type, ...rest);
    if (c && /webgl/.test(String(type)) && !gl.includes(c)) gl.push(c);
    return c;
  };
  const native = window.requestAnimationFrame.bind(window);
  let frameScript = 0;
  let spanStart = null;
  let spanEnd = 0;
  let frameLongest = 0;
  window.requestAnimationFrame = (callback) =>
    native((stamp) => {
      const start = performance.now();
      if (spanStart === null) spanStart = start;
      try { callback(stamp); } finally {
        queueMicrotask(() => {
          spanEnd = performance.now();
          const spent = spanEnd - start;
          frameScript += spent;
          frameLongest = Math.max(frameLongest, spent);
        });
      }
    });
  let frameVertices = 0;
  let frameInputs = 0;
  let frameMutations = 0;
  window.addEventListener("pointerdown", () => (frameInputs += 1), true);
  window.addEventListener("keydown", () => (frameInputs += 1), true);
  new MutationObserver((records) => {
    for (const r of records) if (!r.target.closest?.(".vx-stage-host") && !(r.target.parentElement?.closest?.(".vx-stage-host"))) frameMutations += 1;
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  const beatText = () => document.querySelector(".vx-beat-counter__done")?.textContent ?? document.querySelector(".vx-drum-hud")?.textContent ?? null;
  let lastBeatText = null;
  let mountedAt = null;
  let drawnAt = null;
  let drawCalls = 0;
  let frameDraw = 0;
  for (const proto of [window.WebGL2RenderingContext?.prototype, window.WebGLRenderingContext?.prototype].filter(Boolean)) {
    for (const name of ["drawElements", "drawArrays", "drawElementsInstanced", "drawArraysInstanced"]) {
      const draw = proto[name];
      if (!draw) continue;
      const instanced = name.endsWith("Instanced");
      const countAt = name.startsWith("drawElements") ? 1 : 2;
      proto[name] = function (...a) {
        drawCalls += 1;
        frameVertices += Number(a[countAt]) * (instanced ? Number(a[name.startsWith("drawElements") ? 4 : 3]) : 1);
        const start = performance.now();
        if (mountedAt !== null && drawnAt === null) drawnAt = start;
        try { return draw.apply(this, a); } finally { frameDraw += performance.now() - start; }
      };
    }
  }
  const m = { gaps: [], work: [], script: [], summed: [], draw: [], calls: [], kinds: [], longest: [], vertices: [], on: false, opens: [] };
  let frameCalls = 0;
  let firstShown = null;
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => {
    if (pending === null) return;
    m.work.push(performance.now() - pending);
    m.script.push(spanStart === null ? 0 : spanEnd - spanStart);
    m.summed.push(frameScript);
    m.draw.push(frameDraw);
    m.calls.push(drawCalls - frameCalls);
    m.longest.push(frameLongest);
    m.vertices.push(frameVertices);
    const text = beatText();
    const kind = text !== lastBeatText ? "beat" : frameInputs > 0 ? "input" : frameMutations > 0 ? "dom" : "plain";
    lastBeatText = text;
    m.kinds.push(kind);
    frameScript = 0;
    spanStart = null;
    frameLongest = 0;
    frameVertices = 0;
    frameInputs = 0;
    frameMutations = 0;
    frameDraw = 0;
    frameCalls = drawCalls;
    pending = null;
  };
  let last = null;
  const tick = (stamp) => {
    const canvas = document.querySelector(".vx-range-canvas, .vx-drum-canvas");
    if (canvas && mountedAt === null) { mountedAt = performance.now(); drawnAt = null; firstShown = null; }
    if (!canvas && mountedAt !== null) { mountedAt = null; drawnAt = null; }
    if (drawnAt !== null && firstShown === null) { firstShown = stamp; m.opens.push(drawnAt - mountedAt); }
    const playing = m.on && !!document.querySelector(".vx-engine-game") && !document.querySelector(".vx-engine-game--countdown") && !document.querySelector(".vx-pause");
    if (playing && last !== null) m.gaps.push(stamp - last);
    last = playing ? stamp : null;
    if (playing) { pending = stamp; channel.port2.postMessage(0); } else { frameScript = 0; spanStart = null; frameLongest = 0; frameVertices = 0; frameInputs = 0; frameMutations = 0; frameDraw = 0; frameCalls = drawCalls; }
    native(tick);
  };
  native(tick);
  window.__meter = {
    start: () => { for (const k of ["gaps", "work", "script", "summed", "draw", "calls", "kinds", "longest", "vertices"]) m[k] = []; m.on = true; },
    stop: () => { m.on = false; const { gaps, work, script, summed, draw, calls, kinds, longest, vertices } = m; return { gaps, work, script, summed, draw, calls, kinds, longest, vertices }; },
    opens: () => m.opens,
    drawCalls: () => drawCalls,
    gl: () => ({ made: gl.length, live: gl.filter((c) => !c.isContextLost()).length }),
  };
  return true;
})()`;

const p95 = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] : NaN;
};

/** Script time by frame kind, and the costliest frames with what happened in them. */
function frameBreakdown(frames) {
  const f = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : "-");
  const byKind = {};
  frames.script.forEach((s, i) => (byKind[frames.kinds[i]] ??= []).push(s));
  const kinds = Object.entries(byKind)
    .map(([kind, list]) => `${kind} ${list.length} (p50 ${f(median(list), 0)} p95 ${f(p95(list), 0)} ms)`)
    .join(", ");
  // The clock counts whole milliseconds: the mean over the plain frames (the costliest 5 %
  // left out) tells changes of a fraction of a millisecond apart.
  const plain = frames.script.map((s, i) => ({ s, d: frames.draw[i] })).filter((_, i) => frames.kinds[i] === "plain").sort((a, b) => a.s - b.s);
  const kept = plain.slice(0, Math.max(1, Math.floor(plain.length * 0.95)));
  const mean = (list) => list.reduce((sum, v) => sum + v, 0) / Math.max(1, list.length);
  const plainMeans = `plain frames' mean without the costliest 5 %: script ${f(mean(kept.map((x) => x.s)), 2)} ms, in draw calls ${f(mean(kept.map((x) => x.d)), 2)} ms`;
  const costliest = frames.script
    .map((s, i) => ({ s, i }))
    .sort((a, b) => b.s - a.s)
    .slice(0, 20)
    .map(({ s, i }) => `${f(s, 0)}/${f(frames.draw[i], 0)}/${f(frames.longest[i], 0)} ${frames.kinds[i]} ${frames.calls[i]}c ${Math.round(frames.vertices[i] / 1000)}kv`)
    .join("; ");
  return `  frames by kind: ${kinds}; vertices per frame p50 ${f(median(frames.vertices) / 1000, 1)}k\n  ${plainMeans}\n  costliest (script/in draw/longest callback ms, kind, calls, vertices): ${costliest}`;
}

/** Resident memory (MB) of the application's web processes. */
function webProcessMb(appPid) {
  let total = 0;
  const walk = (pid) => {
    let kids = [];
    try {
      kids = execFileSync("pgrep", ["-P", String(pid)]).toString().trim().split("\n").filter(Boolean);
    } catch {}
    for (const kid of kids) {
      try {
        const name = execFileSync("ps", ["-o", "comm=", "-p", kid]).toString().trim();
        if (/WebProces/.test(name)) total += Number(execFileSync("ps", ["-o", "rss=", "-p", kid]).toString().trim());
      } catch {}
      walk(kid);
    }
  };
  walk(appPid);
  return total / 1024;
}

async function settledMemory(app) {
  for (let i = 0; i < 3; i += 1) {
    await app.page.send("Heap.gc").catch(() => undefined);
    await sleep(1000);
  }
  return webProcessMb(app.child.pid);
}

/** What the page holds in WebGL and its script heap. */
async function held(page) {
  return { gl: await page.eval(`window.__glMemory.report()`), heapMb: await jsHeapMb(page) };
}

/** The change in what the page holds, against the 10 MB allowed. */
function heldChange(before, after) {
  const f = (v) => (Number.isFinite(v) ? v.toFixed(1) : "-");
  const gl = (r) => `${r.contexts} contexts, ${r.textures} textures ${f(r.texturesMb)} MB, ${r.buffers} buffers ${f(r.buffersMb)} MB, ${r.renderbuffers} renderbuffers ${f(r.renderbuffersMb)} MB, drawing buffers ${f(r.drawingBufferMb)} MB`;
  const change = after.gl.totalMb + after.heapMb - (before.gl.totalMb + before.heapMb);
  return (
    `WebGL ${f(before.gl.totalMb)} → ${f(after.gl.totalMb)} MB (before: ${gl(before.gl)}; after: ${gl(after.gl)}), ` +
    `script heap ${f(before.heapMb)} → ${f(after.heapMb)} MB; together ${change >= 0 ? "+" : ""}${f(change)} MB (allowed 10)`
  );
}

/** From a running game back to its settings without saving. */
async function leave(page, display) {
  await page.eval(`(document.querySelector(".vx-engine-game__pause")?.click(), true)`);
  await page.waitFor(`!!document.querySelector(".vx-pause")`, 20000);
  await pressWithKeyboard(page, display, "放弃本局并返回");
  await page.waitFor(`!document.querySelector(".vx-engine-game")`, 20000);
}

// The countdown as the page shows it: every change of its number or of its hold (a 3-D stage
// that is not warm yet holds it at its first number), and when it goes, on the page clock; and
// every change of the pixels that the 3-D stage draws per CSS pixel (fewer at its light settings).
const COUNTDOWN_WATCH = `(() => {
  if (window.__countdown) return true;
  const log = [];
  const ratios = [];
  let last = null;
  let lastRatio = null;
  const look = () => {
    const el = document.querySelector(".vx-countdown");
    const key = el ? (el.querySelector(".vx-countdown__number")?.textContent ?? "") + (el.dataset.held === "true" ? " held" : "") : "none";
    if (key !== last) { last = key; log.push({ key, t: performance.now() }); }
    const canvas = document.querySelector(".vx-range-canvas, .vx-drum-canvas");
    const ratio = canvas && canvas.clientWidth > 0 ? Math.round((canvas.width / canvas.clientWidth) * 20) / 20 : null;
    if (ratio !== null && ratio !== lastRatio) ratios.push({ ratio, t: performance.now() });
    lastRatio = ratio;
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  window.__countdown = { log: () => log, ratios: () => ratios, clear: () => { log.length = 0; ratios.length = 0; last = null; lastRatio = null; } };
  return true;
})()`;

/** The first start's countdown from the start press: when each number showed and when it went, and the stage's pixel ratios. */
function countdownTimes(log, ratios, pressedAt) {
  const at = (key) => log.find((e) => e.key === key)?.t;
  const rel = (t) => (t === undefined ? "-" : `${Math.round(t - pressedAt)}`);
  const counting = log.find((e) => e.key === "3")?.t;
  const shown = log.find((e) => e.key.startsWith("3"))?.t;
  const over = log.find((e, i) => e.key === "none" && i > 0)?.t;
  const length = counting !== undefined && over !== undefined ? `${Math.round(over - counting)} ms` : "-";
  const drawn = ratios.map((r) => `${r.ratio} +${rel(r.t)}`).join(", ");
  return `"3" +${rel(shown)}, counting +${rel(counting)}, "2" +${rel(at("2"))}, "1" +${rel(at("1"))}, over +${rel(over)} ms (count-in ${length}, from "3" shown ${shown !== undefined && over !== undefined ? Math.round(over - shown) + " ms" : "-"}); pixels per CSS pixel ${drawn || "-"}`;
}

const x = await startXvfb();
const pulse = await startPulse();
console.log(`load: ${execFileSync("uptime").toString().trim()}`);
try {
  for (const task of tasks) {
    const app = await launch({ exe, home: makeHome(`bench-${task}`), display: x.display, env: { PULSE_SERVER: pulse.server, ...keptCacheEnv() } });
    try {
      const { page } = app;
      await signUpToHome(page);
      await resizeWindow(x.display, 1440, 900);
      await page.eval(PROBE);
      await page.eval(METER);
      await page.eval(GL_MEMORY);
      await page.eval(COUNTDOWN_WATCH);
      await chooseGame(page, task, { bpm: BPM, seconds: 30, level: 1 });
      const pressedAt = await page.eval(`(window.__countdown.clear(), performance.now())`);
      await startGame(page, x.display, task, 120000);
      await page.eval(`window.__meter.start()`);
      const presser = new BeatPresser(page, x.display, task, 60000 / BPM);
      for (let i = 0; i < 24; i += 1) {
        await presser.resumeIfPaused();
        if (await page.eval(RESULT_SHOWN)) break;
        await presser.press({ input: i % 2 ? "control" : "area", offset: 0, hold: 60 }).catch(() => undefined);
      }
      const pauses = await playToResult(page, x.display, 90000);
      const [startLog, startRatios] = await page.eval(`[window.__countdown.log(), window.__countdown.ratios()]`);
      const firstInputs = (await page.eval(`window.__probe.inputs()`)).slice(0, 4);
      const frames = await page.eval(`window.__meter.stop()`);
      await click(page, "返回", { partial: true }).catch(() => undefined);
      await sleep(1000);
      // The open/close cycles, from the game's settings.
      if (!(await page.eval(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始训练")`))) {
        await chooseGame(page, task, {});
      }
      const before = await settledMemory(app);
      const heldBefore = await held(page);
      const contextsBefore = await page.eval(`window.__probe.contexts()`);
      const glBefore = await page.eval(`window.__meter.gl()`);
      // What the page builds once and keeps for later openings is in the figure after the
      // first cycle; what each opening leaves behind shows in the growth after it.
      let afterFirst = before;
      const trace = [];
      for (let cycle = 0; cycle < CYCLES; cycle += 1) {
        const opens = (await page.eval(`window.__meter.opens()`)).length;
        await startGame(page, x.display, task, 90000);
        if (task !== "rhythmFruit") await page.waitFor(`window.__meter.opens().length > ${opens}`, 60000);
        else await sleep(1000);
        await leave(page, x.display);
        if (cycle === 0 || TRACE) {
          const mb = await settledMemory(app);
          if (cycle === 0) afterFirst = mb;
          trace.push(mb.toFixed(0));
        }
      }
      const after = await settledMemory(app);
      const heldAfter = await held(page);
      const contexts = await page.eval(`window.__probe.contexts()`);
      const gl = await page.eval(`window.__meter.gl()`);
      const opens = await page.eval(`window.__meter.opens()`);
      const f = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : "-");
      console.log(
        `${task}: ${frames.gaps.length} frames, gap p50 ${f(median(frames.gaps))} p95 ${f(p95(frames.gaps))} ms, ` +
          `work p95 ${f(p95(frames.work))} ms, script p50 ${f(median(frames.script), 2)} p95 ${f(p95(frames.script), 2)} ms (summed per callback p95 ${f(p95(frames.summed), 2)} ms) ` +
          `(in draw calls p50 ${f(median(frames.draw), 2)} p95 ${f(p95(frames.draw), 2)} ms, ${f(median(frames.calls), 0)} calls), ` +
          `pauses ${pauses}; first open ${opens.length ? f(opens[0], 0) + " ms" : "-"}, later opens median ${opens.length > 1 ? f(median(opens.slice(1)), 0) + " ms" : "-"}; ` +
          `after ${CYCLES} cycles: audio contexts open ${contexts.open} of ${contexts.made} (${contextsBefore.open} before), ` +
          `WebGL live ${gl.live} of ${gl.made} (${glBefore.live} before), web process ${f(after - before)} MB from ${f(before, 0)} MB ` +
          `(${f(after - afterFirst)} MB after the first cycle)${TRACE ? `; per cycle ${trace.join(" ")} MB` : ""}`,
      );
      // the longest frame of the first 4 s of play (the stage's programs compiled then would show here)
      let spent = 0;
      const opening = frames.gaps.filter((g) => (spent += g) <= 4000);
      console.log(
        `  first start: ${countdownTimes(startLog, startRatios, pressedAt)}; longest frame of the first 4 s of play ` +
          `${f(Math.max(...opening), 0)} ms; first presses handled ${firstInputs.map((i) => Math.round(i.now - i.ts)).join(", ")} ms after they happened`,
      );
      console.log(`  held by the page after ${CYCLES} cycles: ${heldChange(heldBefore, heldAfter)}`);
      console.log(frameBreakdown(frames));
      console.log(`  load: ${execFileSync("uptime").toString().trim()}`);
    } catch (error) {
      console.log(`${task}: failed: ${error.message.slice(0, 2000)}`);
      process.exitCode = 1;
    } finally {
      await app.stop();
    }
  }
} finally {
  pulse.stop();
  x.stop();
}

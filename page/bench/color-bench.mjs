// Colour game benchmark in the real application under Xvfb (window 1440 x 900):
//   QUILLAN_BUILD_DIR=<build> node bench/color-bench.mjs [bpm] [seconds]     (from page/)
// Goes through the gates to the colour game with the "挑战" preset (level 10, select, left and
// right sides) at 240 BPM for 60 s, taps each cue's cell as its ring passes the beat, and
// measures per frame in the page:
// - script: the animation-frame callbacks and the rendering they cause (each callback is
//   timed up to the end of the microtasks it queued, where the screen's render runs);
// - frame: from the frame's time stamp to a message posted from the frame, which runs after
//   the web view's style, layout and paint of that frame (script and drawing together).
// Target: p95 under 8 ms, and no stall pause ("画面短暂卡顿") during the round.
// Also reported, against what the screen lets a frame change (games/color/useCueFrames.ts, and
// color-frames.mjs): the frames of a new cue and how many of them also drew a new count
// (target 0) or a mark (only a cell's older mark shown again as the ball leaves it, or a tap's
// that came just before: far fewer than the quarter of the cues the player leaves untapped,
// whose marks are drawn two frames after their next cue starts), the share of frames that moved
// the progress strip, and the frames that made a picture (target 0); with the web view's
// records, the frames that laid out the page from its root, of all and of those of a new cue
// (the web view lays out a single box by itself at a time: a frame that changes boxes in two
// places, such as two cells, is laid out from the root, however each box is contained).
// Also reported: the layers the web view composites during the round, and the processor time
// per second of the application's threads from the first screenshot to the result (which a
// busy machine stretches less than the frame times).
// QUILLAN_BENCH_CACHE=<dir> keeps the application's cache directory (and the drawing programs
// that the graphics driver compiled into it) from run to run (keptCacheEnv in tests/e2e/harness.mjs).
// COLOR_BENCH_CSS=<rules> adds a style sheet to the page before the round (to try a style
// change without a build).
// With COLOR_BENCH_DETAIL=1 it also breaks the frames down by what changed on the screen in
// them (a new cue, a feedback mark, a judged cue, or only the clock), lists the costliest
// frames and the gaps over 50 ms with what changed around them and the web process's garbage
// collections that overlap them (the inspector's heap events), and what else changes in the
// frames of a new cue.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { buildDir, keptCacheEnv, launch, makeHome, screenshot, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { startPulse } from "../../tests/e2e/pulse.mjs";
import { openColorGame, playToResult, startRound } from "./color-app.mjs";
import { CUE_FRAME_WATCH, cueFrameFigures, rootLayoutFigures } from "./color-frames.mjs";
import { COLOR_PLAYER, frameProbe, frameStats } from "./frame-probe.mjs";
import { compositedLayers, cpuPerSecond, processTree, threadTicks } from "./process-cpu.mjs";

const bpm = Number(process.argv[2] ?? 240);
const seconds = Number(process.argv[3] ?? 60);

const x = await startXvfb();
const pulse = await startPulse();
const app = await launch({
  exe: path.join(buildDir, "quillan"),
  home: makeHome("color-bench"),
  display: x.display,
  env: { PULSE_SERVER: pulse.server, ...keptCacheEnv() },
});
try {
  const { page } = app;
  const env = { ...process.env, DISPLAY: x.display };
  const window = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowmove", window, "0", "0", "windowsize", "--sync", window, "1440", "900"], { env });
  await openColorGame(page, { preset: "挑战", bpm, seconds });
  await page.eval(COLOR_PLAYER);
  await page.eval(CUE_FRAME_WATCH);
  if (process.env.COLOR_BENCH_CSS) await page.eval(`(() => { const s = document.createElement("style"); s.textContent = ${JSON.stringify(process.env.COLOR_BENCH_CSS)}; document.head.append(s); return true; })()`);
  // Only frames of the running round count (not the ready box, pauses or the result).
  const detail = process.env.COLOR_BENCH_DETAIL === "1";
  const collections = [];
  if (detail) {
    page.on("Heap.garbageCollected", ({ collection }) => collections.push({ ...collection, arrivedAt: Date.now() }));
    await page.send("Heap.enable");
  }
  // The web view's own records of the frames' style, layout and paint (COLOR_BENCH_TIMELINE=1).
  const records = [];
  if (process.env.COLOR_BENCH_TIMELINE === "1") {
    page.on("Timeline.eventRecorded", ({ record }) => records.push(record));
    await page.send("Timeline.setInstruments", { instruments: ["Timeline"] });
  }
  await page.eval(frameProbe(`document.querySelector(".vx-color")?.dataset.phase === "running"`, { watch: detail ? ".vx-color" : null }));
  await startRound(page, x.display);
  if (records.length === 0 && process.env.COLOR_BENCH_TIMELINE === "1") await page.send("Timeline.start", { maxCallStackDepth: 0 });
  await sleep(8000);
  console.log(`screenshot: ${screenshot(x.display, "color-bench")}`);
  const layers = await compositedLayers(page);
  const pids = processTree(app.child.pid);
  const cpuFrom = { ticks: threadTicks(pids), at: Date.now() };
  // A stall pause is continued (and counted) so that the whole round is measured.
  const limitSeconds = Number(process.env.COLOR_BENCH_LIMIT_S ?? seconds + 600);
  const played = await playToResult(page, x.display, limitSeconds * 1000, { giveUp: true });
  const continued = Math.abs(played);
  const cpu = cpuPerSecond(cpuFrom.ticks, threadTicks(pids), (Date.now() - cpuFrom.at) / 1000);
  const taps = await page.eval(`window.__colorPlayer.stop()`);
  const result = await page.eval(`window.__frameProbe.stop()`);
  const cueFrames = await page.eval(`window.__cueFrames.stop()`);
  const sessions = await page.eval(`(() => {
    const keys = Object.keys(localStorage).filter((k) => k.startsWith("orvik-data-v1:") && !k.endsWith(":partial"));
    return keys.flatMap((k) => JSON.parse(localStorage.getItem(k)).sessions || []);
  })()`);
  const record = sessions[0] ?? {};
  const beatsDone = await page.eval(`document.body.innerText.match(/已完成 (\\d+)\\//)?.[1] ?? null`);
  const report = {
    finished: played >= 0,
    beatsDone: played >= 0 ? null : Number(beatsDone),
    bpm,
    seconds,
    trials: (record.trials ?? []).length,
    durationSeconds: record.durationSeconds,
    taps,
    stallPauses: continued,
    scriptMs: frameStats(result.script),
    frameMs: frameStats(result.frames),
    frameGapMs: frameStats(result.gaps),
    gapsOver50Ms: result.gaps.filter((g) => g > 50).length,
    cueFrames: cueFrameFigures(cueFrames),
    // With the web view's records (COLOR_BENCH_TIMELINE=1): the frames that laid out the page from its root.
    rootLayouts: records.length > 0 ? rootLayoutFigures(records, ...(await page.eval("[innerWidth, innerHeight]"))) : undefined,
    compositedLayers: layers,
    cpuMsPerSecond: cpu,
  };
  console.log(JSON.stringify(report, null, 2));
  if (detail) console.log(frameDetail(result, collections, await page.eval("performance.timeOrigin")));
  if (records.length > 0) {
    fs.writeFileSync(path.join(buildDir, "e2e", "color-bench-timeline.json"), JSON.stringify({ records, frames: result }));
    console.log(timelineDetail(records));
  }
} finally {
  await app.stop();
  pulse.stop();
  x.stop();
}

/** Frames by kind, the costliest frames and the long gaps, with what changed and the collections near them. */
function frameDetail(result, collections, timeOrigin) {
  const { frames, script, stamps, changes } = result;
  const kindOf = (c) => {
    if (/ball\.class|fur-monster\.src/.test(c)) return "cue";
    if (/mark|line\.(text|class|children)/.test(c)) return "feedback";
    if (/goal|streak/.test(c)) return "judged";
    if (/counter|beat-counter/.test(c)) return "counter";
    return "clock";
  };
  // Collections in page time: an event leaves the page as its collection ends.
  const gcs = collections.map((c) => {
    const end = c.arrivedAt - timeOrigin;
    return { type: c.type, start: end - (c.endTime - c.startTime) * 1000, end, ms: Math.round((c.endTime - c.startTime) * 1000) };
  });
  const near = (from, to) => gcs.filter((g) => g.end >= from && g.start <= to).map((g) => `${g.type} GC ${g.ms} ms`);
  const byKind = {};
  frames.forEach((f, i) => (byKind[kindOf(changes[i])] ??= { frame: [], script: [] }).frame.push(f) && byKind[kindOf(changes[i])].script.push(script[i]));
  const lines = ["frames by kind (frame ms, script ms):"];
  for (const [kind, v] of Object.entries(byKind)) lines.push(`  ${kind.padEnd(9)} ${JSON.stringify(frameStats(v.frame))} script ${JSON.stringify(frameStats(v.script))}`);
  // What else changes in the frames of a new cue, and how often.
  const together = {};
  changes.forEach((c) => {
    if (kindOf(c) === "cue") for (const name of new Set(c.split(" ").filter(Boolean))) together[name] = (together[name] ?? 0) + 1;
  });
  lines.push(`changes in cue frames (of ${byKind.cue?.frame.length ?? 0}): ${Object.entries(together).sort((a, b) => b[1] - a[1]).map(([n, k]) => `${n} ${k}`).join(", ")}`);
  const order = frames.map((f, i) => i).sort((a, b) => frames[b] - frames[a]);
  lines.push("costliest 20 frames:");
  for (const i of order.slice(0, 20)) lines.push(`  ${frames[i].toFixed(1)} ms (script ${script[i].toFixed(1)}) at ${Math.round(stamps[i])} [${kindOf(changes[i])}] ${changes[i]} ${near(stamps[i], stamps[i] + frames[i]).join(", ")}`);
  lines.push("gaps over 50 ms (previous frame's changes → this frame's):");
  let long = 0;
  for (let i = 1; i < stamps.length; i++) {
    const gap = stamps[i] - stamps[i - 1];
    if (gap <= 50) continue;
    long += 1;
    if (long > 40) continue;
    lines.push(`  ${gap.toFixed(0)} ms at ${Math.round(stamps[i - 1])} after a ${frames[i - 1].toFixed(1)} ms frame [${kindOf(changes[i - 1])}] ${changes[i - 1]} → [${kindOf(changes[i])}] ${near(stamps[i - 1], stamps[i]).join(", ")}`);
  }
  const total = gcs.reduce((sum, g) => sum + g.ms, 0);
  lines.push(`garbage collections: ${gcs.length} (${gcs.filter((g) => g.type === "full").length} full), ${total} ms in all, longest ${Math.max(0, ...gcs.map((g) => g.ms))} ms`);
  return lines.join("\n");
}

function walk2(r, out) {
  out.push(r);
  for (const c of r.children ?? []) walk2(c, out);
}

function pixelsOf(p) {
  const q = p.data?.clip ?? [];
  if (q.length < 8) return 0;
  const xs = [q[0], q[2], q[4], q[6]];
  const ys = [q[1], q[3], q[5], q[7]];
  return (Math.max(...xs) - Math.min(...xs)) * (Math.max(...ys) - Math.min(...ys));
}

/** The web view's paint, layout and style work by kind, and its costliest paints with their areas. */
function timelineDetail(records) {
  const all = [];
  const walk = (r) => {
    all.push(r);
    for (const c of r.children ?? []) walk(c);
  };
  records.forEach(walk);
  const byType = {};
  for (const r of all) {
    const ms = ((r.endTime ?? r.startTime) - r.startTime) * 1000;
    const t = (byType[r.type] ??= { count: 0, ms: 0, max: 0 });
    t.count += 1;
    t.ms += ms;
    t.max = Math.max(t.max, ms);
  }
  const lines = ["web view records by type (count, total ms, longest ms):"];
  for (const [type, t] of Object.entries(byType).sort((a, b) => b[1].ms - a[1].ms)) lines.push(`  ${type.padEnd(22)} ${t.count} ${Math.round(t.ms)} ${t.max.toFixed(1)}`);
  const paints = all.filter((r) => r.type === "Paint").sort((a, b) => b.endTime - b.startTime - (a.endTime - a.startTime));
  const area = (p) => {
    const q = p.data?.clip ?? [];
    if (q.length < 8) return "?";
    const xs = [q[0], q[2], q[4], q[6]];
    const ys = [q[1], q[3], q[5], q[7]];
    return `${Math.round(Math.max(...xs) - Math.min(...xs))}x${Math.round(Math.max(...ys) - Math.min(...ys))}@${Math.round(Math.min(...xs))},${Math.round(Math.min(...ys))}`;
  };
  const sizes = {};
  for (const p of paints) (sizes[area(p)] ??= []).push((p.endTime - p.startTime) * 1000);
  lines.push("paints by area (count, total ms, p50 ms):");
  for (const [a, v] of Object.entries(sizes).sort((x, y) => y[1].reduce((s, n) => s + n, 0) - x[1].reduce((s, n) => s + n, 0)).slice(0, 20)) {
    v.sort((x, y) => x - y);
    lines.push(`  ${a.padEnd(22)} ${v.length} ${Math.round(v.reduce((s, n) => s + n, 0))} ${v[Math.floor(v.length / 2)].toFixed(1)}`);
  }
  // Painted pixels per frame that painted anything: what a new cue or a feedback mark costs.
  const perFrame = [];
  for (const r of records) {
    const inside = [];
    walk2(r, inside);
    const pixels = inside.filter((p) => p.type === "Paint").reduce((sum, p) => sum + pixelsOf(p), 0);
    if (pixels > 0) perFrame.push({ pixels, layout: inside.some((p) => p.type === "Layout") });
  }
  const kpx = (list) => Math.round(list.reduce((sum, f) => sum + f.pixels, 0) / Math.max(1, list.length) / 1000);
  const withLayout = perFrame.filter((f) => f.layout);
  lines.push(`painting frames: ${perFrame.length}, ${kpx(perFrame)} kpx each on average; with a layout: ${withLayout.length}, ${kpx(withLayout)} kpx each; painted in all: ${Math.round(perFrame.reduce((s, f) => s + f.pixels, 0) / 1e6)} Mpx`);
  return lines.join("\n");
}

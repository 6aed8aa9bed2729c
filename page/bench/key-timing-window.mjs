// Where a key tap's time goes in the real window (Xvfb, WebKit web view, private PulseAudio):
//   1. key delivery: from starting `xdotool key` to the event's own time stamp and to the
//      page's key handler;
//   2. the audio clock: how `currentTime` advances against the page clock, what the context
//      reports as latencies and output timestamps;
//   3. the sound server: when a click scheduled on the audio clock actually reaches the
//      sink (recorded from its monitor), against when the page clock says it is heard;
//   4. a beat-hit run tapped on the clicks through one long-running xdotool, with each tap's
//      recorded error set against the click as it reached the sink, split into those links.
// Needs a build (scripts/build.sh).   node bench/key-timing-window.mjs   (from page/)
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, pageHelpers, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { recordSink, startPulse } from "../../tests/e2e/pulse.mjs";

const exe = path.join(buildDir, "quillan");
const A = "bench-staff";

function seed(home) {
  const dataDir = appDataDir(home);
  fs.mkdirSync(dataDir, { recursive: true });
  const data = {
    participants: [
      { id: "p0", accountId: A, name: "小明", gender: "female", notes: "", archived: false, createdAt: "2024-01-01T00:00:00.000Z", updatedAt: "2024-01-01T00:00:00.000Z" },
    ],
    quickExperiences: [],
    sessions: [],
    fullAssessments: [],
    fullAssessmentDrafts: [],
    neckProfiles: [],
    neckSessions: [],
  };
  fs.writeFileSync(path.join(dataDir, "lumora-data.json"), JSON.stringify({ [`primary:${A}`]: data, [`lastSavedAt:${A}`]: new Date().toISOString() }));
  fs.writeFileSync(
    path.join(dataDir, "lumora-auth.json"),
    JSON.stringify({ auth: { accounts: [{ id: A, name: "王老师", role: "staff", phone: "13800138000", createdAt: "2024-01-01T00:00:00.000Z" }], currentAccountId: A } }),
  );
}

const HELPERS = pageHelpers();

const stats = (values) => {
  const v = [...values].sort((a, b) => a - b);
  if (!v.length) return "—";
  const mean = v.reduce((s, x) => s + x, 0) / v.length;
  return `median ${v[Math.floor(v.length / 2)].toFixed(1)}, mean ${mean.toFixed(1)}, min ${v[0].toFixed(1)}, max ${v[v.length - 1].toFixed(1)} (n ${v.length})`;
};

const x = await startXvfb();
const pulse = await startPulse();
const home = makeHome("key-timing");
seed(home);
const xenv = { ...process.env, DISPLAY: x.display };
const penv = { ...process.env, PULSE_SERVER: pulse.server };
const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
const page = app.page;
try {
  await page.waitFor(`document.title === "Quillan"`, 60_000);
  await page.eval(`(localStorage.setItem("vx-rhythm-agreement", "1"), localStorage.setItem("tempodeck-selected-participant-v1", "p0"), true)`);
  await page.eval(`(location.reload(), true)`).catch(() => {});
  await sleep(1000);
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 60_000);
  const win = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env: xenv }).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", win], { env: xenv });

  // Every audio context the page makes, and every key-down with its clocks.
  await page.eval(`(() => {
    window.__ctxs = [];
    const Base = window.AudioContext;
    window.AudioContext = class extends Base { constructor(o) { super(o); window.__ctxs.push(this); } };
    window.__keys = [];
    const sample = () => {
      const c = window.__ctxs[window.__ctxs.length - 1];
      if (c) window.__frameOffset = c.currentTime * 1000 - performance.now();
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
    window.addEventListener("keydown", (e) => {
      const c = window.__ctxs[window.__ctxs.length - 1];
      let out = null;
      try { const s = c?.getOutputTimestamp?.(); out = s ? { contextTime: s.contextTime, performanceTime: s.performanceTime } : null; } catch {}
      window.__keys.push({ stamp: e.timeStamp, press: window.__WEXEL_INTERNALS__?.pressTime?.(e) ?? null, now: performance.now(), wall: Date.now(), origin: performance.timeOrigin, currentTime: c?.currentTime ?? null, out, frameOffset: window.__frameOffset, keyOffset: c ? c.currentTime * 1000 - performance.now() : null });
    }, true);
    return true;
  })()`);

  // 1. Key delivery.
  const delivery = [];
  for (let i = 0; i < 15; i += 1) {
    await page.eval(`(window.__keys = [], true)`);
    const t0 = Date.now();
    execFileSync("xdotool", ["key", "--window", win, "z"], { env: xenv });
    const t1 = Date.now();
    await sleep(150);
    const [k] = await page.eval(`window.__keys`);
    if (!k) continue;
    delivery.push({ spawn: t1 - t0, pressAfterStart: k.press === null ? NaN : k.origin + k.press - t0, stampAfterStart: k.origin + k.stamp - t0, handlerAfterStart: k.wall - t0, handlerAfterStamp: k.now - k.stamp });
  }
  console.log("1. key delivery (ms), from starting xdotool:");
  console.log(`   xdotool run time           ${stats(delivery.map((d) => d.spawn))}`);
  console.log(`   window's press time        ${stats(delivery.map((d) => d.pressAfterStart).filter(Number.isFinite))}`);
  console.log(`   event time stamp           ${stats(delivery.map((d) => d.stampAfterStart))}`);
  console.log(`   key handler runs           ${stats(delivery.map((d) => d.handlerAfterStart))}`);
  console.log(`   handler after time stamp   ${stats(delivery.map((d) => d.handlerAfterStamp))}`);

  // 2. The audio clock against the page clock, on a context like the engine's.
  const clock = await page.eval(`(async () => {
    const c = new AudioContext({ latencyHint: "interactive" });
    await c.resume();
    const o = c.createOscillator(); const g = c.createGain(); g.gain.value = 0.0001; o.connect(g).connect(c.destination); o.start();
    await new Promise((r) => setTimeout(r, 500));
    const samples = [];
    const end = performance.now() + 3000;
    await new Promise((done) => {
      const step = () => {
        let out = null;
        try { const s = c.getOutputTimestamp(); out = [s.contextTime, s.performanceTime]; } catch {}
        samples.push([performance.now(), c.currentTime, out]);
        if (performance.now() < end) requestAnimationFrame(step); else done();
      };
      requestAnimationFrame(step);
    });
    const info = { baseLatency: c.baseLatency, outputLatency: c.outputLatency, sampleRate: c.sampleRate, state: c.state };
    await c.close();
    return { info, samples };
  })()`);
  const s = clock.samples;
  const n = s.length;
  const slope = (s[n - 1][1] - s[0][1]) / ((s[n - 1][0] - s[0][0]) / 1000);
  // Lag of currentTime behind a line through its earliest readings (the context's own pace).
  const offsets = s.map(([p, t]) => t * 1000 - p);
  const lead = Math.max(...offsets);
  const lags = offsets.map((o) => lead - o);
  let steps = 0;
  for (let i = 1; i < n; i += 1) if (s[i][1] !== s[i - 1][1]) steps += 1;
  console.log("2. audio clock:", JSON.stringify(clock.info));
  console.log(`   ${n} frames in 3 s; currentTime rate ${slope.toFixed(4)} s/s; it changed on ${steps} frames`);
  console.log(`   currentTime behind its own best pace (ms): ${stats(lags)}`);
  const outs = s.filter((r) => r[2]).map(([p, t, [ct, pt]]) => ({ ahead: pt - p, ctxBehind: (t - ct) * 1000 }));
  if (outs.length) {
    console.log(`   output timestamp: performanceTime − now (ms) ${stats(outs.map((o) => o.ahead))}`);
    console.log(`   output timestamp: currentTime − contextTime (ms) ${stats(outs.map((o) => o.ctxBehind))}`);
  }

  // 3. The sound server: clicks scheduled on the audio clock, recorded from the sink's monitor.
  const rec = recordSink(pulse.server);
  await sleep(800);
  const sinkInputs = [];
  const playing = page.eval(`(async () => {
    const c = new AudioContext({ latencyHint: "interactive" });
    await c.resume();
    await new Promise((r) => setTimeout(r, 600));
    const base = (Number.isFinite(c.baseLatency) ? c.baseLatency : 0) + (Number.isFinite(c.outputLatency) ? c.outputLatency : 0);
    const out = [];
    for (let i = 0; i < 6; i += 1) {
      const now = performance.now();
      const at = c.currentTime + 0.3;
      const heardWall = performance.timeOrigin + now + (at - (c.currentTime - base)) * 1000;
      const o = c.createOscillator(); const g = c.createGain();
      o.frequency.value = 1000; g.gain.value = 0.8; o.connect(g).connect(c.destination);
      o.start(at); o.stop(at + 0.03);
      out.push(heardWall);
      await new Promise((r) => setTimeout(r, 1000));
    }
    await new Promise((r) => setTimeout(r, 500));
    await c.close();
    return out;
  })()`);
  await sleep(3000);
  try {
    const listing = execFileSync("pactl", ["list", "sink-inputs"], { env: penv }).toString();
    for (const block of listing.split(/^Sink Input #/m).slice(1)) {
      const buffer = block.match(/Buffer Latency: (\d+) usec/);
      const sink = block.match(/Sink Latency: (\d+) usec/);
      const name = block.match(/application.name = "([^"]*)"/);
      sinkInputs.push({ app: name?.[1], bufferMs: buffer ? Number(buffer[1]) / 1000 : null, sinkMs: sink ? Number(sink[1]) / 1000 : null });
    }
  } catch {}
  const scheduled = await playing;
  await sleep(300);
  rec.stop();
  await sleep(200);
  const onsets = rec.onsets();
  const late = scheduled.map((w) => {
    const onset = onsets.find((o) => Math.abs(o - w) < 500);
    return onset === undefined ? NaN : onset - w;
  }).filter(Number.isFinite);
  console.log(`3. sound server: clicks reach the sink after the page clock says they are heard (ms): ${stats(late)}`);
  console.log(`   pactl sink inputs [buffer, sink] latency (ms): ${JSON.stringify(sinkInputs)}`);

  // 4. A beat-hit run (54 BPM, unlimited) tapped with Space on the clicks: each press is aimed
  //    at the wall time at which the page's audio clock says the next scheduled click is heard,
  //    and written to one long-running xdotool.
  await page.eval(HELPERS);
  await page.eval(`(() => {
    window.__clicks = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (when, ...rest) {
      if (typeof when === "number") window.__clicks.push({ context: this.context, beat: when + 0.004 });
      return start.call(this, when, ...rest);
    };
    return true;
  })()`);
  await page.eval(`__t.press("节拍命中")`);
  await page.waitFor(`__t.has("开始训练") || __t.has("开始第")`);
  await page.eval(`__t.press("自由练习")`);
  await page.waitFor(`__t.has("不限时")`);
  await page.eval(`__t.press("不限时") && __t.press("开始训练")`);
  await page.waitFor(`!!document.querySelector('[aria-label="节拍击掌区域"]')`, 15_000);
  execFileSync("xdotool", ["windowfocus", "--sync", win], { env: xenv });
  const xdo = spawn("xdotool", ["-"], { env: xenv, stdio: ["pipe", "ignore", "ignore"] });
  const BEAT_MS = 60_000 / 54;
  const aims = [];
  await page.eval(`(window.__keys = [], true)`);
  const sink = recordSink(pulse.server);
  const until = Date.now() + 16_000;
  while (Date.now() < until) {
    let target = await page.eval(`(() => {
      const clicks = window.__clicks;
      const context = clicks[clicks.length - 1]?.context;
      if (!context || context.state !== "running") return null;
      const now = performance.now();
      window.__evalOffsets = window.__evalOffsets ?? [];
      window.__evalOffsets.push(context.currentTime * 1000 - now - window.__frameOffset);
      const heard = context.currentTime - (context.baseLatency || 0) - (context.outputLatency || 0);
      const next = clicks.filter((c) => c.context === context && c.beat > heard + 0.2).map((c) => c.beat).sort((a, b) => a - b)[0];
      return next === undefined ? null : { wall: performance.timeOrigin + now + (next - heard) * 1000, beat: next };
    })()`);
    const aimBeat = target?.beat;
    if (target !== null) target = target.wall;
    if (target === null || target - Date.now() < 100) { await sleep(100); continue; }
    await sleep(target - Date.now());
    const sent = Date.now();
    xdo.stdin.write("key space\n");
    aims.push({ target, sent, beat: aimBeat });
    await sleep(BEAT_MS / 2);
  }
  await sleep(300);
  const keys = await page.eval(`window.__keys`);
  sink.stop();
  await sleep(200);
  const clicksHeard = sink.onsets();
  await page.eval(`__t.press("完成训练")`);
  await page.waitFor(`__t.has("再来一次") && !__t.has("正在打开")`, 30_000);
  xdo.stdin.end();
  await sleep(1500);
  const file = JSON.parse(fs.readFileSync(path.join(appDataDir(home), "lumora-data.json"), "utf8"));
  const trials = file[`primary:${A}`].sessions[0].trials.filter((t) => t.inputSource === "keyboard");
  const nearest = (list, at) => list.reduce((best, v) => (Math.abs(at - v) < Math.abs(best) ? at - v : best), Infinity);
  const rows = [];
  for (const t of trials) {
    const keyIndex = keys.findIndex((k) => (k.press !== null && Math.abs(k.press - t.tapAtMs) < 2) || Math.abs(k.stamp - t.tapAtMs) < 2 || Math.abs(k.now - t.tapAtMs) < 2);
    const key = keys[keyIndex];
    // Each written key gives one key-down, in order.
    const aim = keys.length === aims.length ? aims[keyIndex] : undefined;
    const origin = key?.origin ?? NaN;
    rows.push({
      error: t.timingErrorMs,
      beatVsAim: aim ? origin + t.expectedAtMs - aim.target : NaN,
      writtenLate: aim ? aim.sent - aim.target : NaN,
      writtenToStamp: aim ? origin + key.stamp - aim.sent : NaN,
      writtenToHandler: aim ? key.wall - aim.sent : NaN,
      tapAtVsStamp: key ? t.tapAtMs - key.stamp : NaN,
      // The press against the click as it reached the sound server, and what the page adds.
      keyReading: aim && key.currentTime !== null ? key.origin + key.now + (aim.beat - (key.currentTime - 0.0029)) * 1000 - aim.target : NaN,
      writtenVsSound: aim ? nearest(clicksHeard, aim.sent) : NaN,
      pageAdds: aim ? t.timingErrorMs - nearest(clicksHeard, aim.sent) : NaN,
    });
  }
  console.log(`4. beat-hit run, keyboard taps (ms): ${aims.length} written, ${keys.length} key-downs`);
  for (const r of rows) console.log("   " + JSON.stringify(Object.fromEntries(Object.entries(r).map(([k, v]) => [k, Math.round(v)]))));
  console.log(`   clicks heard at the sink: ${clicksHeard.length}`);
  console.log(`   clock offset in the key handler − last frame's  ${stats(keys.filter((k) => k.keyOffset !== null).map((k) => k.keyOffset - k.frameOffset))}`);
  console.log(`   Date.now() − (timeOrigin + performance.now()) in the key handler  ${stats(keys.map((k) => k.wall - k.origin - k.now))}`);
  console.log(`   same in an evaluation  ${await page.eval("Date.now() - performance.timeOrigin - performance.now()")}`);
  console.log(`   clock offset in an evaluation − last frame's    ${stats(await page.eval("window.__evalOffsets ?? []"))}`);
  console.log(`   press − click at the sink        ${stats(rows.map((r) => r.writtenVsSound).filter(Number.isFinite))}`);
  console.log(`   recorded error − that            ${stats(rows.map((r) => r.pageAdds).filter(Number.isFinite))}`);

  // 5. The same run, tapped for a minute with each input kind, each press against its click
  //    as the sound server played it: the key (Space), the pointer on the play area.
  console.log("5. recorded error − (press − click at the sink), per input kind (ms):");
  for (const kind of ["keyboard", "screen"]) {
    await page.eval(`__t.press("再来一次")`);
    await page.waitFor(`!!document.querySelector('[aria-label="节拍击掌区域"]')`, 15_000);
    await sleep(500);
    const timeOrigin = await page.eval("performance.timeOrigin");
    const pressLine = kind === "keyboard" ? "key space\n" : "click 1\n";
    const taps = spawn("xdotool", ["-"], { env: xenv, stdio: ["pipe", "ignore", "ignore"] });
    if (kind === "screen") {
      const area = await page.eval(`(() => { const r = document.querySelector('[aria-label="节拍击掌区域"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, bar: window.outerHeight - window.innerHeight }; })()`);
      taps.stdin.write(`mousemove --window ${win} ${Math.round(area.x)} ${Math.round(area.y + area.bar)}\n`);
    }
    const recording = recordSink(pulse.server);
    const written = [];
    const end = Date.now() + Number(process.env.TAP_SECONDS ?? 62) * 1000;
    while (Date.now() < end) {
      const target = await page.eval(`(() => {
        const clicks = window.__clicks;
        const context = clicks[clicks.length - 1]?.context;
        if (!context || context.state !== "running") return null;
        const heard = context.currentTime - (context.baseLatency || 0);
        const next = clicks.filter((c) => c.context === context && c.beat > heard + 0.2).map((c) => c.beat).sort((a, b) => a - b)[0];
        return next === undefined ? null : performance.timeOrigin + performance.now() + (next - heard) * 1000;
      })()`);
      if (target === null || target - Date.now() < 100) { await sleep(100); continue; }
      // Aimed anywhere within 40 ms of the click: the figures are against the click as heard.
      await sleep(target - Date.now() + (Math.random() - 0.5) * 80);
      written.push(Date.now());
      taps.stdin.write(pressLine);
      await sleep(BEAT_MS / 2);
    }
    await sleep(300);
    recording.stop();
    await sleep(200);
    const heardClicks = recording.onsets();
    taps.stdin.end();
    await page.eval(`__t.press("完成训练")`);
    await page.waitFor(`__t.has("再来一次") && !__t.has("正在打开")`, 30_000);
    await sleep(1500);
    const saved = JSON.parse(fs.readFileSync(path.join(appDataDir(home), "lumora-data.json"), "utf8"));
    const run = saved[`primary:${A}`].sessions[0];
    // A press whose click the recording missed (the recorder stalled) has no true offset.
    const deviations = [];
    let unheard = 0;
    for (const trial of run.trials.filter((t) => t.inputSource === kind)) {
      const press = written.find((w) => Math.abs(w - (timeOrigin + trial.tapAtMs)) < 30);
      if (press === undefined) continue;
      const offset = nearest(heardClicks, press);
      if (Math.abs(offset) > 150) unheard += 1;
      else deviations.push(trial.timingErrorMs - offset);
    }
    const absolute = deviations.map(Math.abs).sort((a, b) => a - b);
    const beats = [...new Set(run.trials.map((t) => t.expectedAtMs))].sort((a, b) => a - b);
    const steps = beats.slice(1).map((b, i) => b - beats[i] - BEAT_MS);
    console.log(`   ${kind}: ${written.length} pressed, ${unheard} without their click in the recording; ${stats(deviations)}; p95 of |·| ${absolute[Math.floor(absolute.length * 0.95)]?.toFixed(1)}`);
    console.log(`   ${kind}: stored beat times less the beat length on the audio clock: ${stats(steps)}`);
  }
} finally {
  await app.stop();
  pulse.stop();
  x.stop();
}

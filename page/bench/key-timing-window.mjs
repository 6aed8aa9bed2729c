// Where a tap's time goes in the real window (Xvfb, WebKit web view, private PulseAudio), and
// how far the error the application stores is from the tap's true offset from the click:
//   links  1. key delivery: from starting `xdotool key` to the event's own time stamp and to
//             the page's key handler;
//          2. the audio clock: how `currentTime` advances against the page clock, what the
//             context reports as latencies and output timestamps;
//          3. the sound server: when a click scheduled on the audio clock actually reaches the
//             sink (recorded from its monitor), against when the page clock says it is heard;
//          4. a beat-hit run tapped on the clicks through one long-running xdotool, with each
//             tap's recorded error set against the click as it reached the sink, split into
//             those links;
//   kinds  5. beat-hit runs (54 BPM) tapped for a minute with each input kind: the key (Space),
//             the pointer on the play area (both through XTEST) and the wrist sensor of the
//             test BlueZ peer (its sensor times known);
//   games  6. one game of each family tapped on the real keyboard: colour, fruit, basketball,
//             the two-hand game and the timing assessment;
//   late   7. the drum and the cannon tapped on the key with every tap 30 ms late, for a minute
//             (past the combo milestones at 10, 20 and 30), so that the game's own hit sounds
//             and the milestone fanfare follow the beats at one steady distance.
// In 5 and 6 each tap is aimed anywhere within 40 ms of a beat and set against that beat as
// the sink played it (loopback.mjs): recorded error − true offset (median, and p95 of its
// absolute value), the stored beat times against the beats at the sink and the stored beat
// lengths against the audio clock's.
// Needs a build (scripts/build.sh).   node bench/key-timing-window.mjs [links] [kinds] [games]
// [late] [keyboard|screen|wrist|colour|fruit|basketball|dual|assessment|drum|cannon ...]   (from page/; all
// without arguments; TAP_SECONDS sets the length of each beat-hit run, default 62;
// LOOPBACK_DUMP=<file> appends each run's raw figures to that file as JSON lines: the page's
// clock readings, the beat sounds, the onsets at the sink, the stored taps and beats).
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, pageHelpers, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { recordSink, startPulse, WATCH_CLICKS } from "../../tests/e2e/pulse.mjs";
import { startPeer } from "../../bench/bluetooth_motion/peer_client.mjs";
import { click, fill, playToResult, RESULT_SHOWN, startRound } from "./color-app.mjs";
import { startDualGame } from "./dual-app.mjs";
import { chooseGame, SESSIONS, startGame } from "./engine-app.mjs";
import { finishRun, openSportsRun, waitForBeatZero, watchSports } from "./sports-app.mjs";
import {
  heardBeats,
  judgeAgainstSink,
  keyTapper,
  pointAt,
  pointerTapper,
  PROBE,
  report,
  seedSignedInHome,
  startPresser,
  tapBeats,
  wristTapper,
  wristTapTimes,
} from "./loopback.mjs";

const exe = path.join(buildDir, "quillan");
const A = "bench-staff";


const HELPERS = pageHelpers();

/**
 * Pairs taps stored on a round's own clock (`tapAtMs`) with the key-downs (page ms) they were
 * taken from. A round's clock stands at one distance from the page clock, which a stall moves
 * by the time it cuts out: each such distance is one that many pairs share to within 3 ms
 * (at least eight; the presses are aimed at random within 40 ms of their beats, so no other
 * distance gathers as many), and a tap is paired with the key-down at one of them.
 */
function tapsOfKeys(trials, keys) {
  const distances = trials.flatMap((t) => keys.map((k) => t.tapAtMs - k)).sort((a, b) => a - b);
  const shared = [];
  for (;;) {
    let best = { count: 0, at: 0 };
    for (let i = 0, j = 0; j < distances.length; j += 1) {
      while (distances[j] - distances[i] > 6) i += 1;
      if (j - i + 1 > best.count) best = { count: j - i + 1, at: distances[(i + j) >> 1] };
    }
    if (best.count < 8) break;
    shared.push(best.at);
    for (let i = distances.length - 1; i >= 0; i -= 1) if (Math.abs(distances[i] - best.at) <= 3) distances.splice(i, 1);
  }
  const pairs = [];
  for (const trial of trials) {
    const key = keys.find((k) => shared.some((d) => Math.abs(trial.tapAtMs - k - d) <= 3));
    if (key !== undefined) pairs.push({ trial, key });
  }
  return pairs;
}

const stats = (values) => {
  const v = [...values].sort((a, b) => a - b);
  if (!v.length) return "—";
  const mean = v.reduce((s, x) => s + x, 0) / v.length;
  return `median ${v[Math.floor(v.length / 2)].toFixed(1)}, mean ${mean.toFixed(1)}, min ${v[0].toFixed(1)}, max ${v[v.length - 1].toFixed(1)} (n ${v.length})`;
};

const KINDS = ["keyboard", "screen", "wrist"];
const GAMES = ["colour", "fruit", "basketball", "dual", "assessment"];
const LATE = ["drum", "cannon"];
const asked = process.argv.slice(2);
const wanted = (name) =>
  asked.length === 0 || asked.includes(name) || (KINDS.includes(name) && asked.includes("kinds")) || (GAMES.includes(name) && asked.includes("games")) || (LATE.includes(name) && asked.includes("late"));

const x = await startXvfb();
const pulse = await startPulse();
const peer = startPeer(1);
const bus = (await peer.next(30_000)).address;
const home = makeHome("key-timing");
seedSignedInHome(home, A);
const xenv = { ...process.env, DISPLAY: x.display };
const penv = { ...process.env, PULSE_SERVER: pulse.server };
// One start of the application, on the home screen with the window focused. Each case of 5
// and 6 gets a start of its own, so that a page that stops answering spoils only its case.
let app = null;
let page = null;
let win = null;
async function startApp() {
  app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server, DBUS_SYSTEM_BUS_ADDRESS: bus } });
  page = app.page;
  await page.waitFor(`document.title === "Quillan"`, 60_000);
  await page.eval(`(localStorage.setItem("vx-rhythm-agreement", "1"), localStorage.setItem("tempodeck-selected-participant-v1", "p0"), true)`);
  await page.eval(`(location.reload(), true)`).catch(() => {});
  await sleep(1000);
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 60_000);
  win = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env: xenv }).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", win], { env: xenv });
}
async function stopApp() {
  await app?.stop();
  app = null;
}

try {
  console.log(`load: ${execFileSync("uptime").toString().trim()}`);

  if (wanted("links")) {
    await startApp();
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
    await page.eval(WATCH_CLICKS);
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
    await stopApp();
  }

  // 5 and 6. Runs tapped against the clicks as the sink played them (loopback.mjs).
  const TAP_SECONDS = Number(process.env.TAP_SECONDS ?? 62);
  const AREA = '[aria-label="节拍击掌区域"]';
  // The beat click (the classic sound), and the two-hand game's left-hand stroke (the kick).
  const CLICK = `(s) => s.type === "sine" && s.freq === 145`;
  const KICK = `(s) => s.type === "sine" && s.freq === 154`;
  const presser = startPresser(x.display);
  const sessionIds = async () => new Set((await page.eval(SESSIONS)).map((s) => s.id));
  const newSession = async (before) => {
    for (const deadline = Date.now() + 30_000; Date.now() < deadline; await sleep(200)) {
      const found = (await page.eval(SESSIONS)).find((s) => !before.has(s.id));
      if (found) return found;
    }
    throw new Error("the run was not stored");
  };
  const pressReturn = async (label) => {
    execFileSync("xdotool", ["windowfocus", "--sync", win], { env: xenv });
    await page.eval(`([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)})?.focus(), true)`);
    await sleep(100);
    execFileSync("xdotool", ["key", "--window", win, "Return"], { env: xenv });
  };
  // Each case starts the application afresh, with the probe in place on its home screen.
  const toHome = async () => {
    await stopApp();
    await startApp();
    await page.eval(PROBE);
  };
  // The audio time (s) of a context's beat sounds, in order.
  const beatsOf = (run, context) => run.beats.filter((b) => b.context === context).map((b) => b.audio).sort((p, q) => p - q);
  const newestContext = (run) => Math.max(...run.beats.map((b) => b.context));
  const measure = async (label, play) => {
    await toHome();
    const before = await sessionIds();
    let played;
    try {
      played = await play(before);
    } catch (error) {
      console.log(`${label}: not measured: ${error.message.split("\n")[0]}`);
      return;
    }
    const { run, taps, storedBeats = [], intervalMs, presses = run.presses } = played;
    const heard = heardBeats(run.beats, run.onsets, run.rough);
    const result = judgeAgainstSink({ presses, heard, taps, storedBeats, intervalMs });
    if (process.env.LOOPBACK_DUMP) fs.appendFileSync(process.env.LOOPBACK_DUMP, JSON.stringify({ label, heard, storedBeats, taps, presses }) + "\n");
    console.log(report(label, presses.length, result));
    console.log(`   beat sounds ${run.beats.length}, placed at the sink ${heard.length}, onsets ${run.onsets.length}`);
  };

  // 5. Beat-hit runs, one per input kind.
  const beatHit = (tapper) => async (before) => {
    await click(page, "节拍命中", { partial: true });
    await click(page, "自由练习");
    await click(page, "不限时");
    await click(page, "开始训练");
    await page.waitFor(`!!document.querySelector('${AREA}')`, 15_000);
    if (tapper.kind === "screen") await pointAt(page, x.display, AREA);
    await page.eval(`(window.__loop.wrist().length = 0, true)`);
    const intervalMs = 60_000 / 54;
    const run = await tapBeats(page, pulse, { filter: CLICK, intervalMs, seconds: TAP_SECONDS, tapper, leadMs: tapper.kind === "wrist" ? 250 : 150 });
    const presses = tapper.kind === "wrist" ? await wristTapTimes(page) : run.presses;
    await click(page, "完成训练");
    await page.waitFor(`${RESULT_SHOWN} && !document.body.innerText.includes("正在打开")`, 30_000);
    const { trials } = await newSession(before);
    const origin = await page.eval("performance.timeOrigin");
    const taps = trials.filter((t) => t.inputSource === tapper.kind).map((t) => ({ wall: origin + t.tapAtMs, errorMs: t.timingErrorMs }));
    return { run, presses, taps, storedBeats: trials.map((t) => origin + t.expectedAtMs), intervalMs };
  };
  if (wanted("keyboard")) await measure("5. beat-hit, keyboard (Space)", beatHit(keyTapper(presser)));
  if (wanted("screen")) await measure("5. beat-hit, pointer on the play area", beatHit(pointerTapper(presser)));
  if (wanted("wrist")) {
    await measure("5. beat-hit, wrist sensor (test BlueZ peer)", async (before) => {
      // The test peer's sensor, chosen as the page's sensor picker does.
      const invoke = (cmd, args) => page.eval(`window.__WEXEL_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
      let id;
      for (let attempt = 0; attempt < 3 && !id; attempt += 1) id = (await invoke("scan_bluetooth_motion_devices", {})).find((d) => d.name === "VX Sensor L")?.id;
      if (!id) throw new Error("the scan did not find the test sensor");
      await invoke("select_bluetooth_motion_device", { deviceId: id });
      return beatHit(wristTapper(peer))(before);
    });
  }

  // 6. One game of each family, on the real keyboard.
  if (wanted("colour")) {
    await measure("6. colour game, 60 BPM, keyboard", async (before) => {
      await click(page, "毛球节拍", { partial: true });
      await fill(page, "每分钟拍数（BPM）", 60);
      await fill(page, "训练时长（秒）", 65);
      await sleep(200);
      await click(page, "开始训练");
      await page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始练习")`, 20_000);
      await startRound(page, x.display);
      // A window that shows no frame for half a second pauses the round ("画面短暂卡顿"), as
      // it would a person's: it is continued at once, as a person would, with the keyboard.
      let stalls = 0;
      const continued = [];
      let tapping = true;
      const continuing = (async () => {
        while (tapping) {
          if ((await page.eval(`document.querySelector(".vx-color")?.dataset.phase ?? ""`)) === "paused") {
            stalls += 1;
            await startRound(page, x.display, { wait: false });
            continued.push(Date.now());
            await sleep(500);
          }
          await sleep(200);
        }
      })();
      let run;
      try {
        run = await tapBeats(page, pulse, { filter: CLICK, intervalMs: 1000, seconds: 66, tapper: keyTapper(presser) });
      } finally {
        tapping = false;
        await continuing;
      }
      stalls += Math.abs(await playToResult(page, x.display, 120_000, { giveUp: true }));
      console.log(`   stall pauses continued: ${stalls}`);
      const { trials } = await newSession(before);
      // The round's clock is its own, and a stall cuts the lost time out of it: each stored tap
      // is placed on the wall clock by the key-down the page took it from. The presses of the
      // two seconds after a continue were aimed at beats that the stall silenced.
      const origin = await page.eval("performance.timeOrigin");
      const taps = tapsOfKeys(trials.filter((t) => t.inputSource === "keyboard"), await page.eval("window.__loop.keys()"))
        .map(({ trial, key }) => ({ wall: origin + key, errorMs: trial.timingErrorMs }))
        .filter((tap) => !continued.some((at) => tap.wall > at - 500 && tap.wall < at + 2000));
      return { run, taps, intervalMs: 1000 };
    });
  }
  const engineTrials = async (before) => {
    const { trials } = await newSession(before);
    const origin = await page.eval("performance.timeOrigin");
    return {
      taps: trials.filter((t) => t.inputSource === "keyboard").map((t) => ({ wall: origin + t.tapAtMs, errorMs: t.timingErrorMs })),
      storedBeats: trials.map((t) => origin + t.expectedAtMs),
    };
  };
  if (wanted("fruit")) {
    await measure("6. fruit game, 72 BPM, keyboard", async (before) => {
      await chooseGame(page, "rhythmFruit", { bpm: 72, seconds: 60, level: 1 });
      await startGame(page, x.display, "rhythmFruit");
      const run = await tapBeats(page, pulse, { filter: CLICK, intervalMs: 60_000 / 72, seconds: 62, tapper: keyTapper(presser) });
      await page.waitFor(RESULT_SHOWN, 60_000);
      return { run, ...(await engineTrials(before)), intervalMs: 60_000 / 72 };
    });
  }
  if (wanted("basketball")) {
    await measure("6. basketball, 54 BPM, keyboard", async (before) => {
      await watchSports(page);
      await openSportsRun(page, "basketball");
      await waitForBeatZero(page, 120_000);
      const run = await tapBeats(page, pulse, { filter: CLICK, intervalMs: 60_000 / 54, seconds: TAP_SECONDS, tapper: keyTapper(presser) });
      await finishRun(page);
      return { run, ...(await engineTrials(before)), intervalMs: 60_000 / 54 };
    });
  }
  if (wanted("dual")) {
    await measure("6. two-hand game, 60 BPM, left hand's key (A)", async (before) => {
      await startDualGame(page, { bpm: 60 });
      await page.waitFor(`document.querySelector(".vx-dual__next")?.textContent.startsWith("下一下")`, 30_000);
      const run = await tapBeats(page, pulse, { filter: KICK, intervalMs: 1000, seconds: 62, tapper: keyTapper(presser, "a") });
      await click(page, "完成训练");
      await page.waitFor(`document.body.innerText.includes("再来一次")`, 30_000);
      const { trials } = await newSession(before);
      const origin = await page.eval("performance.timeOrigin");
      const left = trials.filter((t) => t.hand === "left" && !t.extraTap);
      const taps = left.filter((t) => t.inputSource !== "none").map((t) => ({ wall: origin + t.tapAtMs, errorMs: t.timingErrorMs }));
      return { run, taps, storedBeats: left.map((t) => origin + t.expectedAtMs), intervalMs: 1000 };
    });
  }
  if (wanted("assessment")) {
    await measure("6. timing assessment, 54 BPM, keyboard", async (before) => {
      await click(page, "开始节拍评估", { timeoutMs: 30_000 });
      await page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始评估" && !b.disabled)`, 30_000);
      await pressReturn("开始评估");
      const beatMs = 60_000 / 54;
      const run = await tapBeats(page, pulse, { filter: CLICK, intervalMs: beatMs, seconds: 66, tapper: keyTapper(presser) });
      await page.waitFor(`document.body.innerText.includes("节拍评估报告")`, 60_000);
      const { trials } = await newSession(before);
      // Slot 0 starts half a beat before the first beat; three count-in clicks come first. The
      // stored error counts taps close to the beat as on it: the tap's time less its beat is taken.
      const context = newestContext(run);
      const zero = beatsOf(run, context)[3] - beatMs / 2000;
      const taps = trials
        .filter((t) => t.inputSource !== "none")
        .map((t) => ({ wall: run.rough[context] + (zero + t.tapAtMs / 1000) * 1000, errorMs: t.tapAtMs - t.expectedAtMs }));
      return { run, taps, intervalMs: beatMs };
    });
  }
  // 7. The drum and the cannon, every tap on the key 30 ms late.
  for (const [name, task, label] of [["drum", "rhythmDrum", "节奏鼓阵"], ["cannon", "rhythmCannon", "大炮射击"]]) {
    if (!wanted(name)) continue;
    await measure(`7. ${name} (${label}), 72 BPM, keyboard, every tap 30 ms late`, async (before) => {
      await chooseGame(page, task, { bpm: 72, seconds: 60, level: 1 });
      await startGame(page, x.display, task);
      const run = await tapBeats(page, pulse, { filter: CLICK, intervalMs: 60_000 / 72, seconds: 62, tapper: keyTapper(presser), lateMs: 30 });
      await page.waitFor(RESULT_SHOWN, 60_000);
      return { run, ...(await engineTrials(before)), intervalMs: 60_000 / 72 };
    });
  }
  presser.stop();
  console.log(`load: ${execFileSync("uptime").toString().trim()}`);
} finally {
  await stopApp();
  await peer.stop();
  pulse.stop();
  x.stop();
}

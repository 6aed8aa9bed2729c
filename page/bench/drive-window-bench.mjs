// Drive game benchmark in the real application under Xvfb (window 1440 x 900):
//   QUILLAN_BUILD_DIR=<build> node bench/drive-window-bench.mjs [task] [seconds]     (from page/)
// Goes through the gates to the drive game, chooses the task ("reaction" by default; "free" or
// "rhythm") and the highest tier ("挑战": two cars, rapid rules; 90 s unless `seconds` is 60,
// 120 or 0), starts with the real keyboard and steers with real key presses (A and L in turn,
// about every 0.7 s) to the end of the round, and measures per frame of the live round the
// script, the whole frame (script and drawing) and the gaps between frames (frame-probe.mjs).
// Target: p95 under 8 ms, and no self-pause from a stalled frame. A self-pause is continued
// and counted, so that the whole round is measured. Also reported: the layers the web view
// composites during the round and the processor time per second of the application's threads.
// QUILLAN_BENCH_CACHE=<dir> keeps the application's cache directory (and the drawing programs
// that the graphics driver compiled into it) from run to run (keptCacheEnv in tests/e2e/harness.mjs).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, keptCacheEnv, launch, makeHome, screenshot, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { startPulse } from "../../tests/e2e/pulse.mjs";
import { click, signUpToHome } from "./color-app.mjs";
import { frameProbe, frameStats } from "./frame-probe.mjs";
import { compositedLayers, cpuPerSecond, processTree, threadTicks } from "./process-cpu.mjs";

const task = process.argv[2] ?? "reaction";
const seconds = process.argv[3] === undefined ? 90 : Number(process.argv[3]);
const TASK_TITLES = { free: "自主驾车", rhythm: "按拍换道", reaction: "信号反应" };
const DURATION_TITLES = { 60: "60 秒", 90: "90 秒", 120: "120 秒", 0: "不限时" };
if (!TASK_TITLES[task] || !DURATION_TITLES[seconds]) throw new Error(`usage: drive-window-bench.mjs [free|rhythm|reaction] [60|90|120|0]`);

const drive = (name) => `document.querySelector(".vx-drive")?.getAttribute("data-${name}")`;
const LIVE = `${drive("running")} === "true" && ${drive("countdown")} === "0" && ${drive("paused")} === "false"`;

/** The drive record in the application's data file, in short. */
function savedRound(home) {
  try {
    const file = JSON.parse(fs.readFileSync(path.join(appDataDir(home), "lumora-data.json"), "utf8"));
    const data = file[Object.keys(file).find((k) => k.startsWith("primary:"))];
    const r = data.sessions.find((s) => s.task === "rhythmDrive");
    return { endReason: r.endReason, durationSeconds: r.durationSeconds, trials: r.trials.length, totalTaps: r.totalTaps };
  } catch (error) {
    return { error: String(error) };
  }
}

const x = await startXvfb();
const pulse = await startPulse();
const home = makeHome("drive-bench");
const app = await launch({ exe: path.join(buildDir, "quillan"), home, display: x.display, env: { PULSE_SERVER: pulse.server, ...keptCacheEnv() } });
const env = { ...process.env, DISPLAY: x.display };
try {
  const { page } = app;
  const window = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowmove", window, "0", "0", "windowsize", "--sync", window, "1440", "900"], { env });
  await signUpToHome(page);
  await click(page, "节奏驾车", { partial: true });
  await page.waitFor(`document.body.innerText.includes("开始驾车 →")`, 15000);
  await click(page, TASK_TITLES[task], { partial: true });
  await click(page, "挑战", { partial: true });
  await click(page, DURATION_TITLES[seconds], { partial: true });
  await page.waitFor(`${drive("task")} === ${JSON.stringify(task)} && ${drive("difficulty")} === "3" && ${drive("mode")} === "dual"`, 10000);
  await page.eval(frameProbe(LIVE));

  // "开始驾车 →" with the real keyboard, so that the window lets the round's sounds play.
  execFileSync("xdotool", ["windowfocus", "--sync", window], { env });
  await page.eval(`([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "开始驾车 →").focus(), true)`);
  await sleep(100);
  execFileSync("xdotool", ["key", "--window", window, "Return"], { env });
  await page.waitFor(`${drive("running")} === "true" && ${drive("countdown")} === "0"`, 20000);

  const layers = await compositedLayers(page);
  const pids = processTree(app.child.pid);
  const cpuFrom = { ticks: threadTicks(pids), at: Date.now() };
  let selfPauses = 0;
  let presses = 0;
  let shot = null;
  const deadline = Date.now() + (seconds || 90) * 1000 + 300_000;
  while (Date.now() < deadline && (await page.eval(`!!document.querySelector(".vx-drive")`))) {
    if ((await page.eval(drive("paused"))) === "true") {
      selfPauses += 1;
      await page.eval(`([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "继续驾车")?.click(), true)`);
    } else {
      execFileSync("xdotool", ["key", "--window", window, presses % 2 === 0 ? "a" : "l"], { env });
      presses += 1;
    }
    if (!shot && Number(await page.eval(drive("elapsed-ms"))) > 9000) shot = screenshot(x.display, `drive-bench-${task}`);
    if (seconds === 0 && Number(await page.eval(drive("elapsed-ms"))) > 90_000) await click(page, "■ 结束训练");
    await sleep(700);
  }
  const cpu = cpuPerSecond(cpuFrom.ticks, threadTicks(pids), (Date.now() - cpuFrom.at) / 1000);
  const result = await page.eval(`window.__frameProbe.stop()`);
  await sleep(1500);
  const record = savedRound(home);
  console.log(`screenshot: ${shot}`);
  console.log(
    JSON.stringify(
      {
        task,
        seconds,
        record,
        presses,
        selfPauses,
        scriptMs: frameStats(result.script),
        frameMs: frameStats(result.frames),
        frameGapMs: frameStats(result.gaps),
        gapsOver50Ms: result.gaps.filter((g) => g > 50).length,
        gapsOver120Ms: result.gaps.filter((g) => g > 120).length,
        compositedLayers: layers,
        cpuMsPerSecond: cpu,
      },
      null,
      2,
    ),
  );
} finally {
  await app.stop();
  pulse.stop();
  x.stop();
}

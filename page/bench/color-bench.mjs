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
// Also reported: the layers the web view composites during the round, and the processor time
// per second of the application's threads from the first screenshot to the result (which a
// busy machine stretches less than the frame times).
import { execFileSync } from "node:child_process";
import path from "node:path";
import { buildDir, launch, makeHome, screenshot, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { startPulse } from "../../tests/e2e/pulse.mjs";
import { openColorGame, playToResult, startRound } from "./color-app.mjs";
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
  env: { PULSE_SERVER: pulse.server },
});
try {
  const { page } = app;
  const env = { ...process.env, DISPLAY: x.display };
  const window = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
  execFileSync("xdotool", ["windowmove", window, "0", "0", "windowsize", "--sync", window, "1440", "900"], { env });
  await openColorGame(page, { preset: "挑战", bpm, seconds });
  await page.eval(COLOR_PLAYER);
  // Only frames of the running round count (not the ready box, pauses or the result).
  await page.eval(frameProbe(`document.querySelector(".vx-color")?.dataset.phase === "running"`));
  await startRound(page, x.display);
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
    compositedLayers: layers,
    cpuMsPerSecond: cpu,
  };
  console.log(JSON.stringify(report, null, 2));
} finally {
  await app.stop();
  pulse.stop();
  x.stop();
}

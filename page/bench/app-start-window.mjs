// Cold start of the real application under Xvfb with a signed-in staff account whose data
// file holds 5,000 sessions of 54 trials: process start to the loading text, and to an
// interactive home screen (game cards enabled); then a finished run's save with that data
// set, before and after (see below).
// Needs a build (scripts/build.sh).
//   node bench/app-start-window.mjs [sessions] [trialsPerSession] [rounds]   (from page/)
//   (BENCH_PRETTY=1: the data file in the store's own layout, two-space indentation)
// The page is watched through the web view's inspector; the loading text is timed by the
// page's first contentful paint, the home screen by the first look that finds it (the
// inspector's answers wait while the page is busy, so that time is an upper bound). The first
// start leaves the home summary behind, as any start does, so each cold start shows the home
// from it while the data set is read; the time until the whole data set is in is reported too.
import fs from "node:fs";
import path from "node:path";
import { execFile, spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { appDataDir, buildDir, launch, makeHome, root, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { bundleDataLayer } from "../../tests/e2e/data_layer.mjs";
import { BENCH_ACCOUNT, firstStart, writeStoreFiles } from "./window-data.mjs";
import { median } from "./harness-build.mjs";

const sessions = Number(process.argv[2] ?? 5000);
const trialsPerSession = Number(process.argv[3] ?? 54);
const rounds = Number(process.argv[4] ?? 3);
const exe = path.join(buildDir, "quillan");
const A = BENCH_ACCOUNT;


const x = await startXvfb();
const home = makeHome("app-start");
const dataDir = appDataDir(home);
fs.mkdirSync(dataDir, { recursive: true });
// BENCH_PRETTY=1 writes the file as the store itself does (two-space indentation).
const size = writeStoreFiles(dataDir, sessions, trialsPerSession, { pretty: !!process.env.BENCH_PRETTY });

await firstStart(exe, home, x.display);

const results = [];
for (let round = 0; round < rounds; round += 1) {
  const app = await launch({ exe, home, display: x.display });
  let seen = null;
  const deadline = Date.now() + 120_000;
  while (!seen && Date.now() < deadline) {
    try {
      seen = await app.page.eval(`(() => {
        if (!document.querySelector(".home-card:not(:disabled)")) return null;
        const paint = performance.getEntriesByName("first-contentful-paint")[0];
        return {
          home: performance.now(),
          loading: paint ? paint.startTime : null,
          origin: performance.timeOrigin,
          early: document.querySelector(".app-frame")?.getAttribute("aria-busy") === "true",
        };
      })()`);
    } catch {
      // the page is not there yet
    }
    if (!seen) await sleep(20);
  }
  if (!seen) throw new Error("the home screen never came");
  let loaded = null;
  while (loaded === null && Date.now() < deadline) {
    loaded = await app.page.eval(`document.querySelector(".app-frame:not([aria-busy])") ? performance.now() : null`);
    if (loaded === null) await sleep(20);
  }
  await app.stop();
  results.push({ ...seen, loaded, spawnToOrigin: seen.origin - app.started });
}

// A finished run's save as the application makes it, in the real window: the page's data
// layer reads the account's data (taken as the start left it), appends the record with its
// verification, and reads the data again for the screens. Timed with the page's data layer as
// it is and as it was before saves became one commit (the same shell), each with the bytes and
// whole-file writes that the save put on disk (the shell's write counters; renames over the
// data file under strace in a separate run, strace slowing the program down).
const execFileAsync = promisify(execFile);
async function layerScript(before) {
  if (!before) return bundleDataLayer();
  const dir = fs.mkdtempSync(path.join(path.dirname(fileURLToPath(import.meta.url)), ".before-"));
  try {
    await execFileAsync("bash", ["-c", `git -C "${root}" archive ${SAVE_BASE} page/shell page/wexel page/rhythm page/app | tar -x -C "${dir}"`]);
    const entry = path.join(dir, "entry.ts");
    fs.writeFileSync(entry, `export { appendSession, loadTrainingData } from "./page/shell/trainingData";\n`);
    return await bundleDataLayer(entry);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
const SAVE_BASE = process.env.SAVE_BASE ?? "792b7de";

const writtenBytes = (pid) => Number(/write_bytes: (\d+)/.exec(fs.readFileSync(`/proc/${pid}/io`, "utf8"))[1]);

async function finishedRunSaves(script, strace) {
  const app = await launch({ exe, home, display: x.display });
  const out = [];
  try {
    await app.page.waitFor(`!!document.querySelector(".app-frame:not([aria-busy]) .home-card:not(:disabled)")`, 120_000);
    await app.page.eval(`(() => { ${script}; return true; })()`);
    // What the start read: the data layer's own read of the account, as the application's.
    await app.page.eval(`window.quillanDataLayer.loadTrainingData("${A}").then(() => true)`);
    for (let round = 0; round < (strace ? 1 : rounds); round += 1) {
      let tracer = null;
      let traceFile = null;
      if (strace) {
        traceFile = path.join(home, `strace-${round}.txt`);
        tracer = spawn("strace", ["-f", "-qq", "-e", "trace=rename,renameat,renameat2", "-o", traceFile, "-p", String(app.child.pid)], { stdio: "ignore" });
        await sleep(1500);
      }
      const bytes = writtenBytes(app.child.pid);
      const r = await app.page.eval(`(async () => {
        const d = window.quillanDataLayer;
        const record = { id: "bench-run-${round}-" + Date.now(), participantId: "p0", task: "rhythm", protocolVersion: "rhythm-v2",
          startedAt: new Date().toISOString(), endedAt: new Date().toISOString(), durationSeconds: 60, configuredDurationSeconds: 60,
          mode: "practice", bpm: 54, startLevel: 2, recordKind: "participant", appVersion: "0.159.0",
          trials: Array.from({ length: ${trialsPerSession} }, (_, i) => ({ id: "t" + i, expectedAtMs: 3000 + i * 1111, tapAtMs: 3010 + i * 1111, timingErrorMs: 10, correct: true, reactionTimeMs: 10, answeredAt: new Date().toISOString(), inputSource: "screen" })) };
        const t0 = performance.now();
        const data = await d.loadTrainingData("${A}");
        await d.appendSession(data, record, "${A}");
        const saved = performance.now();
        const shown = await d.loadTrainingData("${A}");
        return { saved: saved - t0, total: performance.now() - t0, sessions: shown.sessions.length };
      })()`);
      r.bytes = writtenBytes(app.child.pid) - bytes;
      if (tracer) {
        await sleep(500);
        process.kill(tracer.pid, "SIGINT");
        await new Promise((resolve) => tracer.on("exit", resolve));
        r.renames = fs.readFileSync(traceFile, "utf8").split("\n").filter((l) => /rename.*lumora-data\.json"/.test(l) && !/resumed/.test(l)).length;
      }
      out.push(r);
    }
  } finally {
    await app.stop();
  }
  return out;
}

const saveRuns = {};
for (const [name, before] of [["before", true], ["after", false]]) {
  const script = await layerScript(before);
  const timed = await finishedRunSaves(script, false);
  const traced = await finishedRunSaves(script, true);
  saveRuns[name] = { timed, renames: traced[0].renames };
}

console.log(`Real window, ${sessions} sessions of ${trialsPerSession} trials (data file ${(size / 1e6).toFixed(1)} MB), median of ${rounds} cold starts:`);
for (const r of results) {
  console.log(
    `   process start to page start ${r.spawnToOrigin.toFixed(0)} ms; loading text ${r.loading === null ? "?" : r.loading.toFixed(0)} ms; home ${r.home.toFixed(0)} ms${r.early ? " (from the home summary)" : ""}; whole data set in ${r.loaded === null ? "?" : r.loaded.toFixed(0)} ms (page clock)`,
  );
}
const withLoading = results.filter((r) => r.loading !== null);
if (withLoading.length) {
  console.log(`   home ${median(withLoading.map((r) => r.home - r.loading)).toFixed(0)} ms after the loading text (target 1000 ms)`);
}
const dataFileSize = fs.statSync(path.join(dataDir, "lumora-data.json")).size;
for (const [name, { timed, renames }] of Object.entries(saveRuns)) {
  console.log(
    `Finished run saved (${name === "before" ? `page data layer of ${SAVE_BASE}` : "page data layer now"}), median of ${rounds}: ` +
      `${median(timed.map((r) => r.saved)).toFixed(0)} ms to the record verified on disk (the first after the start ${timed[0].saved.toFixed(0)} ms), ${median(timed.map((r) => r.total)).toFixed(0)} ms with the screens' read; ` +
      `${(median(timed.map((r) => r.bytes)) / 1e6).toFixed(1)} MB written, ${renames} whole-file write(s) of the data file (${(dataFileSize / 1e6).toFixed(1)} MB now)`,
  );
}
x.stop();

// Cold start of the real application under Xvfb with a signed-in staff account whose data
// file holds 5,000 sessions of 54 trials: process start to the loading text, and to an
// interactive home screen (game cards enabled); then, in the same window, one save of the
// account's data (about 56 MB) as a finished run saves it, from the page to the disk.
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
import { buildDir, launch, makeHome, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { BENCH_ACCOUNT, firstStart, writeStoreFiles } from "./window-data.mjs";

const sessions = Number(process.argv[2] ?? 5000);
const trialsPerSession = Number(process.argv[3] ?? 54);
const rounds = Number(process.argv[4] ?? 3);
const exe = path.join(buildDir, "quillan");
const A = BENCH_ACCOUNT;


const x = await startXvfb();
const home = makeHome("app-start");
const dataDir = path.join(home, "data", "com.lumora.tempodeck.online");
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

// A save of the whole data set from the page: the current value to the backup key, the new
// value to the current key, the time key, and the file's save (answered once it is on disk).
const saves = [];
{
  const app = await launch({ exe, home, display: x.display });
  await app.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 120_000);
  for (let round = 0; round < rounds; round += 1) {
    saves.push(
      await app.page.eval(`(async () => {
        const w = window.__WEXEL_INTERNALS__;
        const rid = await w.invoke("plugin:store|load", { path: "lumora-data.json", options: { autoSave: true } });
        const [data] = await w.invoke("plugin:store|get", { rid, key: "primary:${A}" });
        const t0 = performance.now();
        await w.invoke("plugin:store|set", { rid, key: "backupPrevious:${A}", value: data });
        await w.invoke("plugin:store|set", { rid, key: "primary:${A}", value: data });
        await w.invoke("plugin:store|set", { rid, key: "lastSavedAt:${A}", value: new Date().toISOString() });
        const t1 = performance.now();
        await w.invoke("plugin:store|save", { rid });
        return { sets: t1 - t0, total: performance.now() - t0, size: JSON.stringify(data).length };
      })()`),
    );
  }
  await app.stop();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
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
const saveSize = saves[0].size;
console.log(
  `Save of the account's data (${(saveSize / 1e6).toFixed(1)} MB of JSON) from the page to the disk, median of ${rounds}: ${median(saves.map((r) => r.total)).toFixed(0)} ms (the three sets ${median(saves.map((r) => r.sets)).toFixed(0)} ms, the rest the file's save)`,
);
x.stop();

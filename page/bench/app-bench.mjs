// Training application benchmark, run in Chromium over the built page:
//   node bench/app-bench.mjs [sessions] [trialsPerSession]     (from page/)
// 1. Cold start: navigation to the loading text, and to an interactive home screen (game
//    cards enabled) for a signed-in staff account whose data holds 5,000 sessions of 54
//    trials (target: home within 1 s of the loading text).
// 2. Switching home -> records -> home with those records (target: under 150 ms each).
// 3. Share picture: from the "分享卡" press to the written file (target: under 3 s).
// 4. Sizes of the first script and of the lazily loaded chunks.
//
// The shell's store, dialog and file plug-ins are stood in for by a bridge in the page
// that keeps every stored value as JSON text, as the native side does: a read hands the
// page a JSON text to parse, a write makes the page serialise its value. Times are the
// page's own clock (performance.now(), 0 = navigation start).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, createServer } from "vite";
import { benchTrials } from "./window-data.mjs";

const sessions = Number(process.argv[2] ?? 5000);
const trialsPerSession = Number(process.argv[3] ?? 54);
const rounds = Number(process.env.BENCH_ROUNDS ?? 5);
const pageRoot = fileURLToPath(new URL("..", import.meta.url));
// A build of its own: other builds of the page tree may empty page/dist while this runs.
const dist = fs.mkdtempSync(path.join(os.tmpdir(), "quillan-app-bench-"));

// Runs in the page before any page script: the bridge, its data and the timing marks.
function installBridge({ sessions, trials }) {
  const A = "bench-staff";
  const now = Date.now();
  const participants = Array.from({ length: 20 }, (_, i) => ({
    id: `p${i}`,
    accountId: A,
    name: `学员${i}`,
    birthDate: `${2010 + (i % 10)}-05-0${1 + (i % 9)}`,
    gender: "female",
    notes: "",
    archived: false,
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
  }));
  const tasks = ["rhythm", "rhythmContinue", "rhythmFruit", "rhythmDrum"];
  const list = Array.from({ length: sessions }, (_, i) => {
    const startedAt = new Date(now - (i + 1) * 3_600_000).toISOString();
    return {
      id: `s${i}`,
      participantId: `p${i % 20 === 0 ? 0 : i % 20}`,
      task: tasks[i % 4],
      protocolVersion: "rhythm-v2",
      startedAt,
      endedAt: startedAt,
      durationSeconds: 60.2,
      configuredDurationSeconds: 60,
      mode: "practice",
      bpm: 54,
      startLevel: 2,
      recordKind: "participant",
      appVersion: "0.159.0",
      timingToleranceMs: 110,
      buttonLatencyMs: 39,
      ...(i % 3 === 0 ? { rhythmLevel: 1 + (i % 10) } : {}),
      trials,
    };
  });
  // Every session of subject p0 goes to the records screen: a quarter of all of them.
  for (let i = 0; i < list.length; i += 4) list[i].participantId = "p0";
  const data = {
    participants,
    quickExperiences: [],
    sessions: list,
    fullAssessments: [],
    fullAssessmentDrafts: [],
    neckProfiles: [],
    neckSessions: [],
  };
  const files = new Map();
  const file = (p) => files.get(p) ?? files.set(p, new Map()).get(p);
  const dataText = JSON.stringify(data);
  file("lumora-data.json").set(`primary:${A}`, dataText);
  file("lumora-data.json").set(`backupPrevious:${A}`, dataText);
  file("lumora-data.json").set(`lastSavedAt:${A}`, JSON.stringify("2024-06-01T00:00:00.000Z"));
  file("lumora-auth.json").set(
    "auth",
    JSON.stringify({
      accounts: [{ id: A, name: "王老师", role: "staff", phone: "13800138000", createdAt: "2024-01-01T00:00:00.000Z" }],
      currentAccountId: A,
    }),
  );
  localStorage.setItem("vx-rhythm-agreement", "1");
  localStorage.setItem("tempodeck-selected-participant-v1", "p0");

  const rids = new Map();
  let nextId = 1;
  const marks = (window.__benchMarks = { writes: [], gets: [] });
  window.__WEXEL_INTERNALS__ = {
    async invoke(cmd, args = {}, options = {}) {
      await Promise.resolve();
      switch (cmd) {
        case "plugin:store|load": {
          const rid = nextId++;
          rids.set(rid, String(args.path));
          return rid;
        }
        case "plugin:store|get": {
          const f = file(rids.get(args.rid));
          marks.gets.push({ key: args.key, at: performance.now() });
          return f.has(args.key) ? [JSON.parse(f.get(args.key)), true] : [null, false];
        }
        case "plugin:store|set":
          file(rids.get(args.rid)).set(args.key, JSON.stringify(args.value));
          return null;
        case "plugin:store|save":
          return null;
        case "plugin:dialog|save":
          return `/tmp/${args.options?.defaultPath ?? "share.png"}`;
        case "plugin:fs|write_file":
          marks.writes.push({ at: performance.now(), bytes: args.byteLength ?? args.length ?? 0, path: decodeURIComponent(options.headers?.path ?? "") });
          return null;
        case "plugin:webview|set_webview_zoom":
          return null;
        default:
          throw `Command ${cmd} not found`;
      }
    },
    transformCallback: () => nextId++,
    unregisterCallback() {},
    listen: () => nextId++,
    unlisten() {},
  };

  // First moments the loading text and the interactive home screen are in the document.
  const observer = new MutationObserver(() => {
    const body = document.body;
    if (!body) return;
    if (marks.loading === undefined && body.textContent.includes("正在载入训练中心…")) marks.loading = performance.now();
    if (marks.home === undefined && document.querySelector(".home-card:not(:disabled)")) {
      marks.home = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
  // Making the data above is the bench's own work: the page's times count from here.
  marks.base = performance.now();
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${value.toFixed(0)} ms`;

// Clicks a button and resolves once `selector` is in the document and a frame was drawn.
const SWITCH = ([label, selector]) =>
  new Promise((resolve) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.includes(label));
    const started = performance.now();
    button.click();
    const check = () => {
      if (document.querySelector(selector)) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
      else setTimeout(check, 1);
    };
    check();
  });

await build({ root: pageRoot, logLevel: "silent", configFile: path.join(pageRoot, "vite.config.ts"), build: { outDir: dist, emptyOutDir: true } });
// The page's server and browser settings are TypeScript; a Vite server loads them for this script.
const vite = await createServer({ configFile: false, logLevel: "silent", server: { middlewareMode: true }, root: pageRoot });
const { CHROMIUM_ARGS, CHROMIUM_PATH, serveDist } = await vite.ssrLoadModule("/app/browser/serve.ts");
await vite.close();
const server = await serveDist(dist);
const url = `${server.url}/`;
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });

console.log(`Training application with ${sessions} sessions of ${trialsPerSession} trials (median of ${rounds} rounds)`);
const starts = [];
const switches = { records: [], home: [], firstRecords: [] };
const shares = [];
for (let round = 0; round < rounds; round += 1) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(installBridge, { sessions, trials: benchTrials(trialsPerSession) });
  await page.goto(url);
  await page.waitForFunction(() => window.__benchMarks?.home !== undefined, null, { timeout: 60_000 });
  const marks = await page.evaluate(() => window.__benchMarks);
  starts.push(marks);

  for (let i = 0; i < 3; i += 1) {
    switches.records.push(await page.evaluate(SWITCH, ["训练记录", ".rec-screen"]));
    if (i === 0) switches.firstRecords.push(switches.records[switches.records.length - 1]);
    switches.home.push(await page.evaluate(SWITCH, ["‹ 返回", ".home"]));
  }

  // A result with a share card: open the newest record from the records screen.
  await page.evaluate(SWITCH, ["训练记录", ".rec-screen"]);
  const opened = await page.evaluate(() => {
    const row = document.querySelector(".rec-screen li button, .rec-screen [data-record], .rec-screen button.rec-row");
    if (!row) return false;
    row.click();
    return true;
  });
  if (opened) {
    await page.getByRole("button", { name: "分享卡" }).waitFor({ timeout: 10_000 });
    const before = await page.evaluate(() => window.__benchMarks.writes.length);
    const pressed = await page.evaluate(() => {
      const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "分享卡");
      const at = performance.now();
      b.click();
      return at;
    });
    await page.waitForFunction((n) => window.__benchMarks.writes.length > n, before, { timeout: 30_000 });
    const write = await page.evaluate((n) => window.__benchMarks.writes[n], before);
    shares.push({ ms: write.at - pressed, path: write.path });
  }
  await context.close();
}

const loading = median(starts.map((m) => m.loading - m.base));
const home = median(starts.map((m) => m.home - m.base));
console.log(`1. cold start: loading text ${ms(loading)}, interactive home ${ms(home)} (home ${ms(home - loading)} after the loading text; target 1000 ms)`);
console.log(`   rounds (loading/home): ${starts.map((m) => `${(m.loading - m.base).toFixed(0)}/${(m.home - m.base).toFixed(0)}`).join(", ")}`);
if (process.env.BENCH_DETAIL) for (const m of starts) console.log("   store reads:", m.gets.map((g) => `${g.key}@${(g.at - m.base).toFixed(0)}`).join(" "));
console.log(
  `2. switching with ${sessions} records: home -> records ${ms(median(switches.records))} (max ${ms(Math.max(...switches.records))}), records -> home ${ms(median(switches.home))} (max ${ms(Math.max(...switches.home))}); target 150 ms`,
);
console.log(`   first home -> records of each start (records computed then): ${switches.firstRecords.map(ms).join(", ")}`);
if (shares.length) console.log(`3. share picture, press to written file: ${ms(median(shares.map((s) => s.ms)))} (max ${ms(Math.max(...shares.map((s) => s.ms)))}); target 3000 ms`);
else console.log("3. share picture: no record row found on the records screen");

// 4. What the first script carries and what is left for later.
const html = fs.readFileSync(path.join(dist, "index.html"), "utf8");
const entry = html.match(/<script[^>]+src="\/(assets\/[^"]+\.js)"/)?.[1];
const kb = (file) => (fs.statSync(path.join(dist, file)).size / 1024).toFixed(1);
// The first script and everything it imports statically (dynamic imports stay lazy).
const closure = new Set();
const visit = (file) => {
  if (closure.has(file)) return;
  closure.add(file);
  const text = fs.readFileSync(path.join(dist, file), "utf8");
  for (const m of text.matchAll(/(?:import|from)\s*["']\.\/([^"']+\.js)["']/g)) visit(`assets/${m[1]}`);
};
visit(entry);
const firstBytes = [...closure].reduce((sum, f) => sum + fs.statSync(path.join(dist, f)).size, 0);
console.log(`4. first script ${entry} with its static imports: ${[...closure].map((f) => `${path.basename(f)} ${kb(f)} KiB`).join(", ")} = ${(firstBytes / 1024).toFixed(1)} KiB`);
const heavy = [...closure].filter((f) => /three|jspdf|html2canvas|games|Sports|Drum/i.test(f) || /WebGLRenderer|jsPDF|html2canvas/.test(fs.readFileSync(path.join(dist, f), "utf8")));
console.log(`   three, jsPDF, html2canvas or game code in it: ${heavy.length ? heavy.join(", ") : "none"}`);
const chunks = fs
  .readdirSync(path.join(dist, "assets"))
  .filter((f) => f.endsWith(".js"))
  .map((f) => ({ f, size: fs.statSync(path.join(dist, "assets", f)).size }))
  .sort((a, b) => b.size - a.size);
console.log(`   lazily loaded chunks: ${chunks.filter((c) => !closure.has(`assets/${c.f}`)).map((c) => `${c.f} ${(c.size / 1024).toFixed(1)} KiB`).join(", ")}`);

await browser.close();
await server.close();

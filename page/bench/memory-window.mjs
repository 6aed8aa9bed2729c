// What a year's data costs in memory: the resident memory (RSS) of the application, its web
// process and its network process together, with no sessions stored and with 5,000 sessions
// of 54 trials (the data file written as the store writes it, two-space indentation), after
// the start has read the whole data set and again after the records, leaderboard and members
// screens were visited. Target: the data costs at most its own size on disk.
// Needs a build (scripts/build.sh); QUILLAN_BUILD_DIR names another one.
//   node bench/memory-window.mjs [sessions] [trialsPerSession] [rounds]   (from page/)
// Each figure is the median of `rounds` starts, read once the memory has stopped growing; last
// again after a full collection of the page's script heap (forced through its inspector, which
// also reports the heap's size then).
// BENCH_DETAIL=1 adds each process's anonymous part and its part in files and shared memory.
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { firstStart, writeStoreFiles } from "./window-data.mjs";
import { jsHeapMb } from "./gl-memory.mjs";
import { median } from "./harness-build.mjs";

const sessions = Number(process.argv[2] ?? 5000);
const trialsPerSession = Number(process.argv[3] ?? 54);
const rounds = Number(process.argv[4] ?? 3);
const exe = path.join(buildDir, "quillan");

/** The process `pid` and every process it started, with their names. */
function processTree(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const name = stat.slice(stat.indexOf("(") + 1, close);
      const ppid = Number(stat.slice(close + 2).split(" ")[1]);
      parents.set(Number(entry), { ppid, name });
    } catch {
      // gone meanwhile
    }
  }
  const tree = [{ pid, name: parents.get(pid)?.name ?? "?" }];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [child, { ppid, name }] of parents) if (ppid === tree[i].pid) tree.push({ pid: child, name });
  }
  return tree;
}

/** RSS and its anonymous and file-backed parts of one process, in MB. */
function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0) / 1024;
  return { rss: kb("VmRSS"), anon: kb("RssAnon"), file: kb("RssFile") + kb("RssShmem") };
}

// Which of the processes is which: the program itself, and WebKit's processes by their names.
const ROLE = (name, i) => (i === 0 ? "program" : /WebProces/i.test(name) ? "web" : /NetworkPr/i.test(name) ? "network" : name);

function readTree(pid) {
  const out = {};
  processTree(pid).forEach(({ pid: p, name }, i) => {
    try {
      const role = ROLE(name, i);
      const m = memoryOf(p);
      if (!out[role]) out[role] = { rss: 0, anon: 0, file: 0 };
      for (const k of Object.keys(m)) out[role][k] += m[k];
    } catch {
      // gone meanwhile
    }
  });
  out.total = { rss: 0, anon: 0, file: 0 };
  for (const role of ["program", "web", "network"]) for (const k of ["rss", "anon", "file"]) out.total[k] += out[role]?.[k] ?? 0;
  return out;
}

/** The tree's memory once its total has grown by less than 2 MB over 3 s (at most 30 s). */
async function settled(pid) {
  let last = readTree(pid);
  const until = Date.now() + 30_000;
  for (;;) {
    await sleep(3000);
    const now = readTree(pid);
    if (Math.abs(now.total.rss - last.total.rss) < 2 || Date.now() > until) return now;
    last = now;
  }
}

// Presses the button found by `pick` (text it contains, or a selector with "css:") and waits
// for `selector` to be in the document.
const PRESS = (pick, selector) => `(async () => {
  const pick = ${JSON.stringify(pick)};
  const button = pick.startsWith("css:")
    ? document.querySelector(pick.slice(4))
    : [...document.querySelectorAll("button")].find((b) => b.textContent.includes(pick));
  if (!button) return false;
  button.click();
  for (let i = 0; i < 600 && !document.querySelector(${JSON.stringify(selector)}); i += 1) await new Promise((r) => setTimeout(r, 50));
  return !!document.querySelector(${JSON.stringify(selector)});
})()`;

const HOME = ".home";
const BACK_HOME = async (page) => {
  for (let i = 0; i < 3 && !(await page.eval(`!!document.querySelector(".home")`)); i += 1) await page.eval(PRESS("‹ 返回", HOME));
};

/** Home -> records (each tab) -> leaderboards -> home -> members -> home; the presses not found. */
async function visitRecordScreens(page) {
  const steps = [
    ["训练记录", ".rec-screen"],
    ["最近训练", ".rec-screen"],
    ["评估", ".rec-screen"],
    ["勋章", ".rec-screen"],
    ["排行榜 ›", ".lb-screen"],
    ["进步榜", ".lb-screen"],
    ["打卡榜", ".lb-screen"],
    ["back", HOME],
    ["css:button[aria-label='菜单']", "[role='menu']"],
    ["css:[role='menu'] button", ".mem-screen"],
    ["back", HOME],
  ];
  const missed = [];
  for (const [pick, selector] of steps) {
    if (pick === "back") await BACK_HOME(page);
    else if (!(await page.eval(PRESS(pick, selector)))) missed.push(pick);
    await sleep(700);
  }
  await BACK_HOME(page);
  return missed;
}

async function measure(count, label) {
  const home = makeHome(`memory-${label}`);
  const size = writeStoreFiles(appDataDir(home), count, trialsPerSession);
  await firstStart(exe, home, x.display);
  const runs = [];
  for (let round = 0; round < rounds; round += 1) {
    const app = await launch({ exe, home, display: x.display });
    try {
      await app.page.waitFor(`!!document.querySelector(".app-frame:not([aria-busy]) .home-card:not(:disabled)")`, 120_000);
      const started = await settled(app.child.pid);
      const missed = await visitRecordScreens(app.page);
      const visited = await settled(app.child.pid);
      const heap = await jsHeapMb(app.page);
      const collected = await settled(app.child.pid);
      runs.push({ started, visited, collected, heap, missed });
    } finally {
      await app.stop();
    }
  }
  return { size, runs };
}

const x = await startXvfb();
let empty;
let full;
try {
  empty = await measure(0, "empty");
  full = await measure(sessions, "full");
} finally {
  x.stop();
}

const mb = (v) => `${v.toFixed(0)} MB`;
const med = (runs, at, role, k = "rss") => median(runs.map((r) => r[at][role]?.[k] ?? 0));
const line = (runs, at) =>
  ["program", "web", "network"]
    .map((role) => `${role} ${mb(med(runs, at, role))}` + (process.env.BENCH_DETAIL ? ` (anon ${mb(med(runs, at, role, "anon"))}, file ${mb(med(runs, at, role, "file"))})` : ""))
    .join(", ") + `; together ${mb(med(runs, at, "total"))}`;

console.log(
  `Real window, RSS of the program with its web and network processes, median of ${rounds} starts; ` +
    `${sessions} sessions of ${trialsPerSession} trials make a data file of ${(full.size / 1e6).toFixed(1)} MB:`,
);
for (const [name, m] of [["no sessions", empty], [`${sessions} sessions`, full]]) {
  console.log(`   ${name}, after the start: ${line(m.runs, "started")}`);
  console.log(`   ${name}, after the records screens: ${line(m.runs, "visited")}`);
  console.log(`   ${name}, after a full collection of the page's script heap: ${line(m.runs, "collected")}; script heap ${mb(median(m.runs.map((r) => r.heap)))}`);
  const missed = [...new Set(m.runs.flatMap((r) => r.missed))];
  if (missed.length) console.log(`   (not found: ${missed.join(", ")})`);
}
const AT = { started: "after the start", visited: "after the records screens", collected: "after a full collection" };
for (const at of ["started", "visited", "collected"]) {
  const cost = med(full.runs, at, "total") - med(empty.runs, at, "total");
  console.log(
    `   the data costs ${mb(cost)} ${AT[at]}: ${(cost / (full.size / 1048576)).toFixed(2)} times its size on disk (target at most 1)`,
  );
}

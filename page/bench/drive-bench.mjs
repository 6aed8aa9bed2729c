// Drive road generator benchmark, in Node:
//   node bench/drive-bench.mjs            (from page/)
// Times buildDriveSchedule for a 3,600-s round (target: under 5 ms) for every task, at
// difficulty 1 and under tier-3 rapid rules, and a round's worth of cache rebuilds (the
// round model regenerates its look-ahead once per second).
import { fileURLToPath } from "node:url";
import { build } from "vite";

/** One module of the drive game, built into a plain ES module and loaded. */
async function load(entry) {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: fileURLToPath(new URL("..", import.meta.url)),
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: { entry: fileURLToPath(new URL(`../games/drive/${entry}.ts`, import.meta.url)), formats: ["es"], fileName: entry },
      rollupOptions: { external: [] },
    },
  });
  const code = (Array.isArray(result) ? result : [result]).flatMap((o) => o.output).find((item) => item.type === "chunk").code;
  return import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`);
}

const bundle = await load("session");
const schedule = await load("schedule");
const config = await load("config");

const { buildDriveSchedule } = schedule;
const { normalizeDriveConfig, applyDriveDifficulty } = config;
const { DriveSession } = bundle;

function time(run, rounds = 200, warm = 20) {
  for (let i = 0; i < warm; i += 1) run();
  const samples = [];
  for (let i = 0; i < rounds; i += 1) {
    const t0 = performance.now();
    run();
    samples.push(performance.now() - t0);
  }
  samples.sort((a, b) => a - b);
  return { median: samples[samples.length >> 1], p95: samples[Math.floor(samples.length * 0.95)], max: samples[samples.length - 1] };
}

const fmt = (r) => `median ${r.median.toFixed(3)} ms, p95 ${r.p95.toFixed(3)} ms, max ${r.max.toFixed(3)} ms`;
const cases = [
  ["free, difficulty 1, ramp", normalizeDriveConfig({ task: "free", route: "random", progression: "ramp", durationSeconds: 3600 })],
  ["rhythm, difficulty 2, 100 bpm", normalizeDriveConfig({ task: "rhythm", route: "random", difficulty: 2, bpm: 100, durationSeconds: 3600 })],
  ["reaction, difficulty 1", normalizeDriveConfig({ task: "reaction", route: "random", durationSeconds: 3600 })],
  ["tier 3 free (rapid, two cars)", { ...applyDriveDifficulty(3, { task: "free" }), durationSeconds: 3600 }],
  ["tier 3 rhythm (rapid, two cars)", { ...applyDriveDifficulty(3, { task: "rhythm", bpm: 100 }), durationSeconds: 3600 }],
  ["tier 3 reaction (rapid, two cars)", { ...applyDriveDifficulty(3, { task: "reaction" }), durationSeconds: 3600 }],
];
console.log("buildDriveSchedule, 3,600-s round (target under 5 ms):");
for (const [name, c] of cases) {
  const targets = buildDriveSchedule(c, 3_600_000).length;
  console.log(`  ${name.padEnd(34)} ${String(targets).padStart(5)} targets: ${fmt(time(() => buildDriveSchedule(c, 3_600_000)))}`);
}
console.log("A 3,600-s round advanced at 60 frames per second, once (all cache rebuilds and judging; the");
console.log("rounds with barriers end at their third collision, the reaction round runs the full hour):");
for (const [name, c] of cases.slice(3)) {
  const r = time(() => {
    const s = new DriveSession(c, { randomId: () => "x", isoNow: () => "" });
    for (let t = 0; t <= 3_600_000; t += 1000 / 60) s.advance(t);
  }, 1, 0);
  console.log(`  ${name.padEnd(34)} whole round ${fmt(r)} `);
}

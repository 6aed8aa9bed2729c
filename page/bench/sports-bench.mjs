// Sports stage benchmark, in Node (no GPU: the renderer draws nothing):
//   node bench/sports-bench.mjs        (from page/)
// Script time per frame (physics, balls, nets) with the ball caps full: 8 basketballs,
// 18 soccer balls. Target: p95 under 3 ms.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "vite";
import { quantile } from "./harness-build.mjs";

const result = await build({
  configFile: false,
  logLevel: "silent",
  mode: "production",
  root: fileURLToPath(new URL("..", import.meta.url)),
  build: {
    write: false,
    minify: false,
    target: "es2022",
    assetsInlineLimit: 100_000_000,
    lib: { entry: fileURLToPath(new URL("./sports-bench-entry.ts", import.meta.url)), formats: ["es"], fileName: "sports" },
    rollupOptions: { external: [] },
  },
});
const dir = mkdtempSync(join(tmpdir(), "sports-bench-"));
const file = join(dir, "sports.mjs");
const output = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output ?? []);
writeFileSync(file, output.filter((o) => o.type === "chunk").map((o) => o.code).join("\n"));
const { runSports } = await import(pathToFileURL(file).href);
rmSync(dir, { recursive: true, force: true });


for (const [sport, interval] of [["basketball", 400], ["soccer", 300]]) {
  runSports(sport, 10, interval); // warm the engine's compiler
  const run = runSports(sport, 60, interval);
  const frames = run.frames.slice(600); // from when the caps are full
  console.log(
    `${sport.padEnd(10)} shots ${run.shots}, most balls ${run.mostBalls}, frames ${frames.length}: ` +
      `median ${quantile(frames, 0.5).toFixed(3)} ms, p95 ${quantile(frames, 0.95).toFixed(3)} ms, ` +
      `p99 ${quantile(frames, 0.99).toFixed(3)} ms, max ${Math.max(...frames).toFixed(3)} ms (target p95 < 3 ms)`,
  );
}

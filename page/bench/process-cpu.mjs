// What a benchmark in the real window can report besides frame times, which a busy machine
// stretches: the processor time the application's processes spent per second, by thread
// (the page's main thread, the software renderer's threads, ...), read from /proc, and the
// number of layers the web view composites on every frame.
import { execFileSync } from "node:child_process";
import fs from "node:fs";

const TICKS_PER_SECOND = 100;

/** A process and all its descendants. */
export function processTree(pid) {
  const all = [pid];
  try {
    for (const child of execFileSync("pgrep", ["-P", String(pid)]).toString().split("\n").filter(Boolean)) all.push(...processTree(Number(child)));
  } catch {
    // No children.
  }
  return all;
}

/** Processor ticks of every thread of the processes, keyed by process/thread id. */
export function threadTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    let process = "";
    let threads = [];
    try {
      process = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      threads = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of threads) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/\d+$/, "#");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        ticks.set(`${pid}/${tid}`, { name: `${process}/${name}`, ticks: Number(fields[11]) + Number(fields[12]) });
      } catch {
        // The thread ended.
      }
    }
  }
  return ticks;
}

/** Milliseconds of processor time per second between two readings, by thread name, largest first. */
export function cpuPerSecond(before, after, seconds, top = 6) {
  const byName = {};
  for (const [id, { name, ticks }] of after) {
    const spent = ((ticks - (before.get(id)?.ticks ?? 0)) * 1000) / TICKS_PER_SECOND / seconds;
    if (spent > 0) byName[name] = (byName[name] ?? 0) + spent;
  }
  const total = Object.values(byName).reduce((sum, v) => sum + v, 0);
  const threads = Object.fromEntries(
    Object.entries(byName)
      .sort((a, b) => b[1] - a[1])
      .slice(0, top)
      .map(([name, ms]) => [name, Math.round(ms)]),
  );
  return { total: Math.round(total), threads };
}

/** The web view's composited layers of the page now (through its inspector). */
export async function compositedLayers(page) {
  await page.send("LayerTree.enable");
  const document = await page.send("DOM.getDocument");
  const reply = await page.send("LayerTree.layersForNode", { nodeId: document.result.root.nodeId });
  return (reply.result?.layers ?? []).length;
}

// Latency from a motion notification leaving the fake BlueZ to the page's "motion-tap"
// listener running, in the real application under Xvfb: BlueZ central, listener task,
// emitter, web view and page bridge all in the path.
//
//   node bench/bluetooth_motion/page_latency.mjs [--taps 1000] [--interval-ms 5]
//                                               [--sensors 1|2] [--warm-up 50]
//
// The fake BlueZ (page_latency_peer.py beside this file) writes its wall-clock
// microseconds, mod 2^32, into each packet's peak time just before it emits the
// notification; the page gets it back unchanged as `peakUs` and notes Date.now() and
// performance.now() when its listener runs. Both ends read the same wall clock.
// Date.now() has 1 ms resolution, so each latency read from it is 0 to 1 ms below the
// true one; performance.now(), aligned with the wall clock at start, refines it where the
// web view gives it a finer resolution. Each send is moved by a random fraction of a
// millisecond, so that the truncation is spread evenly and the mean can be corrected.
import fs from "node:fs";
import path from "node:path";
import { buildDir, launch, makeHome, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { startPeer } from "./peer_client.mjs";

const WRAP = 2 ** 32;
const TARGET_P99_MS = 4;
const WARM_UP_FIRST_SEQUENCE = 60000;

function options(argv) {
  const o = { taps: 1000, intervalMs: 5, sensors: 1, warmUp: 50 };
  const names = { "--taps": "taps", "--interval-ms": "intervalMs", "--sensors": "sensors", "--warm-up": "warmUp" };
  for (let i = 0; i < argv.length; i += 2) {
    const key = names[argv[i]];
    const value = Number(argv[i + 1]);
    if (!key || !Number.isFinite(value) || value < 0) {
      throw new Error(`unknown or bad option ${argv[i]} ${argv[i + 1] ?? ""}`);
    }
    o[key] = value;
  }
  if (o.sensors !== 1 && o.sensors !== 2) throw new Error("--sensors takes 1 or 2");
  if (o.taps < 1 || o.taps + o.warmUp > WARM_UP_FIRST_SEQUENCE) throw new Error("--taps out of range");
  return o;
}


// Runs in the page: the listener keeps its work to two clock reads and a push.
const INSTALL_LISTENER = `(() => {
  const taps = [];
  window.__latencyTaps = taps;
  window.__WEXEL_INTERNALS__.listen("motion-tap", (e) => {
    const wall = Date.now();
    const fine = performance.now();
    taps.push([wall, fine, e.payload]);
  });
  return true;
})()`;

// Runs in the page: the finest step of performance.now(), and the offset of
// timeOrigin + performance.now() from the wall clock, read at Date.now() ticks (a tick is
// seen at most a spin late, so the smallest difference is the closest).
const ALIGN_CLOCKS = `(() => {
  let step = Infinity;
  for (let i = 0, last = performance.now(); i < 200000; i++) {
    const now = performance.now();
    if (now !== last) { step = Math.min(step, now - last); last = now; }
  }
  let offset = Infinity;
  for (let k = 0; k < 40; k++) {
    const before = Date.now();
    let wall;
    while ((wall = Date.now()) === before) {}
    offset = Math.min(offset, performance.timeOrigin + performance.now() - wall);
  }
  return { step, offset, origin: performance.timeOrigin };
})()`;

function signedWrapUs(arrivalUs, sentUs) {
  const d = (((arrivalUs - sentUs) % WRAP) + WRAP) % WRAP;
  return d >= WRAP / 2 ? d - WRAP : d;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.round(p * (sorted.length - 1)))];
}

function summary(values) {
  const s = [...values].sort((a, b) => a - b);
  const mean = s.reduce((a, v) => a + v, 0) / s.length;
  return { median: percentile(s, 0.5), p99: percentile(s, 0.99), max: s[s.length - 1], mean };
}

const fmt = (ms) => ms.toFixed(3);

async function main() {
  const o = options(process.argv.slice(2));
  const exe = path.join(buildDir, "quillan");
  if (!fs.existsSync(exe)) throw new Error(`${exe} is missing: run bash scripts/build.sh first`);

  const cleanup = [];
  try {
    const peer = startPeer(o.sensors);
    cleanup.push(() => peer.stop());
    const ready = await peer.next(20000);

    const x = await startXvfb();
    cleanup.push(() => x.stop());
    const home = makeHome("page-latency");
    cleanup.push(() => fs.rmSync(home, { recursive: true, force: true }));
    const app = await launch({ exe, home, display: x.display, env: { DBUS_SYSTEM_BUS_ADDRESS: ready.address } });
    cleanup.push(() => app.stop());
    const page = app.page;
    await page.waitFor(`document.title === "Quillan" && !!window.__WEXEL_INTERNALS__`);
    await page.eval(INSTALL_LISTENER);

    const invoke = (cmd, args) =>
      page.eval(`window.__WEXEL_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then(
        (value) => ({ value }), (error) => ({ error }))`);
    const names = ["VX Sensor L", "VX Sensor R"].slice(0, o.sensors);
    let ids = [];
    for (let attempt = 0; attempt < 3 && ids.length < names.length; attempt++) {
      const scan = await invoke("scan_bluetooth_motion_devices", {});
      if (scan.error) throw new Error(`scan failed: ${JSON.stringify(scan.error)}`);
      ids = names.map((n) => scan.value.find((d) => d.name === n)?.id).filter(Boolean);
    }
    if (ids.length < names.length) throw new Error("the scan did not find the simulated sensors");
    const selected =
      ids.length === 1
        ? await invoke("select_bluetooth_motion_device", { deviceId: ids[0] })
        : await invoke("select_bluetooth_motion_devices", { deviceIds: ids });
    if (selected.error) throw new Error(`selection failed: ${JSON.stringify(selected.error)}`);

    const clocks = await page.eval(ALIGN_CLOCKS);

    // Taps sent while the page is left alone: nothing polls it until the peer is done.
    async function burst(count, firstSequence) {
      await page.eval("(window.__latencyTaps.length = 0, true)");
      peer.send({ cmd: "send", count, intervalMs: o.intervalMs, jitterMs: 1, firstSequence });
      const sent = await peer.next(count * o.intervalMs + 30000);
      if (sent.unheard) throw new Error(`${sent.unheard} notifications found no subscriber`);
      try {
        await page.waitFor(`window.__latencyTaps.length >= ${count}`, 5000);
      } catch {}
      await sleep(300); // time for a late duplicate to show
      return { sent, taps: await page.eval("window.__latencyTaps") };
    }

    if (o.warmUp > 0) await burst(o.warmUp, WARM_UP_FIRST_SEQUENCE);
    const { sent, taps } = await burst(o.taps, 0);

    const bySequence = new Map();
    const coarse = [];
    const fine = [];
    let strays = 0;
    for (const [wall, finePage, payload] of taps) {
      const seq = payload.sequence;
      if (seq >= o.taps) {
        strays++;
        continue;
      }
      bySequence.set(seq, (bySequence.get(seq) ?? 0) + 1);
      if (bySequence.get(seq) > 1) continue;
      coarse.push(signedWrapUs((wall * 1000) % WRAP, payload.peakUs) / 1000);
      const fineWallUs = Math.round((clocks.origin + finePage - clocks.offset) * 1000);
      fine.push(signedWrapUs(fineWallUs % WRAP, payload.peakUs) / 1000);
    }
    let missing = 0;
    let duplicated = 0;
    for (let s = 0; s < o.taps; s++) {
      const n = bySequence.get(s) ?? 0;
      if (n === 0) missing++;
      if (n > 1) duplicated++;
    }

    const c = summary(coarse);
    const lines = [];
    lines.push(
      `"motion-tap" latency, fake BlueZ notification -> page listener, ${o.taps} taps every ${o.intervalMs} ms, ` +
        `${o.sensors} sensor${o.sensors > 1 ? "s" : ""} (after ${o.warmUp} warm-up taps)`,
    );
    lines.push(
      `  taps received once: ${o.taps - missing - duplicated} of ${o.taps} ` +
        `(missing ${missing}, duplicated ${duplicated}, stray ${strays})`,
    );
    lines.push(`  sender: worst lag behind its schedule ${fmt(sent.lateMs)} ms`);
    lines.push(`  by Date.now() (1 ms resolution: each reading is 0 to 1 ms below the true latency):`);
    lines.push(`    median ${fmt(c.median)} ms, p99 ${fmt(c.p99)} ms, max ${fmt(c.max)} ms`);
    lines.push(`    so the true p99 lies in [${fmt(c.p99)}, ${fmt(c.p99 + 1)}) ms`);
    lines.push(`    mean ${fmt(c.mean + 0.5)} ms (corrected by +0.5 ms for the truncation)`);
    let verdict;
    if (c.p99 + 1 <= TARGET_P99_MS) verdict = "met";
    else if (c.p99 >= TARGET_P99_MS) verdict = "NOT met";
    if (clocks.step < 0.5) {
      const f = summary(fine);
      lines.push(
        `  by performance.now() (step ${fmt(clocks.step)} ms, aligned with the wall clock at Date.now() ticks):`,
      );
      lines.push(`    median ${fmt(f.median)} ms, p99 ${fmt(f.p99)} ms, max ${fmt(f.max)} ms`);
      verdict ??= f.p99 < TARGET_P99_MS ? "met (by performance.now())" : "NOT met (by performance.now())";
    } else {
      lines.push(`  performance.now() steps by ${fmt(clocks.step)} ms here: no finer reading than Date.now()`);
      verdict ??= "undecided at 1 ms resolution";
    }
    lines.push(`  target p99 < ${TARGET_P99_MS} ms: ${verdict}`);
    console.log(lines.join("\n"));
    return missing === 0 && duplicated === 0 ? 0 : 1;
  } finally {
    for (const step of cleanup.reverse()) {
      try {
        await step();
      } catch {}
    }
  }
}

main().then(
  (code) => process.exit(code),
  (e) => {
    console.error(e.message ?? e);
    process.exit(1);
  },
);

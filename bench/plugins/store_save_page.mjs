// Store `set` + `save` of a 2 MB value from the real page, while a second loop pings the
// shell with an inline command: the longest ping is the longest time the window's main
// thread was held up. Usage: node bench/plugins/store_save_page.mjs [rounds]
import path from "node:path";
import { buildDir, launch, makeHome, startXvfb } from "../../tests/e2e/harness.mjs";

const rounds = Number(process.argv[2] ?? 10);

const x = await startXvfb();
const app = await launch({ exe: path.join(buildDir, "quillan"), home: makeHome("store-bench"), display: x.display });
try {
  await app.page.waitFor(`document.title === "Quillan"`);
  const results = await app.page.eval(`(async () => {
    const w = window.__WEXEL_INTERNALS__;
    const rid = await w.invoke("plugin:store|load", { path: "bench-store.json", options: { autoSave: false } });
    const shapes = {
      text: "x".repeat(2 * 1024 * 1024),
      records: Array.from({ length: 16000 }, (_, i) => ({ expectedAtMs: 1000.5 * i, tapAtMs: 1003.25 * i, timingErrorMs: -12.5, correct: i % 3 !== 0, inputSource: "motion", index: i })),
    };
    const out = {};
    for (const [name, value] of Object.entries(shapes)) {
      const totals = [], setPings = [], savePings = [];
      // Pings the shell until \`work\` ends; the longest ping is the longest main-thread stall
      // (the page's own work between pings, such as serialising the value, counts too).
      const during = async (work) => {
        let running = true, longest = 0;
        const pinger = (async () => {
          while (running) {
            const t = performance.now();
            await w.invoke("audio_clock_now");
            longest = Math.max(longest, performance.now() - t);
          }
        })();
        await work();
        running = false;
        await pinger;
        return longest;
      };
      for (let r = 0; r < ${rounds}; r++) {
        const t0 = performance.now();
        setPings.push(await during(() => w.invoke("plugin:store|set", { rid, key: "big", value })));
        savePings.push(await during(() => w.invoke("plugin:store|save", { rid })));
        totals.push(performance.now() - t0);
      }
      const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
      out[name] = { size: JSON.stringify(value).length, total: med(totals), set: [med(setPings), Math.max(...setPings)], save: [med(savePings), Math.max(...savePings)] };
    }
    return out;
  })()`);
  for (const [name, r] of Object.entries(results))
    console.log(
      `${name} (${(r.size / 1e6).toFixed(2)} MB JSON): set + save median ${r.total.toFixed(0)} ms; longest ping during save: median ${r.save[0].toFixed(0)} ms, max ${r.save[1].toFixed(0)} ms (target at most 16 ms); during set (includes the page serialising the value): median ${r.set[0].toFixed(0)} ms, max ${r.set[1].toFixed(0)} ms`,
    );
} finally {
  await app.stop();
  x.stop();
}

// Switching home -> records -> home in the real application under Xvfb, with a signed-in
// staff account whose data file holds 5,000 sessions of 54 trials (the subject's records
// are a quarter of them). Needs a build (scripts/build.sh). Target: under 150 ms each.
//   node bench/records-switch-window.mjs [sessions] [trialsPerSession] [rounds]   (from page/)
// Each round is a fresh start of the application: its first switch to the records screen
// computes the records' figures, the later ones find them computed. A switch is timed in the
// page from the button press until the new screen is in the document and a frame was drawn.
// Each screen stays shown for BENCH_DWELL_MS (default 500 ms, a person's look at it) before
// the next press; with 0 the press comes the moment the frame is drawn, while the web view is
// still painting that screen's tiles behind it, and the switch waits for them.
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { firstStart, writeStoreFiles } from "./window-data.mjs";
import { median } from "./harness-build.mjs";

const sessions = Number(process.argv[2] ?? 5000);
const trialsPerSession = Number(process.argv[3] ?? 54);
const rounds = Number(process.argv[4] ?? 3);
const exe = path.join(buildDir, "quillan");
const dwell = Number(process.env.BENCH_DWELL_MS ?? 500);

// Resolves with the times from the press until the screen is in the document (the page's own
// work: render and commit) and until the frame after it was drawn.
const SWITCH = (label, selector) => `new Promise((resolve) => {
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.includes(${JSON.stringify(label)}));
  if (!button) return resolve(null);
  let inDocument = null;
  const started = performance.now();
  const drawn = () => requestAnimationFrame(() => setTimeout(() => resolve({ inDocument, drawn: performance.now() - started }), 0));
  const observer = new MutationObserver(() => {
    if (!document.querySelector(${JSON.stringify(selector)})) return;
    inDocument = performance.now() - started;
    observer.disconnect();
    drawn();
  });
  observer.observe(document.body, { childList: true, subtree: true });
  button.click();
})`;

const x = await startXvfb();
const home = makeHome("records-switch");
const size = writeStoreFiles(appDataDir(home), sessions, trialsPerSession);

await firstStart(exe, home, x.display);

const first = [];
const records = [];
const back = [];
try {
  for (let round = 0; round < rounds; round += 1) {
    const app = await launch({ exe, home, display: x.display });
    try {
      // The home shows from its summary first; the switch is timed once the data set is in.
      await app.page.waitFor(`!!document.querySelector(".app-frame:not([aria-busy]) .home-card:not(:disabled)")`, 120_000);
      await sleep(1000); // the start settles (the records module arrives meanwhile)
      for (let i = 0; i < 4; i += 1) {
        const there = await app.page.eval(SWITCH("训练记录", ".rec-screen"));
        if (dwell > 0) await sleep(dwell);
        const home = await app.page.eval(SWITCH("‹ 返回", ".home"));
        if (dwell > 0) await sleep(dwell);
        if (there === null || home === null) throw new Error("a switch button was not found");
        (i === 0 ? first : records).push(there);
        back.push(home);
        if (process.env.BENCH_DETAIL) console.log(`   round ${round} switch ${i}: records ${JSON.stringify(there)}, home ${JSON.stringify(home)}`);
      }
    } finally {
      await app.stop();
    }
  }
} finally {
  x.stop();
}

const ms = (v) => `${v.toFixed(0)} ms`;
const both = (list, key) => list.map((t) => t[key]);
const line = (list) =>
  `median ${ms(median(both(list, "drawn")))}, max ${ms(Math.max(...both(list, "drawn")))} (in the document after ${ms(median(both(list, "inDocument")))})`;
console.log(
  `Real window, ${sessions} sessions of ${trialsPerSession} trials (data file ${(size / 1e6).toFixed(1)} MB), ${rounds} starts, each screen shown ${dwell} ms:`,
);
console.log(`   first home -> records of each start: ${first.map((t) => `${ms(t.drawn)} (in the document ${ms(t.inDocument)})`).join(", ")}; target 150 ms`);
console.log(`   later home -> records: ${line(records)}`);
console.log(`   records -> home: ${line(back)}`);

// What a frame that changes a small area of the window costs the application's processes, in
// the real application under Xvfb (window as configured, software GL): on the home screen,
// 60 frames in a row each change the colour of one button, then the processor time the
// application's processes spent is divided by the frames. A compositor that redraws the whole
// window for every frame pays for all of it; one that redraws only the changed area pays for
// the button. Needs a build (scripts/build.sh).
//   node bench/repaint-cost-window.mjs [rounds]   (from page/)
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, sleep, startXvfb } from "../../tests/e2e/harness.mjs";
import { processTree, threadTicks } from "./process-cpu.mjs";
import { firstStart, writeStoreFiles } from "./window-data.mjs";

const rounds = Number(process.argv[2] ?? 3);
const FRAMES = 60;
const exe = path.join(buildDir, "quillan");

const SMALL_CHANGES = `new Promise((resolve) => {
  const button = document.querySelector(".app-signout") ?? document.querySelector("button");
  let frame = 0;
  const step = () => {
    button.style.color = frame % 2 ? "rgb(200, 0, 0)" : "rgb(0, 0, 200)";
    if (++frame < ${FRAMES}) requestAnimationFrame(step);
    else requestAnimationFrame(() => resolve(true));
  };
  requestAnimationFrame(step);
})`;

const ticksOf = (pid) => [...threadTicks(processTree(pid)).values()].reduce((sum, t) => sum + t.ticks, 0);

const x = await startXvfb();
const home = makeHome("repaint-cost");
writeStoreFiles(appDataDir(home), 200, 54);
await firstStart(exe, home, x.display);
const perFrame = [];
try {
  const app = await launch({ exe, home, display: x.display });
  try {
    await app.page.waitFor(`!!document.querySelector(".app-frame:not([aria-busy]) .home-card:not(:disabled)")`, 120_000);
    await sleep(5000); // the start's own drawing is over
    for (let round = 0; round < rounds; round += 1) {
      const before = ticksOf(app.child.pid);
      await app.page.eval(SMALL_CHANGES);
      await sleep(1000); // the last frames reach the screen
      const after = ticksOf(app.child.pid);
      perFrame.push(((after - before) * 10) / FRAMES);
    }
  } finally {
    await app.stop();
  }
} finally {
  x.stop();
}
console.log(
  `Processor time of the application's processes per frame that changes one button: ${perFrame.map((ms) => `${ms.toFixed(1)} ms`).join(", ")}`,
);

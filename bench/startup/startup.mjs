// Cold start to the first contentful paint: the application against the web view's own
// MiniBrowser opening the same built page from disk, alternating, in one run.
// Usage: node bench/startup/startup.mjs [rounds]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { buildDir, launch, makeHome, root, startXvfb } from "../../tests/e2e/harness.mjs";

const rounds = Number(process.argv[2] ?? 7);
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// The built page with relative asset paths, so that it opens from disk.
function pageCopy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quillan-page-"));
  fs.cpSync(path.join(root, "page/dist"), dir, { recursive: true });
  const index = path.join(dir, "index.html");
  fs.writeFileSync(index, fs.readFileSync(index, "utf8").replaceAll('"/assets/', '"./assets/').replaceAll('"/favicon', '"./favicon'));
  return index;
}

const firstPaint = `(() => {
  const e = performance.getEntriesByName("first-contentful-paint")[0] || performance.getEntriesByType("paint")[0];
  return e ? performance.timeOrigin + e.startTime : 0;
})()`;

async function measure(kind, x, indexFile) {
  const home = makeHome(`bench-${kind}`);
  const run =
    kind === "app"
      ? await launch({ exe: path.join(buildDir, "quillan"), home, display: x.display })
      : await launch({
          exe: miniBrowser,
          args: ["--enable-developer-extras=true", "--allow-file-access-from-file-urls=true", `file://${indexFile}`],
          home,
          display: x.display,
          urlPrefix: "file://",
        });
  try {
    const painted = await run.page.waitFor(firstPaint, 30000);
    const text = await run.page.eval(`document.getElementById("root")?.textContent ?? ""`);
    if (!text) throw new Error(`${kind}: nothing rendered`);
    return painted - run.started;
  } finally {
    await run.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const x = await startXvfb();
const indexFile = pageCopy();
const app = [];
const mini = [];
try {
  // One warm-up of each fills the system's file cache.
  await measure("app", x, indexFile);
  await measure("mini", x, indexFile);
  for (let i = 0; i < rounds; i++) {
    app.push(await measure("app", x, indexFile));
    mini.push(await measure("mini", x, indexFile));
  }
} finally {
  x.stop();
}
const a = median(app);
const m = median(mini);
console.log(`application cold start to first paint: median ${a.toFixed(0)} ms  (${app.map((v) => v.toFixed(0)).join(", ")})`);
console.log(`MiniBrowser, same page from disk:      median ${m.toFixed(0)} ms  (${mini.map((v) => v.toFixed(0)).join(", ")})`);
console.log(`ratio ${(a / m).toFixed(3)} (target at most 1.15)`);

// A finished run survives what the machine does right after "完成训练": the page's process
// killed, the program asked to end (as a logout does). Each time the run is in the data file
// after the next start, once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { buildDir, launch, makeHome, pageHelpers, signUpFirstSubject, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { finishARun, storedFiles } from "./stored_files.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let pulse;
let home;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  home = makeHome("finished-run");
});

after(() => {
  pulse?.stop();
  x?.stop();
});

const { dataFile, pendingFile, readJson, sessionIds } = storedFiles(() => home);

async function start() {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  await app.page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
  await app.page.eval(pageHelpers());
  return app;
}

/** The process ids of the program's web processes (its descendants named so). */
function webProcesses(pid) {
  const rows = execFileSync("ps", ["-eo", "pid=,ppid=,comm="]).toString().trim().split("\n");
  const procs = rows.map((r) => r.trim().split(/\s+/, 3)).map(([p, pp, comm]) => ({ pid: Number(p), ppid: Number(pp), comm }));
  const descendants = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of procs)
      if (descendants.has(p.ppid) && !descendants.has(p.pid)) {
        descendants.add(p.pid);
        grew = true;
      }
  }
  return procs.filter((p) => descendants.has(p.pid) && p.comm.startsWith("WebKitWebProces")).map((p) => p.pid);
}


async function waitForExit(app, limitMs) {
  const until = Date.now() + limitMs;
  while (!app.exited() && Date.now() < until) await sleep(20);
  return app.exited();
}

test("a run whose page process is killed 50 ms after 完成训练 is in the data file after the next start", async () => {
  const first = await start();
  try {
    await signUpFirstSubject(first.page);
  } finally {
    await first.stop();
  }

  const before = sessionIds();
  const app = await start();
  try {
    const [web] = webProcesses(app.child.pid);
    assert.ok(web, "the program has a web process");
    await finishARun(app.page);
    await sleep(50);
    process.kill(web, "SIGKILL");
    await sleep(1_000);
  } finally {
    await app.stop();
  }

  const again = await start();
  try {
    await again.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    const added = sessionIds().filter((id) => !before.includes(id));
    assert.equal(added.length, 1, `runs added: ${added}`);
    assert.equal(new Set(sessionIds()).size, sessionIds().length, "no run twice");
    assert.deepEqual(Object.keys(readJson(pendingFile())), []);
  } finally {
    await again.stop();
  }
});

test("a run whose program gets SIGTERM 30 ms after 完成训练 is on disk when it has ended, and in the data file once after the next start", async () => {
  const before = sessionIds();
  const app = await start();
  let ended;
  try {
    await finishARun(app.page);
    await sleep(30);
    app.child.kill("SIGTERM");
    ended = await waitForExit(app, 10_000);
  } finally {
    await app.stop();
  }
  assert.ok(ended, "the program ended");
  const onDisk = [...sessionIds(), ...Object.keys(readJson(pendingFile()))].filter((id) => !before.includes(id));
  assert.equal(new Set(onDisk).size, 1, `the run, in the data file or noted beside it: ${onDisk}`);

  const again = await start();
  try {
    await again.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    const added = sessionIds().filter((id) => !before.includes(id));
    assert.deepEqual(added, [...new Set(onDisk)]);
    assert.deepEqual(Object.keys(readJson(pendingFile())), []);
  } finally {
    await again.stop();
  }
});

// A run that the data file refused (its files, or the data folder itself, cannot be written,
// while the web view's own storage below it still can) is kept in the recovery copy; the next
// start writes it into the data file once and tells the user, and a later start adds nothing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, pageHelpers, signUpFirstSubject, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { finishARun, storedFiles } from "./stored_files.mjs";

const exe = path.join(buildDir, "quillan");
const RESTORED = "恢复缓存中有 1 条训练记录之前未能写入主数据文件，现已补写进主数据文件。";
let x;
let pulse;
let home;
let locked = [];

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
});

after(() => {
  unlock();
  pulse?.stop();
  x?.stop();
});

const { dataFile, pendingFile, readJson, sessionIds } = storedFiles(() => home);

/** Makes files or folders immutable: no write, rename or removal takes them (nor their entries). */
function lock(paths) {
  for (const file of paths) {
    execFileSync("chattr", ["+i", file]);
    locked.push(file);
  }
}

const UNWRITABLE = [
  ["the data file and the file of pending runs", () => [dataFile(), pendingFile()]],
  ["the data folder", () => [appDataDir(home)]],
];

function unlock() {
  for (const file of locked) execFileSync("chattr", ["-i", file]);
  locked = [];
}

async function start() {
  const app = await launch({ exe, home, display: x.display, env: { PULSE_SERVER: pulse.server } });
  await app.page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
  await app.page.eval(pageHelpers());
  return app;
}


for (const [what, unwritable] of UNWRITABLE)
test(`${what} unwritable: a run only the recovery copy holds is in the data file once after the next start, and the user is told`, async () => {
  home = makeHome("recovery-copy");
  const first = await start();
  try {
    await signUpFirstSubject(first.page);
  } finally {
    await first.stop();
  }
  const before = sessionIds();

  if (!fs.existsSync(pendingFile())) fs.writeFileSync(pendingFile(), "{}\n");
  lock(unwritable());
  const refused = await start();
  try {
    await finishARun(refused.page);
    await refused.page.waitFor(`__t.has("本次数据已暂存在浏览器恢复缓存中")`, 30_000);
  } finally {
    await refused.stop();
    unlock();
  }
  assert.deepEqual(sessionIds(), before, "the refused run is not in the data file yet");

  const again = await start();
  let added;
  try {
    await again.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    await again.page.waitFor(`__t.has(${JSON.stringify(RESTORED)})`, 15_000);
    added = sessionIds().filter((id) => !before.includes(id));
    assert.equal(added.length, 1, `runs added: ${added}`);
  } finally {
    await again.stop();
  }

  const third = await start();
  try {
    await third.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    await sleep(1_000);
    assert.equal(await third.page.eval(`__t.has(${JSON.stringify(RESTORED)})`), false, "no notice a second time");
    assert.deepEqual(
      sessionIds().filter((id) => !before.includes(id)),
      added,
      "the run once",
    );
  } finally {
    await third.stop();
  }
});

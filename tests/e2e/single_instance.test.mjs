// One running application per data directory, and a data file that survives a start killed
// in the middle of a save: a second start on the same home hands over to the running one (or,
// with no session bus to reach it through, ends with a message) and never opens its files.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, appEnv, buildDir, freePort, launch, makeHome, sleep, startSessionBus, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let bus;
let home;
const dataDir = () => appDataDir(home);
const dataFile = () => path.join(dataDir(), "lumora-data.json");

before(async () => {
  x = await startXvfb();
  home = makeHome("single");
  bus = await startSessionBus(home);
});

after(() => {
  bus?.stop();
  x?.stop();
});

/** Starts a second copy without waiting for a window; resolves with how it ended. */
async function secondStart(env) {
  const port = await freePort();
  const child = spawn(exe, [], { env: appEnv(home, x.display, port, env), stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d.toString()));
  child.stderr.on("data", (d) => (output += d.toString()));
  const ended = await new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      resolve({ code: null, timedOut: true });
    }, 60_000);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, timedOut: false });
    });
  });
  return { ...ended, output };
}

// Writes through the page's bridge, as the page's own saves do.
const commit = (app, set) =>
  app.page.eval(`(async () => {
    const I = window.__WEXEL_INTERNALS__;
    const rid = await I.invoke("plugin:store|load", { path: "lumora-data.json", options: { autoSave: true } });
    await I.invoke("plugin:store|commit", { rid, set: ${JSON.stringify(set)} });
    return true;
  })()`);

const storeFiles = () => fs.readdirSync(dataDir()).filter((name) => name.includes("lumora-data"));

test("a second start hands over to the running one, which keeps running and loses nothing", async () => {
  const env = { DBUS_SESSION_BUS_ADDRESS: bus.address };
  const first = await launch({ exe, home, display: x.display, env });
  try {
    await first.page.waitFor(`document.title === "Quillan"`);
    await commit(first, { "run:1": { trials: [1, 2, 3] } });

    const second = await secondStart(env);
    assert.equal(second.timedOut, false, second.output);
    assert.equal(second.code, 0, second.output);
    assert.match(second.output, /already running on the data directory .*: its window was brought to the front/);
    for (let i = 0; i < 100 && !/handed over to this one/.test(first.output()); i++) await sleep(50);
    assert.match(first.output(), /a later start on this data directory handed over to this one/);
    assert.equal(first.exited(), null);

    // A user whose language is Chinese reads the notice in Chinese.
    const chinese = await secondStart({ ...env, LANG: "zh_CN.UTF-8", LC_ALL: "", LC_MESSAGES: "", LANGUAGE: "" });
    assert.equal(chinese.code, 0, chinese.output);
    assert.match(chinese.output, /^Quillan 已在数据目录 .* 上运行：已把它的窗口调到最前面。$/m);

    // The first goes on saving; what it saved before is all there.
    await commit(first, { "run:2": { trials: [4] } });
    const saved = JSON.parse(fs.readFileSync(dataFile(), "utf8"));
    assert.deepEqual(saved, { "run:1": { trials: [1, 2, 3] }, "run:2": { trials: [4] } });
    assert.deepEqual(storeFiles(), ["lumora-data.json"]);
  } finally {
    await first.stop();
  }

  // Once the first has ended, a start runs as usual.
  const again = await launch({ exe, home, display: x.display, env });
  try {
    await again.page.waitFor(`document.title === "Quillan"`);
  } finally {
    await again.stop();
  }
});

test("with no session bus a second start ends with a message and opens nothing", async () => {
  const noBus = { DBUS_SESSION_BUS_ADDRESS: "", XDG_RUNTIME_DIR: path.join(home, "cache") };
  const first = await launch({ exe, home, display: x.display, env: noBus });
  try {
    await first.page.waitFor(`document.title === "Quillan"`);
    const before = fs.readFileSync(dataFile(), "utf8");
    const second = await secondStart(noBus);
    assert.equal(second.timedOut, false, second.output);
    assert.notEqual(second.code, 0, second.output);
    assert.match(second.output, /already running on the data directory .*no session bus.*This start ends without opening its files/s);
    assert.equal(first.exited(), null);
    assert.equal(fs.readFileSync(dataFile(), "utf8"), before);
  } finally {
    await first.stop();
  }
});

test("a start killed while it saves a large file leaves a valid file with every earlier record, and no leftover", async () => {
  const first = await launch({ exe, home, display: x.display });
  let killed = false;
  try {
    await first.page.waitFor(`document.title === "Quillan"`);
    await commit(first, { "run:3": { trials: [5] } });
    // About 60 MB, so that the write takes a while; killed once its temporary file is there.
    const saving = first.page
      .eval(`(async () => {
        const I = window.__WEXEL_INTERNALS__;
        const rid = await I.invoke("plugin:store|load", { path: "lumora-data.json", options: { autoSave: true } });
        const big = { sessions: Array.from({ length: 400000 }, (_, i) => ({ id: "s" + i, trials: [i, i + 1, i + 2] })) };
        await I.invoke("plugin:store|commit", { rid, set: { big } });
        return true;
      })()`)
      .catch(() => false);
    const deadline = Date.now() + 120_000;
    while (!killed && Date.now() < deadline) {
      if (fs.readdirSync(dataDir()).some((name) => name.startsWith(".lumora-data.json."))) {
        first.child.kill("SIGKILL");
        killed = true;
      } else await sleep(5);
    }
    await saving;
  } finally {
    await first.stop();
  }
  assert.ok(killed, "the save's temporary file never appeared");
  assert.ok(fs.readdirSync(dataDir()).some((name) => name.startsWith(".lumora-data.json.")), "nothing was left to clean up");

  const again = await launch({ exe, home, display: x.display });
  try {
    await again.page.waitFor(`document.title === "Quillan"`);
    const read = await again.page.eval(`(async () => {
      const I = window.__WEXEL_INTERNALS__;
      const rid = await I.invoke("plugin:store|load", { path: "lumora-data.json", options: { autoSave: true } });
      return await I.invoke("plugin:store|keys", { rid });
    })()`);
    // Every earlier record; the big value either whole or not at all.
    for (const key of ["run:1", "run:2", "run:3"]) assert.ok(read.includes(key), key);
    JSON.parse(fs.readFileSync(dataFile(), "utf8"));
    assert.deepEqual(storeFiles(), ["lumora-data.json"]);
  } finally {
    await again.stop();
  }
});

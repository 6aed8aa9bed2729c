// The data directory holds the accounts' recovery cache and the subjects' training data
// in the web view's local storage: after a start and a local-storage write nothing under
// it is readable by another user, also when an earlier version left it open.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { APP_ID, appDataDir, buildDir, launch, makeHome, sleep, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let app;
let home;
const dataDir = () => appDataDir(home);
const logDir = () => path.join(home, "state", APP_ID, "logs");

before(async () => {
  x = await startXvfb();
  home = makeHome("private");
  // What an earlier start left: open folders and an open file.
  fs.mkdirSync(dataDir(), { recursive: true, mode: 0o755 });
  fs.chmodSync(dataDir(), 0o755);
  fs.writeFileSync(path.join(dataDir(), "lumora-auth.json"), "{}", { mode: 0o644 });
  fs.mkdirSync(logDir(), { recursive: true, mode: 0o755 });
  fs.chmodSync(path.dirname(logDir()), 0o755);
  fs.chmodSync(logDir(), 0o755);
  app = await launch({ exe, home, display: x.display });
  await app.page.waitFor(`document.title === "Quillan"`);
});

after(async () => {
  await app?.stop();
  x?.stop();
});

// Whether another user (group or others) can read `file`: every folder from the data
// directory down must let them through, and the file must let them read.
function readableByOthers(top, file) {
  let dir = top;
  for (const part of path.relative(top, path.dirname(file)).split(path.sep).filter(Boolean).concat([null])) {
    if ((fs.statSync(dir).mode & 0o011) === 0) return false;
    if (part === null) break;
    dir = path.join(dir, part);
  }
  return (fs.statSync(file).mode & 0o044) !== 0;
}

function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile())
    .map((e) => path.join(e.parentPath ?? e.path, e.name));
}

test("no file under the data directory is readable by another user", async () => {
  await app.page.eval(`(localStorage.setItem("lumora-auth-v1", JSON.stringify({ hash: "secret" })), true)`);
  // Local storage reaches the disk a little later.
  let stored = [];
  for (let i = 0; i < 100 && stored.length === 0; i++) {
    stored = filesUnder(dataDir()).filter((f) => /localstorage/i.test(f));
    if (stored.length === 0) await sleep(100);
  }
  assert.ok(stored.length > 0, `no local storage file under ${dataDir()}: ${filesUnder(dataDir()).join(", ")}`);
  const open = filesUnder(dataDir()).filter((f) => readableByOthers(dataDir(), f));
  assert.deepEqual(open, []);
  assert.equal(fs.statSync(dataDir()).mode & 0o777, 0o700);
});

test("the log directory and the folder above it are the user's alone", () => {
  assert.equal(fs.statSync(logDir()).mode & 0o777, 0o700);
  assert.equal(fs.statSync(path.dirname(logDir())).mode & 0o777, 0o700);
});

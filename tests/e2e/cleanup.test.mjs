// A test that fails, times out or is ended by a signal still stops everything it started:
// X server, sound server and processes that left its process group.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { sleep } from "./harness.mjs";

const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), "fixtures/leaves_processes.mjs");

/** The running processes whose environment holds `entry`. */
function carrying(entry) {
  const found = [];
  for (const pid of fs.readdirSync("/proc").filter((e) => /^\d+$/.test(e))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/environ`).toString().split("\0").includes(entry)) found.push(Number(pid));
    } catch {}
  }
  return found;
}

for (const { name, args, mode, signal } of [
  { name: "a failed test", args: ["--test"], mode: "fail" },
  { name: "a test past its time limit", args: ["--test", "--test-timeout=20000"], mode: "hang" },
  { name: "SIGTERM to the test file", args: [], mode: "hang", signal: "SIGTERM" },
  { name: "SIGINT to the test file", args: [], mode: "hang", signal: "SIGINT" },
]) {
  test(`${name} leaves nothing running`, async () => {
    const started = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "quillan-cleanup-")), "started");
    const entry = `STARTED_FILE=${started}`;
    const env = { ...process.env, MODE: mode, STARTED_FILE: started };
    // The fixture runs as a test run of its own, not as part of this one.
    delete env.NODE_TEST_CONTEXT;
    const child = spawn(process.execPath, [...args, fixture], { env, stdio: "ignore" });
    const ended = new Promise((resolve) => child.on("exit", resolve));
    try {
      for (let i = 0; i < 600 && !fs.existsSync(started); i += 1) await sleep(50);
      assert.ok(fs.existsSync(started), "the fixture started its processes");
      // Xvfb, the sound server, its tone and the daemon (and the test processes themselves).
      assert.ok(carrying(entry).length >= 4, `started: ${carrying(entry).length}`);
      fs.writeFileSync(`${started}.go`, "");
      if (signal) child.kill(signal);
      await ended;
      for (let i = 0; i < 40 && carrying(entry).length; i += 1) await sleep(50);
      assert.deepEqual(carrying(entry), []);
    } finally {
      for (const pid of carrying(entry)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {}
      }
    }
  });
}

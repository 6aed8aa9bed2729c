// The real application in a real window: page served from the asset table, IPC round
// trips, events from native worker threads.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { buildDir, launch, makeHome, screenshot, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let app;

before(async () => {
  x = await startXvfb();
  app = await launch({ exe, home: makeHome("shell"), display: x.display });
});

after(async () => {
  await app?.stop();
  x?.stop();
});

test("the window shows the page and its title", async () => {
  await app.page.waitFor(`document.title === "Quillan" && document.getElementById("root").textContent.length > 0`);
  const url = await app.page.eval("location.href");
  assert.equal(url, "wexel://localhost/index.html");
  // The page runs in a secure context (crypto.subtle, randomUUID).
  assert.equal(await app.page.eval("window.isSecureContext && typeof crypto.randomUUID()"), "string");
  screenshot(x.display, "shell-first-screen");
});

test("an unknown command answers the shell's text with the name as sent", async () => {
  const reply = await app.page.eval(
    `window.__WEXEL_INTERNALS__.invoke("No_Such_Command ").then(() => "resolved", (e) => e)`,
  );
  assert.equal(reply, "Command No_Such_Command  not found");
});

test("an inline command answers JSON", async () => {
  // audio_clock_now never fails: its answer is the wall clock in milliseconds.
  const before = Date.now();
  const now = await app.page.eval(`window.__WEXEL_INTERNALS__.invoke("audio_clock_now").catch((e) => "error: " + e)`);
  const after = Date.now();
  assert.equal(typeof now, "number", `answered ${JSON.stringify(now)}`);
  assert.ok(now >= before - 1000 && now <= after + 1000, `clock ${now} outside ${before}..${after}`);
});

test("events emitted on a native worker thread reach page listeners", async () => {
  const payload = await app.page.eval(`new Promise((resolve) => {
      const internals = window.__WEXEL_INTERNALS__;
      const id = internals.listen("bluetooth-motion-status", (e) => { internals.unlisten("bluetooth-motion-status", id); resolve(e.payload); });
      internals.invoke("disconnect_bluetooth_motion_devices").catch((e) => resolve({ error: e }));
    })`);
  assert.deepEqual(Object.keys(payload), [
    "connected", "deviceId", "deviceName", "batteryPercent", "batteryMillivolts", "batteryCharging", "externalPower", "message",
  ]);
  assert.equal(payload.connected, false);
});

test("calls are served in the order sent, also behind a large argument", async () => {
  const length = await app.page.eval(`(async () => {
    const w = window.__WEXEL_INTERNALS__;
    const rid = await w.invoke("plugin:store|load", { path: "order.json", options: { autoSave: false } });
    const written = w.invoke("plugin:store|set", { rid, key: "k", value: "y".repeat(300000) });
    const read = w.invoke("plugin:store|get", { rid, key: "k" });
    await written;
    const [value, exists] = await read;
    return exists ? value.length : -1;
  })()`);
  assert.equal(length, 300000);
});

test("a command's events reach the page before its reply, over both transports", async () => {
  const seen = await app.page.eval(`(async () => {
    const I = window.__WEXEL_INTERNALS__;
    const seen = [];
    const id = I.listen("order-probe", (e) => seen.push("event " + e.payload));
    for (let i = 0; i < 10; i++) {
      await I.invoke("plugin:event|emit", { event: "order-probe", payload: i });
      seen.push("reply " + i);
      const body = new TextEncoder().encode(JSON.stringify({ event: "order-probe", payload: 100 + i }));
      await I.invoke("plugin:event|emit", body, { headers: { "Content-Type": "application/json" } });
      seen.push("reply " + (100 + i));
    }
    I.unlisten("order-probe", id);
    return seen;
  })()`);
  const expected = [];
  for (let i = 0; i < 10; i++) expected.push(`event ${i}`, `reply ${i}`, `event ${100 + i}`, `reply ${100 + i}`);
  assert.deepEqual(seen, expected);
});

test("1280 x 800 and the minimum 800 x 520 are the page's size; the menu bar comes on top", async () => {
  const inner = await app.page.eval(`({ w: window.innerWidth, h: window.innerHeight })`);
  assert.deepEqual(inner, { w: 1280, h: 800 });
  const env = { ...process.env, DISPLAY: x.display };
  // The toolkit's hidden leader window carries the title too; the real one has the hints.
  const ids = execFileSync("xdotool", ["search", "--name", "^Quillan$"], { env }).toString().trim().split("\n");
  const hinted = ids.map((id) => ({ id, hints: execFileSync("xprop", ["-id", id, "WM_NORMAL_HINTS"], { env }).toString() }));
  const { id, hints } = hinted.find((w) => /minimum size/.test(w.hints));
  const info = execFileSync("xwininfo", ["-id", id], { env }).toString();
  const outer = Number(info.match(/Height: (\d+)/)[1]);
  const [, minW, minH] = hints.match(/minimum size: (\d+) by (\d+)/).map(Number);
  const bar = outer - inner.h;
  assert.ok(bar > 0, `menu bar height ${bar}`);
  assert.deepEqual({ minW, minPageH: minH - bar }, { minW: 800, minPageH: 520 });
});

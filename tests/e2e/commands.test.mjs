// One call from the real page for each kind of reply: JSON, raw bytes and error text.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";

let x;
let pulse;
let app;
let home;
const invoke = (cmd, args = {}) =>
  app.page.eval(`window.__WEXEL_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})
    .then((value) => ({ ok: true, value: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value }),
          (error) => ({ ok: false, error }))`);

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  home = makeHome("commands");
  app = await launch({
    exe: path.join(buildDir, "quillan"),
    home,
    display: x.display,
    env: { PULSE_SERVER: pulse.server },
  });
  await app.page.waitFor(`document.title === "Quillan"`);
});

after(async () => {
  await app?.stop();
  pulse?.stop();
  x?.stop();
});

test("JSON replies: a neck-training session is saved and read back", async () => {
  const saved = await invoke("save_neck_raw_session", { accountId: "acc1", sessionId: "s1", samples: [{ t: 1.5, v: -2 }] });
  assert.deepEqual(saved, { ok: true, value: "neck-raw/acc1/s1.json" });
  assert.ok(fs.existsSync(path.join(appDataDir(home), "neck-raw", "acc1", "s1.json")));
  const read = await invoke("read_neck_raw_sessions", { accountIds: ["acc1"] });
  assert.deepEqual(read, { ok: true, value: { acc1: { s1: [{ t: 1.5, v: -2 }] } } });
  assert.deepEqual(await invoke("has_audio_input"), { ok: true, value: true });
});

test("raw bytes: a microphone capture comes back as one little-endian block", async () => {
  assert.deepEqual(await invoke("start_mic_capture"), { ok: true, value: null });
  // Generous: the first buffers of a new stream can take a while on a loaded machine.
  await sleep(3000);
  const stopped = await invoke("stop_mic_capture", { debug: false });
  assert.equal(stopped.ok, true, JSON.stringify(stopped.error));
  const bytes = Buffer.from(stopped.value.bytes);
  assert.ok(bytes.length > 16 && (bytes.length - 16) % 4 === 0, `length ${bytes.length}`);
  const start = bytes.readDoubleLE(0);
  const rate = bytes.readDoubleLE(8);
  assert.equal(rate, 48000);
  assert.ok(Math.abs(start - Date.now()) < 5000, `start ${start}`);
});

test("error texts: a body's own text and the dispatcher's argument text", async () => {
  assert.deepEqual(await invoke("stop_mic_capture"), { ok: false, error: "not recording" });
  const bad = await invoke("select_bluetooth_motion_device", { deviceId: 5 });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /^invalid args `deviceId` for command `select_bluetooth_motion_device`: /);
  assert.deepEqual(await invoke("save_neck_raw_session", {}), {
    ok: false,
    error: "invalid args `accountId` for command `save_neck_raw_session`: command save_neck_raw_session missing required key accountId",
  });
});

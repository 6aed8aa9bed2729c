// Free drumming in the real application under Xvfb with two wrist sensors of the test
// BlueZ peer paired to the left and the right hand: every notification of a sensor is one
// strike of its hand's pad; nothing is saved.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { buildDir, launch, makeHome, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { startPeer } from "../../bench/bluetooth_motion/peer_client.mjs";
import { click, signUpToHome } from "../../page/bench/color-app.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let pulse;
let peer;


before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  peer = startPeer(2);
});

after(async () => {
  await peer?.stop();
  pulse?.stop();
  x?.stop();
});

test("free drumming strikes each hand's pad from its paired wrist sensor", async () => {
  const ready = await peer.next(30000);
  const app = await launch({
    exe,
    home: makeHome("dual-free-drum"),
    display: x.display,
    env: { PULSE_SERVER: pulse.server, DBUS_SYSTEM_BUS_ADDRESS: ready.address },
  });
  try {
    const { page } = app;
    await page.waitFor(`document.title === "Quillan" && !!window.__WEXEL_INTERNALS__`, 30000);
    // Pair the two sensors as the pairing panel does: scan, select both, bind them to the hands.
    const invoke = (cmd, args) =>
      page.eval(`window.__WEXEL_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then(
        (value) => ({ value }), (error) => ({ error }))`);
    let ids = [];
    for (let attempt = 0; attempt < 3 && ids.length < 2; attempt += 1) {
      const scan = await invoke("scan_bluetooth_motion_devices", {});
      assert.equal(scan.error, undefined, JSON.stringify(scan.error));
      ids = ["VX Sensor L", "VX Sensor R"].map((n) => scan.value.find((d) => d.name === n)?.id).filter(Boolean);
    }
    assert.equal(ids.length, 2, "the scan did not find both sensors");
    const selected = await invoke("select_bluetooth_motion_devices", { deviceIds: ids });
    assert.equal(selected.error, undefined, JSON.stringify(selected.error));
    await page.eval(`(localStorage.setItem("vx-rhythm-dual-hand-bindings", JSON.stringify({ left: ${JSON.stringify(ids[0])}, right: ${JSON.stringify(ids[1])} })), true)`);

    await signUpToHome(page);
    await click(page, "双手节奏基本功", { partial: true });
    await click(page, "自由", { partial: true });
    await click(page, "开始自由练习");
    await page.waitFor(`!!document.querySelector(".vx-free-drum")`, 20000);
    await sleep(500); // the screen's wrist listener subscribes

    const strikes = () =>
      page.eval(`[...document.querySelectorAll(".vx-free-drum__pad")].map((p) => p.dataset.hand + ":" + p.dataset.strikes).join(" ")`);
    assert.equal(await strikes(), "left:0 right:0");
    // Ten notifications, the sensors in turn: five strikes per hand.
    peer.send({ cmd: "send", count: 10, intervalMs: 120, jitterMs: 1, firstSequence: 0 });
    const sent = await peer.next(30000);
    assert.equal(sent.unheard, 0);
    await page.waitFor(`document.querySelector('.vx-free-drum__pad[data-hand="right"]')?.dataset.strikes === "5"`, 10000);
    await sleep(400);
    assert.equal(await strikes(), "left:5 right:5");
    // No status line: the sound started (the effects volume is on).
    assert.equal(await page.eval(`document.querySelector(".vx-free-drum__status").textContent`), "");
    await click(page, "返回设置");
    await page.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "开始自由练习")`, 10000);
    const sessions = await page.eval(`(() => {
      const keys = Object.keys(localStorage).filter((k) => k.startsWith("orvik-data-v1:") && !k.endsWith(":partial"));
      return keys.flatMap((k) => JSON.parse(localStorage.getItem(k)).sessions || []);
    })()`);
    assert.equal(sessions.length, 0);
  } finally {
    await app.stop();
  }
});

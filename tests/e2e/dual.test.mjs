// The two-hand game in the real application under Xvfb: from the first start through the
// gates to an unlimited game at 60 BPM, struck with the real keyboard's left ("A") and right
// ("L") keys, then finished and the stored record checked: one event per key press (a
// struck note or an extra tap) for each hand, the notes that passed unstruck as misses.
// A screenshot of the running game is left in the e2e output folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { buildDir, launch, makeHome, screenshot, sleep, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";
import { click, signUpToHome } from "../../page/bench/color-app.mjs";
import { startDualGame } from "../../page/bench/dual-app.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let pulse;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
});

after(() => {
  pulse?.stop();
  x?.stop();
});

async function openDualGame(page) {
  await signUpToHome(page);
  await startDualGame(page, { bpm: 60 });
}

test("a two-hand game in the real application is struck with both hands' keys and stored", async () => {
  const app = await launch({ exe, home: makeHome("dual"), display: x.display, env: { PULSE_SERVER: pulse.server } });
  try {
    const { page } = app;
    await openDualGame(page);
    await page.waitFor(`!!document.querySelector(".vx-dual")`, 20000);
    const env = { ...process.env, DISPLAY: x.display };
    const window = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
    execFileSync("xdotool", ["windowfocus", "--sync", window], { env });
    // Playing once the lead-in is over.
    await page.waitFor(`document.querySelector(".vx-dual__next")?.textContent.startsWith("下一下")`, 20000);
    assert.equal(await page.eval(`document.querySelector('[role="alert"]')?.textContent ?? null`), null);
    const presses = { left: 0, right: 0 };
    // Strikes when a palm comes down towards its note, so that some land on notes and some not.
    const deadline = Date.now() + 9000;
    let shot = false;
    while (Date.now() < deadline) {
      const phases = await page.eval(
        `[...document.querySelectorAll(".vx-dual-palm")].map((p) => p.closest("[data-hand]").dataset.hand + ":" + p.dataset.phase + ":" + p.dataset.lift)`,
      );
      for (const entry of phases) {
        const [hand, phase, lift] = entry.split(":");
        if (phase === "drop" && Number(lift) < 0.35 && presses[hand] < 12) {
          execFileSync("xdotool", ["key", "--window", window, hand === "left" ? "a" : "l"], { env });
          presses[hand] += 1;
          await sleep(250);
        }
      }
      if (!shot && presses.left + presses.right >= 4) {
        console.log(`screenshot: ${screenshot(x.display, "dual-game")}`);
        shot = true;
      }
      await sleep(20);
    }
    // Let the last strikes' notes settle, then finish the unlimited game.
    await sleep(600);
    const before = await page.eval(`document.body.innerText`);
    await click(page, "完成训练");
    await page.waitFor(`document.body.innerText.includes("再来一次")`, 20000);
    const sessions = await page.eval(`(() => {
      const keys = Object.keys(localStorage).filter((k) => k.startsWith("orvik-data-v1:") && !k.endsWith(":partial"));
      return keys.flatMap((k) => JSON.parse(localStorage.getItem(k)).sessions || []);
    })()`);
    assert.equal(sessions.length, 1, before);
    const record = sessions[0];
    assert.equal(record.task, "rhythmDual");
    assert.equal(record.protocolVersion, "rhythm-dual-v3");
    assert.equal(record.bpm, 60);
    assert.equal(record.configuredDurationSeconds, 0);
    assert.equal(record.dualRhythmConfig.practiceMode, "free");
    const trials = record.trials;
    const counts = {};
    for (const hand of ["left", "right"]) {
      const own = trials.filter((t) => t.hand === hand);
      const struck = own.filter((t) => t.correct);
      const extra = own.filter((t) => t.extraTap);
      const missed = own.filter((t) => t.inputSource === "none");
      counts[hand] = { presses: presses[hand], struck: struck.length, extra: extra.length, missed: missed.length };
      // Every key press is one event: a struck note or an extra tap, from the keyboard.
      assert.equal(struck.length + extra.length, presses[hand], JSON.stringify(counts));
      assert.ok([...struck, ...extra].every((t) => t.inputSource === "screen"));
      assert.ok(struck.every((t) => Math.abs(t.timingErrorMs) <= 150));
      assert.ok(extra.every((t) => t.correct === false && t.timingErrorMs === 0));
      assert.ok(missed.every((t) => t.correct === false));
    }
    console.log(`events per hand: ${JSON.stringify(counts)}`);
    assert.ok(presses.left >= 3 && presses.right >= 3);
  } finally {
    await app.stop();
  }
});

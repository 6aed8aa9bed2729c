// A subject name far longer than the form allows, written into the data file by another
// program: the application starts with it, the subject selector opened from the keyboard
// keeps the program alive, and no screen grows wider than the window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, root, sleep, startXvfb } from "./harness.mjs";
import { click, signUpToHome } from "../../page/bench/color-app.mjs";
import { resizeWindow, windowShot } from "../../page/bench/engine-app.mjs";

const LONG = "长".repeat(5000);
let x;
let app;

before(async () => {
  x = await startXvfb();
});

after(async () => {
  await app?.stop();
  x?.stop();
});

const press = (key) => execFileSync("/usr/bin/python3", [path.join(root, "tests/e2e/press_keys.py"), key, "0"], { env: { ...process.env, DISPLAY: x.display }, timeout: 10_000 });
// The page's width against what it is with an ordinary name (the window, give or take the
// scroll bar's gutter).
const width = `Math.max(document.documentElement.scrollWidth, document.body.scrollWidth)`;
let ordinary = 0;
const fits = () => app.page.eval(`${width} <= Math.max(${ordinary}, window.innerWidth)`);

test("a 5,000-character name from the data file: the selector opened by the keyboard keeps the program alive, every screen keeps to the window", async () => {
  const home = makeHome("long-name");
  const exe = path.join(buildDir, "quillan");
  app = await launch({ exe, home, display: x.display });
  await signUpToHome(app.page);
  ordinary = await app.page.eval(`Math.max(${width}, window.innerWidth)`);
  assert.ok(ordinary < 1400);
  await app.stop();

  const file = path.join(appDataDir(home), "lumora-data.json");
  const stored = JSON.parse(fs.readFileSync(file, "utf8"));
  const key = Object.keys(stored).find((k) => k.startsWith("primary:"));
  stored[key].participants[0].name = `${LONG}\u0007`;
  fs.writeFileSync(file, JSON.stringify(stored));

  app = await launch({ exe, home, display: x.display });
  await app.page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
  assert.ok(await fits(), "the home screen fits the window");
  assert.ok(await app.page.eval(`!document.body.innerText.includes("长".repeat(21))`), "the name is shown cut");

  // the subject selector, reached and opened with the keyboard
  await app.page.eval(`(document.querySelector(".topbar-subject select").focus(), true)`);
  press("space");
  await sleep(1500);
  press("Escape");
  await sleep(500);
  assert.equal(app.exited(), null, "the program lives on");
  assert.ok(await fits());
  for (const [w, h] of [[1280, 800], [800, 520]]) {
    await resizeWindow(x.display, w, h, app.page);
    windowShot(x.display, `long-name-home-${w}x${h}`);
  }
  await resizeWindow(x.display, 1280, 800, app.page);

  for (const screen of ["训练记录", "排行榜"]) {
    await click(app.page, screen, { partial: true });
    await sleep(500);
    assert.ok(await fits(), `${screen} fits the window`);
    await click(app.page, "‹ 返回", { partial: true });
  }
  assert.equal(app.exited(), null);
});

// The leaderboards in the real window: switching boards repaints the subject's own footer
// line with the new board's place and value.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, outDir, pageHelpers, signUpFirstSubject, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");
const shots = path.join(outDir, "boards");
let x;
let home;

before(async () => {
  x = await startXvfb();
  home = makeHome("boards");
  fs.mkdirSync(shots, { recursive: true });
});

after(() => {
  x?.stop();
});

async function start() {
  const app = await launch({ exe, home, display: x.display });
  await app.page.waitFor(`document.title === "Quillan" && !!document.querySelector(".gate, .home, .app-frame")`, 30_000);
  await app.page.eval(pageHelpers({ selector: "button, [role=tab]", visibleOnly: true }));
  return app;
}

// A level-1 beat-hit run with the given accuracy, started `daysAgo` days before now.
function levelRun(participantId, id, daysAgo, accuracy) {
  const startedAt = new Date(Date.now() - daysAgo * 86_400_000 - 1000).toISOString();
  const trials = Array.from({ length: 10 }, (_, i) => ({
    id: `${id}-${i}`,
    expectedAtMs: 5000 + i * 1111,
    tapAtMs: 5000 + i * 1111 + (i % 2) * 10,
    timingErrorMs: (i % 2) * 10,
    correct: i < accuracy / 10,
    reactionTimeMs: (i % 2) * 10,
    answeredAt: startedAt,
    inputSource: "keyboard",
  }));
  return {
    id, participantId, task: "rhythm", protocolVersion: "rhythm-v2", startedAt, endedAt: startedAt,
    durationSeconds: 30, configuredDurationSeconds: 30, mode: "practice", bpm: 54, startLevel: 1, rhythmLevel: 1,
    recordKind: "participant", appVersion: "0.159.0", timingToleranceMs: 150, buttonLatencyMs: 39, trials,
  };
}

function windowId() {
  const env = { ...process.env, DISPLAY: x.display };
  return execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
}

/** A picture of the footer line as the window shows it (the page sits below the window's menu bar). */
async function footerPicture(page, name) {
  const box = await page.eval(`(() => {
    const r = document.querySelector(".lb-mine").getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height), pageHeight: innerHeight };
  })()`);
  const whole = path.join(shots, `${name}-window.png`);
  execFileSync("import", ["-display", x.display, "-window", windowId(), whole], { timeout: 30_000 });
  const height = Number(execFileSync("identify", ["-format", "%h", whole]).toString());
  const top = box.y + (height - box.pageHeight);
  const crop = path.join(shots, `${name}-footer.png`);
  execFileSync("convert", [whole, "-crop", `${box.w}x${box.h}+${box.x}+${top}`, "+repage", crop]);
  return crop;
}

function differingPixels(a, b) {
  // compare prints the count on stderr and exits 1 when the pictures differ.
  try {
    execFileSync("compare", ["-metric", "AE", a, b, "null:"], { stdio: ["ignore", "ignore", "pipe"] });
    return 0;
  } catch (error) {
    return Number(String(error.stderr).trim().split(/\s/)[0]);
  }
}

test("switching boards repaints the subject's footer line", async () => {
  let app = await start();
  try {
    const page = app.page;
    await signUpFirstSubject(page);
  } finally {
    await app.stop();
  }

  // This week 90 % at level 1 (first on the national board); the same last week, so the
  // progress board lists the subject first with 0 %.
  const file = path.join(appDataDir(home), "lumora-data.json");
  const stored = JSON.parse(fs.readFileSync(file, "utf8"));
  const key = Object.keys(stored).find((k) => k.startsWith("primary:"));
  const me = stored[key].participants[0];
  const other = { ...me, id: "p-other", name: "李小红" };
  stored[key].participants.push(other);
  stored[key].sessions = [levelRun(me.id, "me-now", 0, 90), levelRun(me.id, "me-before", 7, 90), levelRun(other.id, "other-now", 0, 70)];
  fs.writeFileSync(file, JSON.stringify(stored));

  app = await start();
  try {
    const page = app.page;
    await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
    await page.eval(`__t.press("训练记录")`);
    await page.waitFor(`__t.has("阶段对比")`);
    await page.eval(`__t.press("排行榜 ›")`);
    await page.waitFor(`__t.has("本周 · ")`);
    await page.eval(`__t.press("全国榜")`);
    await page.waitFor(`document.querySelector(".lb-mine strong")?.textContent === "90%"`);
    await page.eval(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    const national = await footerPicture(page, "national");
    await page.eval(`__t.press("进步榜")`);
    await page.waitFor(`document.querySelector(".lb-mine strong")?.textContent === "0%"`);
    await page.eval(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
    const progress = await footerPicture(page, "progress");
    // The page's own footer says 0 % now; the window must show it too, not the 90 % of before.
    assert.ok(differingPixels(national, progress) > 0, "the footer line still shows the national board's value");
  } finally {
    await app.stop();
  }
});

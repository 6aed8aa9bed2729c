// What a test reads back of the files a start of the application stored under its home.
import fs from "node:fs";
import path from "node:path";
import { appDataDir, sleep } from "./harness.mjs";

/** The data file and the file of pending runs under `home()` (read when called), and their ids. */
export function storedFiles(home) {
  const dataFile = () => path.join(appDataDir(home()), "lumora-data.json");
  const pendingFile = () => path.join(appDataDir(home()), "lumora-pending-runs.json");
  const readJson = (file) => (fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : {});
  /** The ids of every session in the data file, of every account. */
  const sessionIds = () =>
    Object.entries(readJson(dataFile()))
      .filter(([key]) => key.startsWith("primary:"))
      .flatMap(([, value]) => value.sessions.map((s) => s.id));
  return { dataFile, pendingFile, readJson, sessionIds };
}

/** From the home, starts an unlimited free beat-hit run and waits for its play area. */
export async function startUnlimitedBeatHit(page) {
  await page.waitFor(`!!document.querySelector(".home-card:not(:disabled)")`, 30_000);
  await page.eval(`__t.press("节拍命中")`);
  await page.waitFor(`__t.has("开始训练") || __t.has("开始第")`, 30_000);
  await page.eval(`__t.press("自由练习")`);
  await page.waitFor(`__t.has("不限时")`);
  await page.eval(`__t.press("不限时") && __t.press("开始训练")`);
  await page.waitFor(`!!document.querySelector('[aria-label="节拍击掌区域"]') && __t.has("完成训练")`, 30_000);
}

/** Plays an unlimited beat-hit run until it has kept some beats, then presses "完成训练". */
export async function finishARun(page) {
  await startUnlimitedBeatHit(page);
  // The count-in and two missed beats at 54 BPM.
  await sleep(7_000);
  await page.eval(`__t.press("完成训练")`);
}

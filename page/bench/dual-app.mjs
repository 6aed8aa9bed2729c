// Drives the real application (through the web view's remote inspector, see
// tests/e2e/harness.mjs) from the home screen into a two-hand game: the follow-along practice
// at a tempo, without a time limit. Used by the two-hand end-to-end test and the key-timing
// benchmark.
import { sleep } from "../../tests/e2e/harness.mjs";
import { click, fill } from "./color-app.mjs";

export async function startDualGame(page, { bpm }) {
  await click(page, "双手节奏基本功", { partial: true });
  await click(page, "跟拍", { partial: true });
  await fill(page, "速度", bpm);
  await click(page, "不限时");
  await sleep(200);
  await click(page, "开始训练");
}

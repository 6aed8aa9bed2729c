// A whole 60-second assessment in a real browser: Space presses sent through the browser's input
// pipeline with chosen event times, the record they make, its report and its PDF export.
import { execFileSync } from "node:child_process";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, CDPSession, Page } from "playwright-core";
import { openHarnessPage, pressAt, sleep, waitFor } from "../rhythm/browser/harnessPage";
import { textContrasts } from "../bench/screen-checks.mjs";
import { bundleAssessmentHarness } from "./browser/bundle";
import { classifyAssessment } from "./classify";
import { expectedAssessmentBeats, summarizeAssessment } from "./scoring";

let browser: Browser;
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  const { script, css } = await bundleAssessmentHarness();
  ({ browser, page, cdp } = await openHarnessPage({ script, css }, "assessment", { context: { acceptDownloads: true }, lang: "zh-CN" }));
}, 180_000);

afterAll(async () => {
  await browser?.close();
});

/** A Space press stamped with the page's performance time `at`. */
async function spaceAt(at: number, timeOrigin: number) {
  const timestamp = (timeOrigin + at) / 1000;
  const key = { key: " ", code: "Space", windowsVirtualKeyCode: 32, nativeVirtualKeyCode: 32 };
  await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...key, text: " ", timestamp });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key, timestamp: timestamp + 0.03 });
}

/** Offset (ms) of the tap on each beat; null leaves the beat missed. */
const PLAN: (number | null)[] = Array.from({ length: 54 }, (_, k) => (k % 9 === 8 ? null : -120 + (k % 3) * 10));
const EXTRA = { beat: 12, offset: 250 };

describe("the assessment in a real browser", () => {
  it("records scripted key taps on the audio clock, and reports and exports them", async () => {
    await page.evaluate(() => window.assessmentHarness!.mount());
    await page.getByRole("button", { name: "开始评估" }).click();
    const beats = await waitFor(page, () => page.evaluate(() => window.assessmentHarness!.beatTimes()), 20_000);
    expect(beats).toHaveLength(54);
    const timeOrigin = await page.evaluate(() => performance.timeOrigin);

    // a press in the count-in is not recorded
    const early = await waitFor(
        page,
      () => page.evaluate((t) => (performance.now() >= t + 10 ? t : null), beats[0]! - 1500),
      20_000,
    );
    await spaceAt(early, timeOrigin);

    const presses: { beat: number; offset: number }[] = [];
    PLAN.forEach((offset, beat) => offset !== null && presses.push({ beat, offset }));
    presses.push(EXTRA);
    presses.sort((a, b) => a.beat - b.beat || a.offset - b.offset);
    for (const { beat, offset } of presses) {
      const at = await waitFor(
        page,
        () =>
          page.evaluate(
            ([b, shift]) => {
              const time = window.assessmentHarness!.beatTimes()![b]! + shift;
              return performance.now() >= time + 10 ? time : null;
            },
            [beat, offset] as const,
          ),
        20_000,
      );
      await spaceAt(at, timeOrigin);
    }

    const record = await waitFor(page, () => page.evaluate(() => window.assessmentHarness!.saved()), 40_000);
    const raw = record.rhythmAssessment;
    expect(raw).toMatchObject({ status: "completed", elapsedMs: 60000, inputMode: "keyboard" });
    const expected = expectedAssessmentBeats();
    expect(raw.taps).toHaveLength(presses.length);
    // the output timestamp that maps the page clock to the audio clock moves by an audio
    // buffer or so between readings on a busy machine; a handler-time stamp or a missing
    // or wrong compensation is off by more
    raw.taps.forEach((tap, i) => {
      const { beat, offset } = presses[i]!;
      expect(tap.source).toBe("keyboard");
      expect(Math.abs(tap.atMs - (expected[beat]! + offset))).toBeLessThan(15);
    });

    const summary = summarizeAssessment(raw);
    expect(summary).toMatchObject({ matchedCount: 48, missedCount: 6, extraCount: 1, completed: true, validTiming: true });
    const profile = classifyAssessment(summary.trials, summary.targetCount, 35);
    expect(profile.type).toBe("rush");
    const body = await page.evaluate(() => document.body.innerText);
    expect(body).toContain("抢拍型");
    expect(body).toContain(`早 ${Math.abs(profile.meanMs)} 毫秒`);
    expect(body).toContain("成年人，生活中可能会这样");
    expect(body).toContain("漏拍 6");

    // every text a user reads on the report: at least 4.5 : 1, or 3 : 1 from 24 px
    const readable = async (selector: string) => {
      const found = (await page.evaluate(textContrasts(selector))) as { text: string; ratio: number; px: number }[];
      expect(found.length, selector).toBeGreaterThan(0);
      for (const { text, ratio, px } of found) expect({ text, ratio: ratio >= (px >= 24 ? 3 : 4.5) }).toEqual({ text, ratio: true });
    };
    await readable(".as-report .as-type span");
    await readable(".as-report .as-legend span");
    await readable(".as-report .as-report-when");

    // the records dialog lists every beat and the extra tap
    await page.getByRole("button", { name: "逐拍记录" }).click();
    expect(await page.locator('[role="dialog"] tbody tr').count()).toBe(55);
    await readable('[role="dialog"] tbody td');
    await page.keyboard.press("Escape");

    // the export: three pages, downloaded outside the shell
    const started = Date.now();
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: 120_000 }), page.getByRole("button", { name: "导出 PDF" }).click()]);
    await waitFor(page, () => page.evaluate(() => (document.body.innerText.includes("PDF 已开始下载。") ? true : null)), 60_000);
    const seconds = (Date.now() - started) / 1000;
    expect(download.suggestedFilename()).toMatch(/^节拍评估报告-浏览器学员-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}\.pdf$/);
    const dir = process.env.ASSESSMENT_PDF_DIR ?? mkdtempSync(join(tmpdir(), "assessment-pdf-"));
    const file = join(dir, "report.pdf");
    await download.saveAs(file);
    const info = execFileSync("pdfinfo", ["-l", "3", file], { encoding: "utf8" });
    expect(info).toMatch(/Pages:\s+3\n/);
    // page 1: 1840 × 1080 px at scale 1.25, in pt
    expect(info).toMatch(/Page\s+1 size:\s+1725 x 1012\.5 pts/);
    // page 3: the records, as high as their 55 rows are laid out (the end-to-end export test
    // reads every row back from its picture)
    expect(info).toMatch(/Page\s+3 size:\s+1725 x \d+(\.\d+)? pts/);
    console.log(`export of ${presses.length} taps: ${seconds.toFixed(1)} s, ${statSync(file).size} bytes, in ${file}`);
  }, 300_000);
});

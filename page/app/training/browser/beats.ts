// For tests on the training harness's page: the moment to press for a beat of the run.
import type { Page } from "playwright-core";
import { waitFor } from "../../../rhythm/browser/harnessPage";

/**
 * The page time (ms) of beat `beat` moved by `shift`, once the page clock is `lateMs` past it.
 * The beat's time is read again on every look (the audio clock may run at its own pace), and a
 * press stamped with it is then sent just after the moment it stands for (an input event is
 * never from the future).
 */
export function beatTimePassed(page: Page, beat: number, shift: number, lateMs: number): Promise<number> {
  return waitFor(
    page,
    () =>
      page.evaluate(
        ([k, offset, late]) => {
          const time = window.trainingHarness!.beatTimes()![k]! + offset;
          return performance.now() >= time + late ? time : null;
        },
        [beat, shift, lateMs] as const,
      ),
    20_000,
  );
}

import { describe, expect, it } from "vitest";
import type { SessionRecord } from "../shell/records";
import { homeFigures } from "./homeFigures";

const rec = (task: string, trials: Record<string, unknown>[], fields: Partial<SessionRecord> = {}): SessionRecord => ({
  id: Math.random().toString(36),
  participantId: "p",
  task,
  protocolVersion: "v",
  startedAt: "2026-03-03T10:00:00.000Z",
  endedAt: "2026-03-03T10:01:00.000Z",
  durationSeconds: 30,
  trials: trials as never,
  mode: "practice",
  ...fields,
});
const tap = (timingErrorMs: number, correct = true, extra: Record<string, unknown> = {}) => ({
  timingErrorMs,
  correct,
  inputSource: "screen",
  ...extra,
});
const miss = { timingErrorMs: 0, correct: false, inputSource: "none" };

describe("home figures", () => {
  it("nothing recorded: no count and no tapped trial", () => {
    expect(homeFigures([])).toEqual({ count: 0, accuracy: 0, medianErrorMs: 0, tendency: "暂无数据", tapped: 0 });
  });

  it("accuracy over all trials, the median of the timed taps, and a tendency by early against late", () => {
    const figures = homeFigures([
      rec("rhythm", [tap(-30), tap(-10), tap(20, false), miss]),
      rec("rhythmDrum", [tap(-5), tap(0), tap(400, false, { extraTap: true })]),
    ]);
    // 4 correct of 7; timed errors |-30|,|-10|,|20|,|-5|,|0| → median 10; 3 early, 1 late
    expect(figures).toEqual({ count: 2, accuracy: 57, medianErrorMs: 10, tendency: "偏快", tapped: 6 });
  });

  it("an even count takes the rounded mean of the middle two; equal early and late is steady", () => {
    expect(homeFigures([rec("rhythm", [tap(-11), tap(12)])])).toMatchObject({ medianErrorMs: 12, tendency: "快慢相近" });
  });

  it("leaves out assessments, the drive game and other applications' records, but counts the drive run", () => {
    const figures = homeFigures([
      rec("rhythm", [tap(90)], { protocolVersion: "rhythm-assessment-v1" }),
      rec("rhythmDrive", [tap(-50)]),
      rec("neckTurn", [tap(-50)]),
      rec("rhythm", [tap(40)]),
    ]);
    expect(figures).toMatchObject({ count: 2, accuracy: 100, medianErrorMs: 40, tendency: "偏慢" });
  });

  it("the colour game counts only beat-timed go cues; the retired game uses its timing verdict", () => {
    const figures = homeFigures([
      rec("rhythmColor", [
        tap(-20, true, { shouldRespond: true, timingTask: "rhythm" }),
        tap(300, true, { shouldRespond: true, timingTask: "reaction" }),
        tap(0, true, { shouldRespond: false, timingTask: "rhythm" }),
      ]),
      rec("rhythmColor", [tap(-60, false, { shouldRespond: true })], { colorConfig: { mode: "inhibit" } }),
      rec("rhythmColor", [tap(-70, false, { shouldRespond: true })], { colorConfig: { mode: "react" } }),
      rec("rhythmEnglish", [tap(10, false, { timingCorrect: true })]),
    ]);
    expect(figures).toMatchObject({ count: 4, accuracy: 67, tapped: 3, medianErrorMs: 20 });
  });
});

import { describe, expect, it } from "vitest";
import { BEHAVIOURS } from "./behaviours";
import { ageAt, classifyAssessment, screenPhraseCount } from "./classify";
import { AGE_BANDS, TIMING_TYPES } from "./profile";
import { buildReportModel, exportFileName, offsetText, recordRows, spreadText, withPdfExtension } from "./reportModel";
import { buildAssessmentRecord } from "./record";
import { ASSESSMENT_BEAT_MS, expectedAssessmentBeats, type AssessmentRawResult, type AssessmentTrial } from "./scoring";

const beats = expectedAssessmentBeats();

/** 54 trials; `errorAt(k)` gives beat k's error, or null for a missed beat. */
function trials(errorAt: (k: number) => number | null): AssessmentTrial[] {
  return beats.map((at, k) => {
    const e = errorAt(k);
    return {
      id: `assessment-beat-${k}`,
      expectedAtMs: at,
      tapAtMs: e === null ? at : at + e,
      timingErrorMs: e === null ? 0 : e,
      correct: e !== null && Math.abs(e) <= 100,
      reactionTimeMs: 0,
      answeredAt: "",
      inputSource: e === null ? "none" : "keyboard",
    };
  });
}

/** Errors alternating median ± spread: median `m`, sample deviation close to `sd`. */
const spread = (m: number, sd: number) => (k: number) => m + (k % 2 === 0 ? sd : -sd) * Math.sqrt(49 / 50);

describe("classifyAssessment", () => {
  it.each([
    ["adult rush: median -95, sd 40", 30, spread(-95, 40), "rush"],
    ["variability before median: -95 with sd 60", 30, spread(-95, 60), "unsteady"],
    ["child within its 80 ms limit", 10, spread(0, 70), "steady"],
    ["adult beyond its 55 ms limit", 30, spread(0, 70), "unsteady"],
    ["median exactly -90 is steady", 30, () => -90, "steady"],
    ["median exactly +45 is steady", 30, () => 45, "steady"],
    ["+46 drags", 30, () => 46, "drag"],
    ["30 of 50 counted beats: lost whatever the median", 30, (k: number) => (k >= 4 && k < 24 ? null : -200), "lost"],
  ] as const)("%s", (_name, age, errorAt, type) => {
    expect(classifyAssessment(trials(errorAt), 54, age).type).toBe(type);
  });

  it("leaves the four warm-up beats out and counts misses against the rest", () => {
    const profile = classifyAssessment(trials((k) => (k < 4 ? 500 : k < 17 ? null : 10)), 54, null);
    expect(profile.errorsMs).toHaveLength(37);
    expect(profile.missRate).toBe(26);
    expect(profile.type).toBe("lost");
    expect(profile.band).toBe("adult");
    expect(profile.meanMs).toBe(10);
  });

  it("is lost with no settled targets, and has no error to show then", () => {
    const profile = classifyAssessment([], 0, 40);
    expect(profile).toMatchObject({ type: "lost", missRate: 100, meanMs: 0, sdMs: 0, errorsMs: [] });
  });

  it("takes the four groups of its type and band", () => {
    const child = classifyAssessment(trials(() => -120), 54, 8);
    expect(child.life.map((g) => g.title)).toEqual(["专注与自控", "听指令与学习", "情绪与社交", "动作与身体"]);
    expect(child.life[0]!.items[0]).toBe("坐不住，小动作多");
    expect(screenPhraseCount(child.band)).toBe(6);
    const senior = classifyAssessment(trials(() => 0), 54, 70);
    expect(senior.life[3]!.items).toEqual(["平衡感好", "动作稳、手不慌", "反应跟得上", "体力保持好", "大脑节律保持得好"]);
    expect(screenPhraseCount(senior.band)).toBe(5);
  });
});

describe("the behaviour table", () => {
  it("holds 500 phrases: ten a group for children, five otherwise", () => {
    let total = 0;
    for (const type of TIMING_TYPES)
      for (const band of AGE_BANDS) {
        const groups = BEHAVIOURS[type][band];
        expect(groups).toHaveLength(4);
        for (const g of groups) {
          expect(g.items).toHaveLength(band === "child" ? 10 : 5);
          total += g.items.length;
        }
      }
    expect(total).toBe(500);
  });
});

describe("ageAt", () => {
  it.each([
    ["2016-05-10", "2026-05-09T12:00:00Z", 9],
    ["2016-05-10", "2026-05-10T12:00:00Z", 10],
    ["2016-5-10", "2026-06-01T00:00:00Z", null],
    ["2016-05-1", "2026-06-01T00:00:00Z", null],
    ["1890-01-01", "2026-06-01T00:00:00Z", null],
    ["2030-01-01", "2026-06-01T00:00:00Z", null],
    ["2000-01-01", "not a time", null],
  ] as const)("%s at %s is %s", (birth, at, age) => {
    expect(ageAt(birth, at)).toBe(age);
  });
  it("counts the birthday on the computer's own calendar", () => {
    const zone = process.env.TZ;
    try {
      // 16:30 UTC on the 9th is already the 10th in Shanghai, still the 9th in New York
      process.env.TZ = "Asia/Shanghai";
      expect(ageAt("2016-05-10", "2026-05-09T16:30:00Z")).toBe(10);
      process.env.TZ = "America/New_York";
      expect(ageAt("2016-05-10", "2026-05-09T16:30:00Z")).toBe(9);
    } finally {
      process.env.TZ = zone;
    }
  });
});

function record(raw: Partial<AssessmentRawResult>) {
  const full: AssessmentRawResult = {
    bpm: 54,
    durationSeconds: 60,
    targetWindowMs: 100,
    targetCount: 54,
    elapsedMs: 60000,
    status: "completed",
    inputMode: "keyboard",
    taps: [],
    expectedAtMs: beats,
    ...raw,
  };
  const built = buildAssessmentRecord("p1", full, "2026-03-01T02:00:00Z");
  if (!built.ok) throw new Error(built.error);
  return built.record;
}

describe("report figures", () => {
  it("shows — for 多数时候 and 快慢波动 when the taps after the warm-up beats are too few", () => {
    const tapsOn = (count: number) => beats.slice(0, count).map((at, k) => ({ atMs: at + 20 + k, source: "keyboard" as const }));
    const model = buildReportModel({ id: "p1", name: "小明" }, record({ taps: tapsOn(4) }));
    expect(model.summary.matchedCount).toBe(4);
    expect([offsetText(model), spreadText(model)]).toEqual(["—", "—"]);
    const one = buildReportModel({ id: "p1" }, record({ taps: tapsOn(5) }));
    expect([offsetText(one), spreadText(one)]).toEqual(["晚 24 毫秒", "—"]);
    const two = buildReportModel({ id: "p1" }, record({ taps: tapsOn(6) }));
    expect([offsetText(two), spreadText(two)]).toEqual(["晚 25 毫秒", "±1 毫秒"]);
  });

  it("reads the offset as early, late or exact", () => {
    const at = (e: number) => beats.map((b) => ({ atMs: b + e, source: "keyboard" as const }));
    expect(offsetText(buildReportModel({ id: "p1" }, record({ taps: at(-30) })))).toBe("早 30 毫秒");
    expect(offsetText(buildReportModel({ id: "p1" }, record({ taps: at(12) })), false)).toBe("晚 12");
    expect(offsetText(buildReportModel({ id: "p1" }, record({ taps: at(0) })))).toBe("正好");
  });

  it("builds the record rows with beat numbers, extra taps and misses", () => {
    const taps = [
      { atMs: beats[0]! - 0.5, source: "keyboard" as const },
      { atMs: beats[0]! + 150, source: "keyboard" as const },
      { atMs: beats[2]! + 300, source: "keyboard" as const },
    ];
    const model = buildReportModel({ id: "p1" }, record({ taps, status: "interrupted", elapsedMs: 3 * ASSESSMENT_BEAT_MS }));
    const rows = recordRows(model.summary.trials, beats);
    expect(rows.map((r) => [r.beat, r.result, r.offset])).toEqual([
      ["第 1 拍", "接近鼓点", "早了 0.50 毫秒"],
      ["第 1 拍 · 多拍", "多拍", "—"],
      ["第 2 拍", "漏拍", "—"],
      ["第 3 拍", "离鼓点较远", "晚了 300.0 毫秒"],
    ]);
    expect(rows[2]!.tapped).toBe("—");
    expect(rows[0]!.expected).toBe("0.556 秒");
    expect(model.notice).toBe("本次没做完，做满一轮后才会出结论。");
    expect(model.conclusive).toBe(false);
  });
});

describe("export file name", () => {
  it("replaces unsafe characters and cuts the name by characters", () => {
    expect(exportFileName('a/b\\c:d*e?f"g<h>i|j\u0001k', "2026/03/01 10:00")).toBe(
      "节拍评估报告-a_b_c_d_e_f_g_h_i_j_k-2026-03-01-10-00.pdf",
    );
    const name = "😀".repeat(60);
    const cut = exportFileName(name, "t");
    expect(cut).toBe(`节拍评估报告-${"😀".repeat(48)}-t.pdf`);
    expect(exportFileName("", "t")).toBe("节拍评估报告-未命名学员-t.pdf");
  });
  it("adds .pdf to a chosen path that lacks it", () => {
    expect(withPdfExtension("/home/a/report")).toBe("/home/a/report.pdf");
    expect(withPdfExtension("/home/a/report.PDF")).toBe("/home/a/report.PDF");
  });
});

// Judging of taps into trials, presentation, the adaptive go share and the round clock.
import { describe, expect, it } from "vitest";
import { ColorSession, colorTimingGrade, normalizeColorConfig, type ColorConfig, type ColorCue } from "./index";

let ids = 0;
const deps = { randomId: () => `t${++ids}`, isoNow: () => "2026-01-01T00:00:00.000Z" };

function session(config: Partial<ColorConfig>, options: { bpm?: number; seconds?: number; seed?: number; settle?: number; present?: boolean } = {}) {
  return new ColorSession(
    normalizeColorConfig(config),
    options.bpm ?? 60,
    options.seconds ?? 60,
    options.seed ?? 1,
    options.settle ?? 0,
    options.present ?? false,
    deps,
  );
}

/** The first cue (from `from` on) that matches. */
function find(s: ColorSession, match: (c: ColorCue) => boolean, from = 0): ColorCue {
  for (let i = from; i < 60; i += 1) {
    const cue = s.cue(i);
    if (cue && match(cue)) return cue;
  }
  throw new Error("no such cue");
}

describe("sync task at 60 bpm, tolerance 180", () => {
  // offset from the hit time (ms), or null for no tap -> kind, correct, grade
  it.each<[string, number | null, string, boolean, string | null]>([
    ["on the hit", 0, "hit", true, "perfect"],
    ["30 ms late", 30, "hit", true, "perfect"],
    ["50 ms early", -50, "hit", true, "early"],
    ["180 ms late (the edge)", 180, "hit", true, "late"],
    ["181 ms late", 181, "late", false, null],
    ["200 ms early", -200, "early", false, null],
    ["no tap", null, "miss", false, null],
  ])("%s", (_, offset, kind, correct, grade) => {
    const s = session({ task: "sync" });
    const cue = s.cue(3)!;
    if (offset !== null) {
      const answer = s.tap(cue.hitMs + offset, "left")!;
      expect(answer).toMatchObject({ kind, correct, timingErrorMs: offset });
      if (grade) expect(colorTimingGrade(answer.timingErrorMs, Math.min(180, 300))).toBe(grade);
    }
    const trial = s.advance(cue.endMs).find((t) => t.beatIndex === 3)!;
    expect(trial).toMatchObject({ feedbackKind: kind, correct, expectedAtMs: 3650, responded: offset !== null });
    expect(trial.tapAtMs).toBe(offset === null ? 4000 : 3650 + offset);
    expect(trial.inputSource).toBe(offset === null ? "none" : "screen");
  });

  it("counts a second tap as a duplicate and caps the tolerance at 0.3 of the interval", () => {
    const s = session({ task: "sync" });
    const cue = s.cue(0)!;
    s.tap(cue.hitMs, "left");
    expect(s.tap(cue.hitMs + 20, "left")).toMatchObject({ kind: "duplicate", correct: false });
    expect(s.advance(1000)[0]).toMatchObject({ extraTap: true, feedbackKind: "duplicate" });
    // 240 bpm: interval 250 ms, tolerance min(180, 75) = 75.
    const fast = session({ task: "sync" }, { bpm: 240 });
    const c = fast.cue(1)!;
    expect(fast.tap(c.hitMs + 76, "left")).toMatchObject({ kind: "late", correct: false });
  });
});

describe("select task", () => {
  it("judges taps and holds by the rule: hit, falseAlarm, held, miss", () => {
    const s = session({ task: "select", level: 3 });
    const go = find(s, (c) => c.shouldRespond);
    const stop = find(s, (c) => !c.shouldRespond, go.index + 1);
    s.tap(go.hitMs, "left");
    s.tap(stop.hitMs, "left");
    const nextGo = find(s, (c) => c.shouldRespond, stop.index + 1);
    const nextStop = find(s, (c) => !c.shouldRespond, stop.index + 1);
    s.advance(Math.max(nextGo.endMs, nextStop.endMs));
    const byIndex = (i: number) => s.trials.find((t) => t.beatIndex === i)!;
    expect(byIndex(go.index)).toMatchObject({ feedbackKind: "hit", correct: true });
    expect(byIndex(stop.index)).toMatchObject({ feedbackKind: "falseAlarm", correct: false });
    expect(byIndex(nextGo.index)).toMatchObject({ feedbackKind: "miss", correct: false });
    expect(byIndex(nextStop.index)).toMatchObject({ feedbackKind: "held", correct: true, colorMode: "react" });
  });

  it("raises the adaptive go share after a block of 85 % correct, lowers it below 70 %, within 3 to 6", () => {
    const good = session({ task: "select", level: 2 });
    // Answer every cue right for 4 blocks: the go share climbs 3 -> 4 -> 5 -> 6 and stays.
    for (let i = 0; i < 40; i += 1) {
      const cue = good.cue(i)!;
      if (cue.shouldRespond) good.tap(cue.hitMs, "left");
      good.advance(cue.endMs);
    }
    expect(good.goHistory.slice(0, 5)).toEqual([3, 4, 5, 6, 6]);
    const count = (i: number) => good.cues.slice(i, i + 8).filter((c) => c.shouldRespond).length;
    expect([0, 8, 16, 24, 32].map(count)).toEqual([3, 4, 5, 6, 6]);

    const bad = session({ task: "select", level: 2 });
    for (let i = 0; i < 24; i += 1) bad.advance(bad.cue(i)!.endMs); // no taps: only holds are right
    expect(bad.goHistory.slice(0, 3)).toEqual([3, 3, 3]);
    const inhibit = session({ task: "select", mode: "inhibit", level: 2 });
    for (let i = 0; i < 24; i += 1) inhibit.advance(inhibit.cue(i)!.endMs);
    // Hold rule starts at 6 eighths to tap; missing them all lowers it to 5, then 4.
    expect(inhibit.goHistory.slice(0, 3)).toEqual([6, 5, 4]);
    expect(inhibit.adaptive).toBe(true);
    expect(session({ task: "select", targetPercent: 50 }).adaptive).toBe(false);
  });

  it("expects the left hand in column 1 at level 9: a right tap there is wrongSide", () => {
    const s = session({ task: "select", level: 9 }, { seed: 5 });
    const cue = find(s, (c) => c.shouldRespond && c.cell === 5);
    expect(cue.hand).toBe("left");
    expect(s.tap(cue.hitMs, "right")).toMatchObject({ kind: "wrongSide", correct: false });
    const trial = s.advance(cue.endMs).at(-1)!;
    expect(trial).toMatchObject({ hand: "right", expectedHand: "left", feedbackKind: "wrongSide" });
  });
});

describe("reaction task", () => {
  it.each<[string, number, string, boolean]>([
    ["70 ms after presentation", 70, "premature", true],
    ["80 ms after presentation", 80, "hit", false],
    ["300 ms after presentation", 300, "hit", false],
  ])("a tap %s", (_, after, kind, premature) => {
    const s = session({ task: "reaction", level: 1 }, { present: true });
    const cue = find(s, (c) => c.shouldRespond);
    s.markPresented(cue.index, cue.onsetMs + 10);
    expect(s.tap(cue.onsetMs + 10 + after, "left")).toMatchObject({ kind });
    const trial = s.advance(cue.endMs).at(-1)!;
    expect(trial).toMatchObject({ premature, presentedAtMs: Math.round(cue.onsetMs + 10), expectedAtMs: Math.round(cue.onsetMs + 10) });
    expect(trial.reactionTimeMs).toBe(after);
  });

  it("is late at min(end - 0.08 x interval, presentation + window)", () => {
    const s = session({ task: "reaction", level: 1, reactionWindowMs: 250 }, { present: true });
    const cue = find(s, (c) => c.shouldRespond);
    s.markPresented(cue.index, cue.onsetMs);
    const limit = Math.min(cue.endMs - 80, cue.onsetMs + 250);
    expect(s.tap(limit - 1, "left")).toMatchObject({ kind: "hit" });
    const t = session({ task: "reaction", level: 1 }, { present: true });
    const c = find(t, (x) => x.shouldRespond);
    t.markPresented(c.index, c.onsetMs);
    // Window 1000 ms is longer than the cue: the end less 80 ms is the limit.
    expect(t.tap(c.endMs - 80, "left")).toMatchObject({ kind: "late", correct: false });
  });

  it("counts any tap on a cue never shown as premature when presentation is required", () => {
    const s = session({ task: "reaction", level: 1 }, { present: true });
    const cue = find(s, (c) => c.shouldRespond);
    expect(s.tap(cue.onsetMs + 400, "left")).toMatchObject({ kind: "premature", correct: false });
    const trial = s.advance(cue.endMs).at(-1)!;
    expect(trial.presentedAtMs).toBeUndefined();
    expect(trial).toMatchObject({ timingErrorMs: 0, reactionTimeMs: 0, expectedAtMs: Math.round(cue.onsetMs) });
  });

  it("records a presentation only once, within the cue, for a finite time", () => {
    const s = session({ task: "reaction" }, { present: true });
    const cue = s.cue(2)!;
    s.markPresented(2, cue.onsetMs - 1);
    s.markPresented(2, Number.NaN);
    s.markPresented(2, cue.endMs);
    expect(s.presented.has(2)).toBe(false);
    s.markPresented(2, cue.onsetMs + 5);
    s.markPresented(2, cue.onsetMs + 50);
    expect(s.presented.get(2)).toBe(cue.onsetMs + 5);
  });
});

describe("rule switching at level 10", () => {
  it.each([["react"], ["inhibit"]] as const)("with the configured rule %s, each block gives 3 targets under the tap rule and 2 under the hold rule", (mode) => {
    const s = session({ task: "reaction", level: 10, mode, colorMode: "dynamic" }, { seconds: 64 });
    for (let block = 0; block < 8; block += 1) {
      const cues = Array.from({ length: 8 }, (_, k) => s.cue(block * 8 + k)!);
      const rule = cues[0]!.mode;
      expect(cues.every((c) => c.mode === rule)).toBe(true);
      expect(rule).toBe(Math.floor(block / 2) % 2 === 1 ? (mode === "react" ? "inhibit" : "react") : mode);
      // 3 of 8 cues to tap under "遇到目标拍", 6 of 8 under "遇到目标停"
      expect(cues.filter((c) => c.shouldRespond)).toHaveLength(rule === "react" ? 3 : 6);
    }
  });
});

describe("round clock", () => {
  it("ignores taps that are not finite, before 0 or at the end; judges a cue only after its settle time", () => {
    const s = session({ task: "sync" }, { seconds: 10, settle: 250 });
    for (const t of [Number.NaN, -1, 10000, Infinity]) expect(s.tap(t, "left")).toBeUndefined();
    expect(s.advance(Number.NaN)).toEqual([]);
    expect(s.advance(1000)).toEqual([]);
    // A late sensor tap for cue 0 arriving inside the settle time still lands on cue 1 by its time;
    // cue 0 is judged only at 1250.
    expect(s.advance(1249)).toEqual([]);
    expect(s.advance(1250)).toHaveLength(1);
    expect(s.elapsedMs).toBe(1250);
    s.advance(99999);
    expect(s.elapsedMs).toBe(10000);
    expect(s.trials).toHaveLength(10);
    // A judged cue takes no more taps.
    expect(s.tap(9650, "left")).toBeUndefined();
  });
});

// The cue generator: golden sequences that pin the order of draws (a saved round's seed must
// replay the same cues), and the rules of the sequence itself.
import { describe, expect, it } from "vitest";
import { ColorSession, mulberry32, normalizeColorConfig, type ColorCue } from "./index";

/**
 * One cue in a few characters: the colour's first two letters, "*" for a target cue, the
 * cell in hex, "+" to tap or "-" to hold, the hand's first letter, the rule's first letter.
 */
const code = (c: ColorCue) =>
  `${c.color.slice(0, 2)}${c.color === c.target ? "*" : ""}${c.cell.toString(16)}${c.shouldRespond ? "+" : "-"}${c.hand[0]}${c.mode[0]}`;

function first40(config: object, bpm: number, seed: number, seconds = 60): ColorCue[] {
  const session = new ColorSession(normalizeColorConfig(config), bpm, seconds, seed);
  return Array.from({ length: 40 }, (_, i) => session.cue(i)!);
}

describe("Mulberry32", () => {
  it("gives the same values for the same seed, in [0, 1)", () => {
    const a = mulberry32(123456789);
    const b = mulberry32(123456789);
    const values = Array.from({ length: 1000 }, () => a());
    expect(values).toEqual(Array.from({ length: 1000 }, () => b()));
    expect(values.every((v) => v >= 0 && v < 1)).toBe(true);
    expect(mulberry32(0)()).not.toBe(mulberry32(1)());
    // Seeds are taken as unsigned 32-bit values.
    expect(mulberry32(2 ** 32 + 5)()).toBe(mulberry32(5)());
  });
});

describe("golden cue sequences", () => {
  it("sync task, level 1, 60 bpm, seed 1", () => {
    expect(first40({ task: "sync", level: 1 }, 60, 1).map(code).join(" ")).toMatchInlineSnapshot(`"ye*0+er ye*1+er ye*2+er ye*3+er ye*4+er ye*5+er ye*6+er ye*7+er ye*8+er ye*9+er ye*a+er ye*b+er ye*0+er ye*1+er ye*2+er ye*3+er ye*4+er ye*5+er ye*6+er ye*7+er ye*8+er ye*9+er ye*a+er ye*b+er ye*0+er ye*1+er ye*2+er ye*3+er ye*4+er ye*5+er ye*6+er ye*7+er ye*8+er ye*9+er ye*a+er ye*b+er ye*0+er ye*1+er ye*2+er ye*3+er"`);
  });
  it("select task, level 5, sides, random cells, 72 bpm, seed 7", () => {
    expect(
      first40({ task: "select", level: 5, input: "sides", randomPositions: true }, 72, 7).map(code).join(" "),
    ).toMatchInlineSnapshot(`"pi2-rr ye3-rr pi2-rr gr*0+lr gr*2+rr bl1-lr pu6-rr gr*9+lr ora-rr gr*2+rr pu5-lr gr*0+lr bl9-lr pu5-lr pib-rr gr*8+lr gr*2+rr pi4-lr bl8-lr or6-rr gr*9+lr pib-rr gr*1+lr pi7-rr gr*9+lr gr*0+lr pi3-rr ro6-rr gr*9+lr or6-rr ro5-lr pi8-lr ro0-lr pi7-rr rob-rr ye7-rr gr*9+lr gr*7+rr gr*9+lr blb-rr"`);
  });
  it("select task, level 10, challenge preset, 84 bpm, seed 123456789", () => {
    expect(
      first40({ task: "select", level: 10, input: "sides", difficulty: "challenge", randomPositions: true }, 84, 123456789)
        .map(code)
        .join(" "),
    ).toMatchInlineSnapshot(`"ro7-rr pi*5+lr ro0-lr pi*4+lr or5-lr pi*9+lr ro6-rr gr2-rr or1-lr mi9-lr ye4-lr pi6-rr ro*4+lr ro*6+rr ro*2+rr yea-rr mi*6-ri mi*9-li mi*a-ri pi4+li or5+li mi*2-ri bl9+li mi*b-ri pi*8-li pi*3-ri gr1+li ro4+li pi*9-li pi*2-ri ye3+ri pi*a-ri pu9-lr mi*4+lr mi*3+rr gr6-rr blb-rr gr6-rr or8-lr mi*a+rr"`);
  });
  it("reaction task, level 8, free practice switching every 4, 60 bpm, seed 4294967295", () => {
    const cues = first40({ task: "reaction", level: 8, play: "practice", switchEvery: 4 }, 60, 4294967295);
    expect(cues.map(code).join(" ")).toMatchInlineSnapshot(`"yea-er ro*1+er gr9-er ro*1+er or4-er pi3-er or7-er bl*4+er ro*2+er ye6-er pi5-er ro*3+er mi*5+er bl2-er pu1-er gr0-er ro9-er gr*7+er or9-er bl4-er ro8-er gr2-er pu*5+er pu*0+er ro*7+er gr4-er pi3-er mi8-er ye*9+er orb-er ye*6+er bl3-er mia-er ro5-er gr*1+er gr*5+er bl*a+er ro2-er pub-er pi6-er"`);
    expect(cues.slice(0, 4).map((c) => Math.round(c.onsetMs))).toMatchInlineSnapshot(`
      [
        143,
        1210,
        2316,
        3141,
      ]
    `);
  });
  it("select task, hold rule, fixed share 50 %, level 3, 90 bpm, seed 42", () => {
    expect(first40({ task: "select", mode: "inhibit", level: 3, targetPercent: 50 }, 90, 42).map(code).join(" ")).toMatchInlineSnapshot(`"pu0+ei or*1-ei bl2+ei or*3-ei or*4-ei mi5+ei gr6+ei or*7-ei pu8+ei or*9-ei or*a-ei blb+ei pu0+ei or*1-ei or*2-ei gr3+ei or*4-ei pu5+ei or*6-ei bl7+ei pu8+ei or*9-ei or*a-ei mib+ei or*0-ei mi1+ei or*2-ei bl3+ei pu4+ei or*5-ei or*6-ei pu7+ei or*8-ei or*9-ei pua+ei grb+ei or*0-ei bl1+ei pu2+ei or*3-ei"`);
  });
});

describe("cue sequence rules", () => {
  it("replays the same cues from the same configuration, tempo, length and seed, whatever the order asked", () => {
    const config = normalizeColorConfig({ task: "select", level: 9, colorMode: "dynamic" });
    const a = new ColorSession(config, 84, 60, 99);
    const b = new ColorSession(config, 84, 60, 99);
    const late = b.cue(39);
    expect(late).toEqual(a.cue(39));
    expect(Array.from({ length: 40 }, (_, i) => b.cue(i))).toEqual(Array.from({ length: 40 }, (_, i) => a.cue(i)));
    expect(new ColorSession(config, 84, 60, 100).cues.length).toBe(0);
  });

  it("has no cue before 0 or past the round's end; an unlimited round goes on", () => {
    const s = new ColorSession(normalizeColorConfig({}), 60, 10, 1);
    expect(s.cue(-1)).toBeUndefined();
    expect(s.cue(9)).toBeDefined();
    expect(s.cue(10)).toBeUndefined();
    expect(new ColorSession(normalizeColorConfig({}), 60, 0, 1).cue(5000)).toBeDefined();
  });

  it("times a rhythm cue's hit at 0.65 of its interval and jitters reaction onsets by 0.12 to 0.35", () => {
    const rhythm = new ColorSession(normalizeColorConfig({ task: "sync" }), 60, 60, 3).cue(2)!;
    expect([rhythm.onsetMs, rhythm.hitMs, rhythm.endMs]).toEqual([2000, 2650, 3000]);
    const reaction = first40({ task: "reaction", level: 1 }, 60, 5);
    for (const cue of reaction) {
      const jitter = cue.onsetMs / 1000 - cue.index;
      expect(jitter).toBeGreaterThanOrEqual(0.12);
      expect(jitter).toBeLessThan(0.35);
      expect(cue.timingTask).toBe("reaction");
    }
  });

  it("keeps the fixed target, switches a dynamic one at the level's interval, and never repeats a colour twice in a row among distractors", () => {
    const fixed = first40({ task: "select", level: 7, colorMode: "fixed", target: "blue" }, 60, 11);
    expect(new Set(fixed.map((c) => c.target))).toEqual(new Set(["blue"]));
    const dynamic = first40({ task: "select", level: 7 }, 60, 11);
    for (let i = 1; i < 40; i += 1) {
      if (i % 8 !== 0) expect(dynamic[i]!.target).toBe(dynamic[i - 1]!.target);
      else expect(dynamic[i]!.target).not.toBe(dynamic[i - 1]!.target);
      const [a, b] = [dynamic[i - 1]!, dynamic[i]!];
      if (a.color !== a.target && b.color !== b.target) expect(b.color).not.toBe(a.color);
    }
  });

  it("keeps the similar colour out below level 8 and brings it in from level 8", () => {
    const similar: Record<string, string> = { pink: "rose", rose: "pink", green: "mint", mint: "green", orange: "yellow", yellow: "orange", purple: "blue", blue: "purple" };
    const low = first40({ task: "select", level: 7, colorMode: "fixed", target: "pink" }, 60, 2);
    expect(low.some((c) => c.color === "rose")).toBe(false);
    const high = first40({ task: "select", level: 8, colorMode: "fixed", target: "pink" }, 60, 2);
    expect(high.some((c) => c.color === similar.pink)).toBe(true);
  });

  it("fills each block of 8 with 3 targets under the tap rule and 2 under the hold rule, and a fixed share by its running count", () => {
    const count = (cues: ColorCue[], from: number) => cues.slice(from, from + 8).filter((c) => c.color === c.target).length;
    const react = first40({ task: "reaction", level: 2 }, 60, 8);
    const inhibit = first40({ task: "select", mode: "inhibit", level: 2, targetPercent: undefined }, 60, 8);
    const share = first40({ task: "select", level: 2, targetPercent: 30 }, 60, 8);
    for (const from of [0, 8, 16, 24, 32]) expect(count(react, from)).toBe(3);
    // Hold rule, adaptive: 8 - 6 = 2 targets (to hold) in the first block.
    expect(count(inhibit, 0)).toBe(2);
    expect(inhibit.slice(0, 8).filter((c) => c.shouldRespond)).toHaveLength(6);
    // 30 %: floor(8 x 0.3) = 2, then floor(16 x 0.3) - 2 = 2, then 7 - 4 = 3, 9 - 7 = 2, 12 - 9 = 3.
    expect([0, 8, 16, 24, 32].map((from) => count(share, from))).toEqual([2, 2, 3, 2, 3]);
  });

  it("switches the rule every 16 cues at level 10 and numbers the segments; the sync task never does", () => {
    const cues = first40({ task: "select", level: 10 }, 60, 21);
    expect(cues.map((c) => c.mode[0]).join("")).toBe("r".repeat(16) + "i".repeat(16) + "r".repeat(8));
    expect(cues.map((c) => c.ruleSegment)).toEqual(cues.map((c) => Math.floor(c.index / 16)));
    const off = first40({ task: "select", level: 10, alternateRules: false }, 60, 21);
    expect(new Set(off.map((c) => c.mode))).toEqual(new Set(["react"]));
    expect(off[20]!.ruleSegment).toBe(1);
    const sync = first40({ task: "sync", level: 10 }, 60, 21);
    expect(sync.every((c) => c.mode === "react" && c.ruleSegment === 0 && c.shouldRespond)).toBe(true);
  });

  it("sides the cues by column in sided play and from level 9", () => {
    const cues = first40({ task: "select", level: 9 }, 60, 31);
    for (const cue of cues) expect(cue.hand).toBe(cue.cell % 4 < 2 ? "left" : "right");
    expect(first40({ task: "select", level: 3 }, 60, 31).every((c) => c.hand === "either" && c.cell === c.index % 12)).toBe(true);
    // Random cells never repeat the previous cue's cell.
    for (let i = 1; i < 40; i += 1) expect(cues[i]!.cell).not.toBe(cues[i - 1]!.cell);
  });
});

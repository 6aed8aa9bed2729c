import { describe, expect, it } from "vitest";
import { packRecordTrials, packTrials, unpackTrials } from "./packedTrials";

const beat = (i: number) => ({
  id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
  expectedAtMs: 3000 + i * 1111,
  tapAtMs: 3000.5 + i * 1111,
  timingErrorMs: i % 2 ? -12 : 7,
  correct: i % 3 !== 0,
  reactionTimeMs: 12,
  answeredAt: "2024-05-01T08:00:03.000Z",
  inputSource: i % 2 ? "screen" : "keyboard",
  inputDeviceName: null,
});

describe("packed trials", () => {
  it.each([
    ["beat trials", Array.from({ length: 54 }, (_, i) => beat(i))],
    ["whole and fractional numbers in one field, -0, large numbers", [{ v: 1 }, { v: 1.5 }, { v: -0 }, { v: 2 ** 40 }, { v: -(2 ** 31) }]],
    ["texts of varying width, empty and outside Latin-1", [{ name: "" }, { name: "腕带 A" }, { name: "pad 😀" }, { name: "x" }]],
    ["one trial", [{ id: "a", correct: false }]],
  ])("read back as stored, in field order and as JSON text: %s", (_, trials) => {
    const packed = packTrials(trials);
    expect(packed).not.toBeNull();
    const back = unpackTrials(packed!);
    expect(JSON.stringify(back)).toBe(JSON.stringify(trials));
    expect(back).toEqual(trials);
    back.forEach((t, i) => expect(Object.keys(t)).toEqual(Object.keys(trials[i]!)));
  });

  it.each([
    ["no trials", []],
    ["fields in another order", [{ a: 1, b: 2 }, { b: 2, a: 1 }]],
    ["a field missing", [{ a: 1, b: 2 }, { a: 1 }]],
    ["a field of two kinds", [{ a: 1 }, { a: "1" }]],
    ["a nested value", [{ a: { b: 1 } }]],
    ["a trial that is not an object", [{ a: 1 }, 2]],
  ])("are left as they are when they cannot be packed: %s", (_, trials) => {
    expect(packTrials(trials as unknown[])).toBeNull();
  });

  it("a packed record reads, copies and writes as before, and takes a new list", () => {
    const record: Record<string, unknown> = { id: "s1", trials: [beat(0), beat(1)], bpm: 54 };
    const text = JSON.stringify(record);
    expect(packRecordTrials(record)).toBe(true);
    expect(JSON.stringify(record)).toBe(text);
    expect(Object.keys(record)).toEqual(["id", "trials", "bpm"]);
    expect(JSON.stringify({ ...record })).toBe(text);
    record.trials = [beat(5)];
    expect(record.trials).toEqual([beat(5)]);
    expect(JSON.stringify(record)).toBe(JSON.stringify({ id: "s1", trials: [beat(5)], bpm: 54 }));
  });
});

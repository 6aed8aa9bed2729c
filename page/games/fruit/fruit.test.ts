import { describe, expect, it } from "vitest";
import { fruitFormation, fruitCount, layerCount, layerZIndex } from "./formation";
import { fruitHitText } from "./feedback";
import { FRUITS, sheetCell } from "./fruits";

describe("fruit formation", () => {
  it.each([
    [0, 2, 1],
    [10, 4, 1],
    [25, 7, 2],
    [90, 20, 4],
    [400, 20, 4],
  ])("combo %i: %i fruits in %i layers", (combo, count, layers) => {
    expect(fruitCount(combo)).toBe(count);
    expect(layerCount(count)).toBe(layers);
    const frames = fruitFormation(5, 0.2, combo, new Set());
    expect(frames).toHaveLength(count);
    expect(new Set(frames.map((f) => f.layer)).size).toBe(layers);
  });

  it("stacks the front layer on top: 9, 8, then 7 for the third layer and any behind it", () => {
    expect([0, 1, 2, 3].map(layerZIndex)).toEqual([9, 8, 7, 7]);
  });

  it("rises to the top on the beat and falls to the bottom at the half beat", () => {
    const onBeat = fruitFormation(4, 0, 0, new Set());
    expect(onBeat.map((f) => f.y)).toEqual([27, 27]);
    const half = fruitFormation(4, 0.5, 0, new Set());
    expect(half.map((f) => f.y)).toEqual([85, 85]);
    // Two fruits in one layer spread over two columns.
    expect(onBeat[0]!.x).toBeGreaterThan(8);
    expect(onBeat[0]!.x).toBeLessThan(17);
    expect(onBeat[1]!.x).toBeGreaterThan(84);
  });

  it("belongs to the nearest beat and is the same for the same beat", () => {
    // Past the half beat the fruits are those of the next beat.
    expect(fruitFormation(4, 0.4, 0, new Set())[0]!.index).toBe(3);
    expect(fruitFormation(4, 0.6, 0, new Set())[0]!.index).toBe(4);
    expect(fruitFormation(0, 0.2, 0, new Set())[0]!.index).toBe(0);
    const a = fruitFormation(7, 0.1, 12, new Set());
    expect(fruitFormation(7, 0.1, 12, new Set())).toEqual(a);
    expect(a.map((f) => f.kind)).toEqual([FRUITS[(6 * 7) % 20], FRUITS[(6 * 7 + 3) % 20], FRUITS[(6 * 7 + 6) % 20], FRUITS[(6 * 7 + 9) % 20]]);
  });

  it("marks the sliced beats and is empty during the countdown", () => {
    expect(fruitFormation(4, 0.1, 0, new Set([3])).every((f) => f.sliced)).toBe(true);
    expect(fruitFormation(4, 0.1, 0, new Set([4])).some((f) => f.sliced)).toBe(false);
    expect(fruitFormation(4, 0.1, 0, new Set(), true)).toEqual([]);
  });

  it("scales back layers down and grows with the combo up to 30", () => {
    const frames = fruitFormation(3, 0.1, 40, new Set());
    expect(frames[0]!.scale).toBeCloseTo(1.12 * 1.09);
    expect(frames[1]!.scale).toBeCloseTo(1.02 * 1.09);
  });

  it("finds each fruit's sprite cell", () => {
    expect(sheetCell(FRUITS.indexOf("apple"))).toEqual({ column: 0, row: 0 });
    expect(sheetCell(FRUITS.indexOf("pineapple"))).toEqual({ column: 0, row: 1 });
    expect(sheetCell(FRUITS.indexOf("avocado"))).toEqual({ column: 4, row: 3 });
  });
});

describe("fruit feedback", () => {
  it.each([
    [{ kind: "perfect", error: 12, combo: 3 }, "PERFECT · +12 ms · ×3"],
    [{ kind: "perfect", error: -4, combo: 1 }, "PERFECT · -4 ms"],
    [{ kind: "early", error: -60, combo: 2 }, "早了 60 ms · 切上半段或切空 · ×2"],
    [{ kind: "far", error: 120, combo: 0 }, "晚了 120 ms · 切下半段或切空"],
    [{ kind: "miss", error: -200, combo: 5 }, "早了 200 ms · 切上半段或切空"],
  ] as const)("%o", (hit, text) => expect(fruitHitText(hit)).toBe(text));
});

import { afterEach, describe, expect, it, vi } from "vitest";

// The sheet picture is only named here; the fake source below stands in for decoding it.
vi.mock("../../art", () => ({ FUR_MONSTER_SHEET: "sheet.svg" }));

import { MONSTER_SIZE, prepareFurMonsters, preparedMonster, preparedMonsterUrl, resetFurMonsters, type MonsterSource } from "./furMonsters";

class FakeImageData {
  readonly data: Uint8ClampedArray;
  constructor(readonly width: number, readonly height: number) {
    this.data = new Uint8ClampedArray(width * height * 4);
  }
}

/** A drawing context whose "drawing" paints one saturated red square in the middle. */
function fakeSource(fail = false) {
  const drawn: unknown[][] = [];
  const source: MonsterSource = {
    load: vi.fn(async () => {
      if (fail) throw new Error("cannot decode");
      return { width: 200, height: 100 } as unknown as HTMLImageElement;
    }),
    context: () =>
      ({
        clearRect: () => {},
        drawImage: (...args: unknown[]) => drawn.push(args),
        getImageData: (_x: number, _y: number, w: number, h: number) => {
          const image = new FakeImageData(w, h);
          for (let y = 100; y < 200; y += 1) for (let x = 100; x < 200; x += 1) image.data.set([230, 30, 30, 255], (y * w + x) * 4);
          return image;
        },
        createImageData: (w: number, h: number) => new FakeImageData(w, h),
      }) as unknown as CanvasRenderingContext2D,
    url: vi.fn(async () => `blob:picture-${(source.url as ReturnType<typeof vi.fn>).mock.calls.length}`),
  };
  return { source, drawn };
}

afterEach(() => resetFurMonsters());

describe("prepareFurMonsters", () => {
  it("draws the left pose into 384 x 384 once and paints every palette colour", async () => {
    const { source, drawn } = fakeSource();
    const [a, b] = await Promise.all([prepareFurMonsters(source), prepareFurMonsters(source)]);
    expect(a).toBe(b);
    expect(source.load).toHaveBeenCalledTimes(1);
    expect(drawn).toEqual([[{ width: 200, height: 100 }, 1, 0, 98, 100, 0, 0, MONSTER_SIZE, MONSTER_SIZE]]);
    expect([...a.keys()]).toEqual(["green", "purple", "pink", "blue", "orange", "yellow", "mint", "rose"]);
    const blue = preparedMonster("blue")!;
    const at = (150 * MONSTER_SIZE + 150) * 4;
    // A uniform body: every saturated pixel has the same rank, so the shade is 0.4 + 0.78 × 0.5.
    expect([...blue.data.slice(at, at + 4)]).toEqual([Math.round(0x42 * 0.79), Math.round(0x9e * 0.79), Math.round(0xeb * 0.79), 255]);
    expect(blue.data[3]).toBe(0);
    // Each colour's picture is handed out as an image URL of its own pixels.
    expect(source.url).toHaveBeenCalledTimes(8);
    expect(vi.mocked(source.url).mock.calls[3]![0]).toBe(blue);
    expect(preparedMonsterUrl("blue")).toBe("blob:picture-4");
  });

  it("forgets a failed preparation so that the next use tries again", async () => {
    await expect(prepareFurMonsters(fakeSource(true).source)).rejects.toThrow("cannot decode");
    expect(preparedMonster("green")).toBeUndefined();
    expect(preparedMonsterUrl("green")).toBeUndefined();
    const { source } = fakeSource();
    await prepareFurMonsters(source);
    expect(preparedMonster("green")).toBeDefined();
  });
});

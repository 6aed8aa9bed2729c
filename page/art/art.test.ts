import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import jsQR from "jsqr";
import { describe, expect, it } from "vitest";
import { CATALOGUE_TASKS } from "../shell/records";
import { APP_ICON, BRAIN_PICTURE, FUR_MONSTER_SHEET, SERVICE_QR, cardPicture } from "./index";

const here = dirname(fileURLToPath(import.meta.url));

describe("artwork", () => {
  it("the committed pictures are exactly what the scripts make", () => {
    expect(() => execFileSync(process.execPath, [join(here, "generate.mjs"), "--check"], { stdio: "pipe" })).not.toThrow();
  });

  it("the service code is a QR code that reads back as the placeholder address", () => {
    const source = readFileSync(join(here, "generated/service-qr.svg"), "utf8");
    const side = Number(/width="(\d+)"/.exec(source)?.[1]);
    const pixels = new Uint8ClampedArray(side * side * 4).fill(255);
    for (const [, x, y, size] of source.matchAll(/M(\d+) (\d+)h(\d+)v/g)) {
      for (let row = Number(y); row < Number(y) + Number(size); row += 1) {
        for (let col = Number(x); col < Number(x) + Number(size); col += 1) {
          pixels.fill(0, (row * side + col) * 4, (row * side + col) * 4 + 3);
        }
      }
    }
    expect(jsQR(pixels, side, side)?.data).toBe("https://service.example/quillan");
  });

  it("every catalogue game has a card picture, the two-hand game sharing the drum's", () => {
    for (const task of CATALOGUE_TASKS) expect(cardPicture(task)).toMatch(/card-rhythm/);
    expect(new Set(CATALOGUE_TASKS.map(cardPicture)).size).toBe(10);
    expect(cardPicture("rhythmDual")).toBe(cardPicture("rhythmDrum"));
    expect(cardPicture("__proto__")).toBe(APP_ICON);
    for (const url of [APP_ICON, SERVICE_QR, BRAIN_PICTURE, FUR_MONSTER_SHEET]) expect(url).toMatch(/\.svg$/);
  });
});

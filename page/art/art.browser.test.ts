// The pictures as a browser draws them: each decodes at its size, the service code reads back
// from drawn pixels, and the fur-monster sheet's left half is one saturated blob.
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const here = dirname(fileURLToPath(import.meta.url));
const generated = join(here, "generated");
const dataUrl = (file: string) => `data:image/svg+xml;base64,${readFileSync(join(generated, file)).toString("base64")}`;

let browser: Browser;
let page: Page;

beforeAll(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-gpu"] });
  page = await browser.newPage();
  await page.addScriptTag({ path: createRequire(import.meta.url).resolve("jsqr") });
}, 60_000);

afterAll(async () => {
  await browser?.close();
});

describe("pictures in a browser", () => {
  it("every picture decodes at its drawn size", async () => {
    const files = readdirSync(generated).filter((f) => f.endsWith(".svg"));
    const sizes = await page.evaluate(async (urls) => {
      const out: [number, number][] = [];
      for (const url of urls) {
        const image = new Image();
        image.src = url;
        await image.decode();
        out.push([image.naturalWidth, image.naturalHeight]);
      }
      return out;
    }, files.map(dataUrl));
    const byFile = Object.fromEntries(files.map((f, i) => [f, sizes[i]]));
    expect(byFile["app-icon.svg"]).toEqual([512, 512]);
    expect(byFile["fur-monsters.svg"]).toEqual([1024, 512]);
    for (const file of files.filter((f) => f.startsWith("card-"))) expect(byFile[file]).toEqual([640, 360]);
  });

  it("the service code reads back from a small drawing of it", async () => {
    const text = await page.evaluate(async (url) => {
      const image = new Image();
      image.src = url;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 120;
      const context = canvas.getContext("2d")!;
      context.drawImage(image, 0, 0, 120, 120);
      const pixels = context.getImageData(0, 0, 120, 120);
      const read = (window as unknown as { jsQR: (d: Uint8ClampedArray, w: number, h: number) => { data: string } | null }).jsQR;
      return read(pixels.data, 120, 120)?.data ?? null;
    }, dataUrl("service-qr.svg"));
    expect(text).toBe("https://service.example/quillan");
  });

  it("the fur-monster sheet's left pose is one saturated body with grey eyes", async () => {
    const found = await page.evaluate(async (url) => {
      const image = new Image();
      image.src = url;
      await image.decode();
      const size = 384;
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = size;
      const context = canvas.getContext("2d", { willReadFrequently: true })!;
      const half = Math.floor(image.naturalWidth / 2);
      context.drawImage(image, 1, 0, half - 2, image.naturalHeight, 0, 0, size, size);
      const { data } = context.getImageData(0, 0, size, size);
      // 8-connected groups of pixels with alpha >= 4
      const group = new Int32Array(size * size).fill(-1);
      let groups = 0;
      for (let start = 0; start < size * size; start += 1) {
        if (group[start] !== -1 || data[start * 4 + 3]! < 4) continue;
        const stack = [start];
        group[start] = groups;
        while (stack.length > 0) {
          const p = stack.pop()!;
          const x = p % size;
          const y = (p - x) / size;
          for (let dy = -1; dy <= 1; dy += 1) {
            for (let dx = -1; dx <= 1; dx += 1) {
              const nx = x + dx;
              const ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= size || ny >= size) continue;
              const q = ny * size + nx;
              if (group[q] === -1 && data[q * 4 + 3]! >= 4) {
                group[q] = groups;
                stack.push(q);
              }
            }
          }
        }
        groups += 1;
      }
      let opaque = 0;
      let saturated = 0;
      let grey = 0;
      for (let p = 0; p < size * size; p += 1) {
        if (data[p * 4 + 3]! < 4) continue;
        opaque += 1;
        const [r, g, b] = [data[p * 4]!, data[p * 4 + 1]!, data[p * 4 + 2]!];
        const c = Math.max(r, g, b);
        const s = c === 0 ? 0 : (c - Math.min(r, g, b)) / c;
        if (s >= 0.26) saturated += 1;
        else if (s <= 0.1) grey += 1;
      }
      return { groups, opaque, saturated: saturated / opaque, grey: grey / opaque };
    }, dataUrl("fur-monsters.svg"));
    expect(found.groups).toBe(1);
    expect(found.opaque).toBeGreaterThan(384 * 384 * 0.3);
    expect(found.saturated).toBeGreaterThan(0.75);
    expect(found.grey).toBeGreaterThan(0.03);
  });
});

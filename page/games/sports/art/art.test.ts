// The committed pictures are exactly what the generator makes, within their size budget.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { decode } from "fast-png";
import { describe, expect, it } from "vitest";
// @ts-expect-error the generator is a plain script without types
import { allPictures } from "./generate.mjs";

const generated = join(__dirname, "generated");

describe("sports pictures", () => {
  const pictures = allPictures() as [string, Uint8Array][];

  it.each(pictures.map(([file, bytes]) => [file, bytes] as const))("%s is committed as generated", (file, bytes) => {
    expect(Buffer.from(readFileSync(join(generated, file))).equals(Buffer.from(bytes))).toBe(true);
  });

  it("keeps the backdrops under 400 KB and the net's holes transparent", () => {
    for (const [file, bytes] of pictures) {
      if (file.includes("arena") || file.includes("stadium")) expect(bytes.length).toBeLessThan(400 * 1024);
    }
    const net = decode((pictures.find(([f]) => f === "soccer-net-hex-cc0.png") as [string, Uint8Array])[1]);
    expect(net.channels).toBe(4);
    let clear = 0;
    for (let i = 3; i < net.data.length; i += 4) if (net.data[i] === 0) clear += 1;
    const share = clear / (net.data.length / 4);
    expect(share).toBeGreaterThan(0.5);
    expect(share).toBeLessThan(0.95);
  });
}, 60_000);

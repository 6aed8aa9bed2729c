import { describe, expect, it } from "vitest";
import { safeFileName, shareFileName } from "./share";

describe("safe file names", () => {
  it.each([
    ["小明", "小明"],
    ['a\\b/c:d*e?f"g<h>i|j', "a_b_c_d_e_f_g_h_i_j"],
    ["tab\there\nnew\u007f", "tab_here_new_"],
    ["长".repeat(60), "长".repeat(48)],
    ["😀".repeat(50), "😀".repeat(48)],
  ])("%j → %j", (name, safe) => {
    expect(safeFileName(name)).toBe(safe);
  });

  it("a long subject name is cut at 48 characters before the game name is added", () => {
    const name = shareFileName("x".repeat(60), "节拍命中", "2026-03-05T10:00:00");
    expect(name).toBe(`${"x".repeat(48)}-节拍命中-3月5日.png`);
  });
});

import { describe, expect, it } from "vitest";
import { cleanName, nameTooLong, shortName } from "./names";

describe("names", () => {
  it.each([
    // typed or stored, cleaned, whether too long, shown
    ["  小明 ", "小明", false, "小明"],
    ["小\u0000明\r\n\u001b[31m\u2028", "小明[31m", false, "小明[31m"],
    ["王".repeat(20), "王".repeat(20), false, "王".repeat(20)],
    ["王".repeat(21), "王".repeat(21), true, "王".repeat(20) + "…"],
    // characters, not UTF-16 units: 20 emoji fit, and one is never cut in half
    ["😀".repeat(20), "😀".repeat(20), false, "😀".repeat(20)],
    ["😀".repeat(5000), "😀".repeat(5000), true, "😀".repeat(20) + "…"],
  ])("%j", (typed, cleaned, tooLong, shown) => {
    expect(cleanName(typed)).toBe(cleaned);
    expect(nameTooLong(typed)).toBe(tooLong);
    expect(shortName(typed)).toBe(shown);
  });
});

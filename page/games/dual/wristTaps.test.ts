import { describe, expect, it } from "vitest";
import { DualWristFilter } from "./wristTaps";

describe("wrist strikes of two hands", () => {
  it("maps bound sensors to hands, drops repeated peaks per sensor and unbound sensors", () => {
    const filter = new DualWristFilter({ left: "dev-l", right: "dev-r" });
    const tap = (deviceId: string | undefined, peakUs: number, latencyMs = 20) => filter.accept({ deviceId, peakUs, latencyMs, deviceName: "W" });
    expect(tap("dev-l", 1000)).toEqual({ hand: "left", latencyMs: 20, deviceId: "dev-l", deviceName: "W" });
    expect(tap("dev-l", 1000)).toBeNull();
    expect(tap("dev-r", 1000)?.hand).toBe("right");
    expect(tap("dev-l", 2000, 900)?.latencyMs).toBe(250);
    expect(tap("dev-x", 3000)).toBeNull();
    expect(tap(undefined, 4000)).toBeNull();
    expect(filter.accept(null)).toBeNull();
  });
});

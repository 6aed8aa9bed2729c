// Paired wrist-sensor taps, and the audio start of a round.
import { describe, expect, it } from "vitest";
import { FakeWorld } from "../../rhythm/testing/fakeAudio";
import { PairedTapFilter } from "./pairedTaps";
import { DriveRun } from "./run";

describe("paired wrist sensors", () => {
  const bindings = { left: "dev-L", right: "dev-R" };
  it("the bound sensors tap for their hands; others, payloads without a device and repeated peaks are ignored", () => {
    const filter = new PairedTapFilter();
    const at = 5000;
    expect(filter.accept({ deviceId: "dev-L", peakUs: 10, latencyMs: 30, deviceName: "VX Sensor L" }, bindings, at)).toEqual({
      hand: "left",
      at: 4970,
      details: { latencyMs: 30, deviceName: "VX Sensor L" },
    });
    expect(filter.accept({ deviceId: "dev-L", peakUs: 10, latencyMs: 30 }, bindings, at)).toBeNull();
    expect(filter.accept({ deviceId: "dev-R", peakUs: 10, latencyMs: 900 }, bindings, at)).toMatchObject({ hand: "right", at: 4750, details: { latencyMs: 250 } });
    expect(filter.accept({ deviceId: "dev-X", peakUs: 11 }, bindings, at)).toBeNull();
    expect(filter.accept({ peakUs: 12, latencyMs: 5 }, bindings, at)).toBeNull();
    expect(filter.accept({ deviceId: "dev-L", peakUs: 13, latencyMs: -4 }, bindings, at)).toMatchObject({ at: 5000, details: { latencyMs: 0 } });
  });
});

describe("audio start", () => {
  it("a failed resume leaves the round silent, and a new start reuses that context; a closed one is replaced", async () => {
    const world = new FakeWorld();
    world.contextOptions = { failResume: true };
    const run = new DriveRun(
      {
        now: () => world.now,
        wallNow: () => world.now,
        createContext: world.createContext,
        requestFrame: world.frames.request,
        cancelFrame: world.frames.cancel,
        setTimer: () => 0,
        clearTimer: () => {},
      },
      () => {},
      () => {},
    );
    run.start({ task: "rhythm" });
    await Promise.resolve();
    for (let i = 0; i < 300; i += 1) world.advance(16);
    expect(world.contexts).toHaveLength(1);
    expect(world.context.oscillators).toHaveLength(0);
    run.start({ task: "rhythm" });
    expect(world.contexts).toHaveLength(1);
    expect(world.context.resumeCalls).toBe(2);
    await world.context.close();
    run.start({ task: "free" });
    expect(world.contexts).toHaveLength(2);
    run.dispose();
    expect(world.context.closed).toBe(true);
  });
});

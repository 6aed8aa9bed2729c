// The bridge the shell injects into the page (src/wexel/init_script.js): where the page clock
// stands against the monotonic clock on which the shell hands over its times, and which press
// the window stamped belongs to which input event.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { describe, expect, it } from "vitest";

const SCRIPT = fs.readFileSync(path.join(__dirname, "../../src/wexel/init_script.js"), "utf8");
const ORIGIN = "wexel://localhost";

interface FakeEvent {
  timeStamp: number;
  detail?: number;
}

/**
 * A page with the bridge loaded: its clock (`now`), the wall clock (which may be stepped), and a
 * shell whose monotonic clock reads the page clock plus `monotonicAhead`, each reading taken
 * `replyMs` into a round trip that lasts `roundTripMs`.
 */
async function loadBridge({ monotonicAhead = 7_654_321.25, roundTripMs = 0.6, replyMs = 0.2 } = {}) {
  const clock = { now: 500, wall: 1.7e12 };
  const listeners = new Map<string, ((event: FakeEvent) => void)[]>();
  const shell = { monotonicAhead, roundTripMs, replyMs };
  const postMessage = async (message: string) => {
    const [, cmd] = message.split("\n");
    if (cmd !== "__wexel_monotonic_now") throw new Error(`unexpected call ${cmd}`);
    clock.now += shell.replyMs;
    const reading = clock.now + shell.monotonicAhead;
    clock.now += shell.roundTripMs - shell.replyMs;
    return "0" + reading.toFixed(3);
  };
  const timers: (() => void)[] = [];
  const window: Record<string, unknown> = {
    location: { origin: ORIGIN },
    crypto: { getRandomValues: (a: Uint32Array) => a },
    webkit: { messageHandlers: { __wexel_ipc: { postMessage } } },
    // The web view's page clock reads whole milliseconds.
    performance: { now: () => Math.floor(clock.now), timeOrigin: 1.7e12 - 500 },
    Date: { now: () => clock.wall },
    addEventListener: (type: string, listener: (event: FakeEvent) => void) =>
      listeners.set(type, [...(listeners.get(type) ?? []), listener]),
    setTimeout: (run: () => void) => timers.push(run),
    console,
    Object,
    Math,
    Map,
    WeakMap,
    Uint32Array,
    Promise,
    JSON,
    isFinite,
    Number,
    Array,
  };
  window.window = window;
  vm.runInNewContext(SCRIPT.replace("__WEXEL_APP_ORIGIN__", ORIGIN).replace("__WEXEL_CALL_TOKEN__", "t"), window);
  const internals = window.__WEXEL_INTERNALS__ as {
    pressed(kind: string, ms: number): void;
    pressTime(event: object): number | undefined;
    pageTimeOfMonotonic(ms: number): number | undefined;
  };
  const settle = async () => {
    for (let i = 0; i < 50; i += 1) await Promise.resolve();
  };
  await settle();
  return {
    clock,
    shell,
    internals,
    /** The window stamps a press made at page time `at`, as the shell sends it. */
    press: (kind: "key" | "pointer", at: number) => internals.pressed(kind, at + monotonicAhead),
    /** The page handles an input event with that time stamp, at page time `handledAt`. */
    dispatch(type: string, timeStamp: number, handledAt: number): FakeEvent {
      clock.now = Math.max(clock.now, handledAt);
      const event = { timeStamp, detail: 1 };
      for (const listener of listeners.get(type) ?? []) listener(event);
      return event;
    },
    /** Runs the next round trip the bridge has planned. */
    async nextRoundTrip() {
      timers.shift()?.();
      await settle();
    },
  };
}

describe("the page clock against the shell's monotonic clock", () => {
  it("learns where it stands from round trips, to within their width, and follows a jump", async () => {
    const bridge = await loadBridge({ roundTripMs: 0.6, replyMs: 0.45 });
    const monotonic = 9_000_000;
    expect(Math.abs(bridge.internals.pageTimeOfMonotonic(monotonic)! - (monotonic - bridge.shell.monotonicAhead))).toBeLessThanOrEqual(0.8);
    // Slow round trips on a busy machine widen nothing already learnt.
    bridge.shell.roundTripMs = 40;
    bridge.shell.replyMs = 39;
    await bridge.nextRoundTrip();
    expect(Math.abs(bridge.internals.pageTimeOfMonotonic(monotonic)! - (monotonic - bridge.shell.monotonicAhead))).toBeLessThanOrEqual(0.8);
    // The two clocks moved 25 ms against each other: a round trip that cannot be squared with
    // the bounds starts them afresh.
    bridge.shell.monotonicAhead -= 25;
    bridge.shell.roundTripMs = 0.6;
    bridge.shell.replyMs = 0.3;
    await bridge.nextRoundTrip();
    expect(Math.abs(bridge.internals.pageTimeOfMonotonic(monotonic)! - (monotonic - bridge.shell.monotonicAhead))).toBeLessThanOrEqual(0.8);
  });
});

describe("which press belongs to which event", () => {
  // The web view's time stamp of an input event reads this much after the window's time of
  // the same press (its own clocks stand apart).
  const LEAD = 10.5;

  it("gives each event the press nearest its own time stamp, however late it is handled", async () => {
    const bridge = await loadBridge();
    // A wall-clock step after the page loaded (a time server, a resume) moves nothing.
    bridge.clock.wall += 3_600_000;
    // Keys pressed at 1000 and 1900, both handled at 2100 on a busy machine.
    bridge.press("key", 1000);
    bridge.press("key", 1900);
    const a = bridge.dispatch("keydown", 1000 + LEAD, 2100);
    const b = bridge.dispatch("keydown", 1900 + LEAD, 2100.5);
    expect(bridge.internals.pressTime(a)).toBeCloseTo(1000, 0);
    expect(bridge.internals.pressTime(b)).toBeCloseTo(1900, 0);
    bridge.clock.wall -= 7_200_000;
    for (const at of [2500, 3100, 3700]) {
      bridge.press("key", at);
      expect(bridge.internals.pressTime(bridge.dispatch("keydown", at + LEAD, at + 30))).toBeCloseTo(at, 0);
    }
  });

  it("drops the second button of a chord instead of handing it to the next tap", async () => {
    const bridge = await loadBridge();
    // Left and right pressed together: two window presses, one pointer-down.
    bridge.press("pointer", 3000);
    bridge.press("pointer", 3012);
    const chord = bridge.dispatch("pointerdown", 3000 + LEAD, 3030);
    const click = bridge.dispatch("click", 3000 + LEAD, 3090);
    bridge.press("pointer", 3507);
    const next = bridge.dispatch("pointerdown", 3507 + LEAD, 3520);
    expect(bridge.internals.pressTime(chord)).toBeCloseTo(3000, 0);
    expect(bridge.internals.pressTime(click)).toBeCloseTo(3000, 0);
    expect(bridge.internals.pressTime(next)).toBeCloseTo(3507, 0);
    // Keys and pointer presses are apart.
    bridge.press("key", 5000);
    expect(bridge.internals.pressTime(bridge.dispatch("pointerdown", 5000 + LEAD, 5020))).toBeUndefined();
    // Once the distance is known, a pointer-down with no press of its own near it (a synthetic
    // one) takes no other press.
    for (const at of [6000, 6600, 7200]) {
      bridge.press("pointer", at);
      bridge.dispatch("pointerdown", at + LEAD, at + 20);
    }
    bridge.press("pointer", 7800);
    expect(bridge.internals.pressTime(bridge.dispatch("pointerdown", 7900, 7910))).toBeUndefined();
    // A chord in the middle of a run, its second button 8 ms after the first.
    bridge.press("pointer", 8400);
    bridge.press("pointer", 8408);
    expect(bridge.internals.pressTime(bridge.dispatch("pointerdown", 8400 + LEAD, 8420))).toBeCloseTo(8400, 0);
    bridge.press("pointer", 8900);
    expect(bridge.internals.pressTime(bridge.dispatch("pointerdown", 8900 + LEAD, 8920))).toBeCloseTo(8900, 0);
  });

  it("never places a press after the moment it is asked for", async () => {
    const bridge = await loadBridge();
    // Read a fraction of a millisecond ahead of the page clock, asked for at once.
    bridge.press("key", 6000.9);
    const event = bridge.dispatch("keydown", 6000, 6000.2);
    expect(bridge.internals.pressTime(event)).toBeLessThanOrEqual(6000.2);
    expect(bridge.internals.pressTime(event)).toBeGreaterThanOrEqual(6000);
  });
});

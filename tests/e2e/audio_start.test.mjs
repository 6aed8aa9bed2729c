// The page's sounds start without a user gesture: in the real window a fresh audio context
// resumes and runs within a second, with no input at all.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { buildDir, launch, makeHome, startXvfb } from "./harness.mjs";
import { startPulse } from "./pulse.mjs";

let x;
let pulse;
let app;

before(async () => {
  x = await startXvfb();
  pulse = await startPulse();
  app = await launch({
    exe: path.join(buildDir, "quillan"),
    home: makeHome("audio-start"),
    display: x.display,
    env: { PULSE_SERVER: pulse.server },
  });
  await app.page.waitFor(`document.title === "Quillan"`);
});

after(async () => {
  await app?.stop();
  pulse?.stop();
  x?.stop();
});

test("a fresh audio context resumes and runs within 1 s without any input", async () => {
  const result = await app.page.eval(`(async () => {
    // The first context of a process also starts the media framework, which on a loaded
    // machine takes longer; it too must start without input.
    const warm = new AudioContext();
    const warmed = await Promise.race([
      warm.resume().then(() => warm.state),
      new Promise((r) => setTimeout(() => r("still pending"), 10000)),
    ]);
    await warm.close();
    if (warmed !== "running") return { warmed };
    const context = new AudioContext();
    const started = performance.now();
    const resumed = await Promise.race([
      context.resume().then(() => "resumed"),
      new Promise((r) => setTimeout(() => r("still pending"), 1000)),
    ]);
    const waited = performance.now() - started;
    const first = context.currentTime;
    await new Promise((r) => setTimeout(r, 200));
    const result = { resumed, state: context.state, advancing: context.currentTime > first, quick: waited < 1000 };
    await context.close();
    return result;
  })()`);
  assert.deepEqual(result, { resumed: "resumed", state: "running", advancing: true, quick: true });
});

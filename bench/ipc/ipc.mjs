// IPC round trip from the page for a command answered inline (audio_clock_now), against
// the web view's bare script-message round trip, in the same run.
// Usage: node bench/ipc/ipc.mjs [calls]
import path from "node:path";
import { buildDir, launch, makeHome, startXvfb } from "../../tests/e2e/harness.mjs";

const calls = Number(process.argv[2] ?? 2000);

// The page clock is coarse (1 ms), so each sample is the mean of a batch of 50 calls.
const loop = (call) => `(async () => {
  for (let i = 0; i < 200; i++) await ${call};
  const batches = [];
  for (let b = 0; b < ${Math.max(1, Math.floor(calls / 50))}; b++) {
    const t = performance.now();
    for (let i = 0; i < 50; i++) await ${call};
    batches.push((performance.now() - t) / 50);
  }
  batches.sort((a, b) => a - b);
  return { median: batches[Math.floor(batches.length / 2)], p99: batches[Math.floor(batches.length * 0.99)] };
})()`;

const x = await startXvfb();
try {
  const bare = await launch({
    exe: path.join(buildDir, "bench/ipc/bare_message_view"),
    home: makeHome("bare"),
    display: x.display,
    urlPrefix: "http://localhost/",
  });
  const app = await launch({ exe: path.join(buildDir, "quillan"), home: makeHome("ipc"), display: x.display });
  await app.page.waitFor(`document.title === "Quillan"`);
  const results = [];
  for (let round = 0; round < 3; round++) {
    const b = await bare.page.eval(loop(`window.webkit.messageHandlers.echo.postMessage("x")`));
    const a = await app.page.eval(loop(`window.__WEXEL_INTERNALS__.invoke("audio_clock_now")`));
    results.push({ a, b });
  }
  await bare.stop();
  await app.stop();
  for (const { a, b } of results)
    console.log(
      `shell IPC median ${(a.median * 1000).toFixed(0)} µs (p99 of batches ${(a.p99 * 1000).toFixed(0)}), bare script message median ${(b.median * 1000).toFixed(0)} µs (p99 of batches ${(b.p99 * 1000).toFixed(0)}), ratio ${(a.median / b.median).toFixed(2)} (target at most 1.5)`,
    );
} finally {
  x.stop();
}

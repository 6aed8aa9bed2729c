// Benchmark: loadTrainingData of an account with 5,000 sessions, inside the shell.
// Run: node bench/shell-load.mjs [sessions] [trialsPerSession]   (from page/)
//
// The store plug-in is stood in for by a bridge that keeps each value as JSON text,
// as the native side does: a read hands the page a JSON text to parse, a write
// makes the page serialise its value. So the figure is the page's own work.
import { performance } from "node:perf_hooks";
import { createServer } from "vite";
import { benchTrials } from "./window-data.mjs";

const sessions = Number(process.argv[2] ?? 5000);
const trialsPerSession = Number(process.argv[3] ?? 54);
const rounds = 15;
const target = 200;

const server = await createServer({
  configFile: false,
  root: new URL("..", import.meta.url).pathname,
  logLevel: "error",
  server: { middlewareMode: true, hmr: false, watch: null },
  appType: "custom",
  oxc: { jsx: { runtime: "automatic" } },
});
const data = await server.ssrLoadModule("/shell/trainingData.ts");
const { FakeStorage, installFakeStorage } = await server.ssrLoadModule("/shell/testing/fakeStorage.ts");

class TextBridge {
  files = new Map();
  async invoke(cmd, args) {
    const file = this.files.get("lumora-data.json") ?? new Map();
    this.files.set("lumora-data.json", file);
    switch (cmd) {
      case "plugin:store|load":
        return 1;
      case "plugin:store|get":
        return file.has(args.key) ? [JSON.parse(file.get(args.key)), true] : [null, false];
      case "plugin:store|set":
        file.set(args.key, JSON.stringify(args.value));
        return null;
      case "plugin:store|save":
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  }
  transformCallback() { return 0; }
  unregisterCallback() {}
  listen() { return 0; }
  unlisten() {}
}

function makeData() {
  const trials = benchTrials(trialsPerSession);
  const participants = Array.from({ length: 20 }, (_, i) => ({
    id: `p${i}`, accountId: "A", name: `学员${i}`, gender: "unspecified", notes: "", archived: false,
    createdAt: "2024-01-01T00:00:00.000Z", updatedAt: "2024-01-01T00:00:00.000Z",
  }));
  const list = Array.from({ length: sessions }, (_, i) => {
    const startedAt = new Date(Date.UTC(2024, 0, 1) + (sessions - i) * 3_600_000).toISOString();
    return {
      id: `s${i}`, participantId: `p${i % 20}`, task: "rhythm", protocolVersion: "rhythm-v2", startedAt,
      endedAt: startedAt, durationSeconds: 60.2, configuredDurationSeconds: 60, mode: "practice", bpm: 54,
      startLevel: 2, recordKind: "participant", appVersion: "0.159.0", timingToleranceMs: 110, buttonLatencyMs: 39,
      trials,
    };
  });
  return { ...data.emptyTrainingData(), participants, sessions: list };
}

const bridge = new TextBridge();
globalThis.window = Object.assign(new EventTarget(), { __WEXEL_INTERNALS__: bridge });
installFakeStorage(new FakeStorage());
const seeded = makeData();
const file = new Map([
  [data.currentKey("A"), JSON.stringify(seeded)],
  [data.backupKey("A"), JSON.stringify(seeded)],
]);
bridge.files.set("lumora-data.json", file);
const megabytes = (file.get(data.currentKey("A")).length / 1e6).toFixed(1);

const times = [];
for (let i = 0; i < rounds; i += 1) {
  const start = performance.now();
  const loaded = await data.loadTrainingData("A");
  times.push(performance.now() - start);
  if (loaded.sessions.length !== sessions) throw new Error("wrong session count");
}
await server.close();
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(
  `loadTrainingData: ${sessions} sessions x ${trialsPerSession} trials (${megabytes} MB of JSON per key): ` +
    `median ${median.toFixed(1)} ms, best ${times[0].toFixed(1)} ms, worst ${times[times.length - 1].toFixed(1)} ms ` +
    `(target under ${target} ms: ${median < target ? "met" : "NOT met"})`,
);

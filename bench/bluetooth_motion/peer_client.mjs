// Starts the fake BlueZ (page_latency_peer.py: `sensors` paired wrist sensors on a private
// bus) as a child process and speaks its JSON lines: `next` takes its next message (an
// "error" message rejects), `send` gives it a command, `stop` ends it.
import { spawn } from "node:child_process";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

export function startPeer(sensors) {
  const child = spawn("/usr/bin/python3", [path.join(here, "page_latency_peer.py"), String(sensors)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  // A peer already stopped (by the test run's sweep of what it started) takes no more lines.
  child.stdin.on("error", () => {});
  const queued = [];
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (waiting.length) waiting.shift()(message);
    else queued.push(message);
  });
  let exited = false;
  const exit = new Promise((resolve) => child.on("exit", () => resolve((exited = true))));
  return {
    next: (timeoutMs) =>
      new Promise((resolve, reject) => {
        const settle = (m) => (m.event === "error" ? reject(new Error(`fake BlueZ peer: ${m.message}`)) : resolve(m));
        if (queued.length) return settle(queued.shift());
        const timer = setTimeout(() => reject(new Error("the fake BlueZ peer did not answer")), timeoutMs);
        waiting.push((m) => {
          clearTimeout(timer);
          settle(m);
        });
      }),
    send: (command) => child.stdin.write(JSON.stringify(command) + "\n"),
    stop: async () => {
      if (exited) return;
      child.stdin.end(JSON.stringify({ cmd: "stop" }) + "\n");
      const timer = setTimeout(() => !exited && process.kill(child.pid, "SIGKILL"), 5000);
      await exit;
      clearTimeout(timer);
    },
  };
}

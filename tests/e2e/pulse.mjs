// A private sound server for end-to-end runs: a null sink as the default output and a
// virtual microphone remapped from its monitor as the default input.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { sleep } from "./harness.mjs";

function accepts(socket) {
  return new Promise((resolve) => {
    const c = net.createConnection(socket, () => {
      c.end();
      resolve(true);
    });
    c.on("error", () => resolve(false));
  });
}

export async function startPulse() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quillan-e2e-pulse-"));
  const socket = path.join(dir, "native");
  fs.writeFileSync(
    path.join(dir, "daemon.pa"),
    [
      `load-module module-null-sink sink_name=spk format=float32le rate=48000 channels=2 sink_properties='device.description="Test Speaker"'`,
      `load-module module-remap-source source_name=mic master=spk.monitor format=float32le rate=48000 channels=1 source_properties=device.description=Virtual-Microphone`,
      `set-default-sink spk`,
      `set-default-source mic`,
      `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      "",
    ].join("\n"),
  );
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: path.join(dir, "config") };
  for (const k of Object.keys(env)) if (k.startsWith("PULSE_")) delete env[k];
  const args = ["-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
    "--log-target=stderr", "-F", path.join(dir, "daemon.pa")];
  let child;
  let tone;
  const up = async () => {
    child = spawn("pulseaudio", args, { env, stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    child.stderr.on("data", (d) => (log += d.toString()));
    let exited = false;
    child.on("exit", () => (exited = true));
    const deadline = Date.now() + 15000;
    while (!(await accepts(socket))) {
      if (exited || Date.now() > deadline) throw new Error(`pulseaudio did not come up: ${log}`);
      await sleep(50);
    }
    // A quiet tone keeps the sink (and so the microphone on its monitor) running.
    tone = spawn("pacat", ["--playback", "--format=float32le", "--rate=48000", "--channels=2", "--latency-msec=20"], {
      env: { ...env, PULSE_SERVER: `unix:${socket}` },
      stdio: [fs.openSync("/dev/zero", "r"), "ignore", "ignore"],
    });
  };
  const signal = (name) => {
    try {
      process.kill(child.pid, name);
    } catch {}
  };
  const stop = () => {
    try {
      process.kill(tone.pid, "SIGTERM");
    } catch {}
    // a stopped server would not see the end
    signal("SIGCONT");
    signal("SIGTERM");
  };
  await up();
  return {
    server: `unix:${socket}`,
    /** Sends the server a signal (SIGKILL, SIGSTOP, SIGCONT) as the machine would. */
    signal,
    /** Ends the server at once, as a crash would; `restart` brings it back on the same socket. */
    kill: async () => {
      const gone = new Promise((resolve) => child.once("exit", resolve));
      signal("SIGCONT");
      signal("SIGKILL");
      try {
        process.kill(tone.pid, "SIGTERM");
      } catch {}
      await gone;
    },
    restart: async () => {
      fs.rmSync(socket, { force: true });
      await up();
    },
    stop,
  };
}

const MONITOR_RATE = 48000;

/**
 * Records the private sink's monitor, as the sound server plays it. `onsets()` gives the
 * wall-clock times (ms) at which loud sounds (clicks) began, one per 200 ms at most;
 * `recording()` gives the samples themselves with the wall-clock time of the first.
 */
export function recordSink(server) {
  const rec = spawn("parec", ["-d", "spk.monitor", "--format=float32le", `--rate=${MONITOR_RATE}`, "--channels=1", "--latency-msec=5"], {
    env: { ...process.env, PULSE_SERVER: server },
  });
  const chunks = [];
  let frames = 0;
  rec.stdout.on("data", (d) => {
    // The wall clock to a fraction of a millisecond.
    chunks.push({ at: performance.timeOrigin + performance.now(), from: frames, data: d });
    frames += d.length / 4;
  });
  const recording = () => {
    const all = Buffer.concat(chunks.map((c) => c.data));
    const samples = new Float32Array(all.buffer.slice(all.byteOffset, all.byteOffset + Math.floor(all.length / 4) * 4));
    // A chunk arrives right after its last frame was played, or later when the recorder was
    // slow: the earliest arrival against the frame count anchors the frames on the wall
    // clock. The sink's frames may run a little off the wall clock's rate (a few tenths of a
    // millisecond a second), so each frame goes by the earliest arrival of the two seconds
    // around it.
    const firstAt = chunks.map((c) => c.at - ((c.from + c.data.length / 4) / MONITOR_RATE) * 1000);
    const anchor = Math.min(...firstAt);
    const span = 2 * MONITOR_RATE;
    const wallOf = (frame) => {
      let best = Infinity;
      for (let k = 0; k < chunks.length; k += 1) if (Math.abs(chunks[k].from - frame) <= span && firstAt[k] < best) best = firstAt[k];
      return (Number.isFinite(best) ? best : anchor) + (frame / MONITOR_RATE) * 1000;
    };
    return { samples, anchor, rate: MONITOR_RATE, wallOf };
  };
  return {
    stop: () => rec.kill("SIGTERM"),
    recording,
    onsets() {
      const { samples, wallOf } = recording();
      const out = [];
      for (let i = 0; i < samples.length; i += 1) {
        if (Math.abs(samples[i]) > 0.2) {
          out.push(wallOf(i));
          i += MONITOR_RATE * 0.2;
        }
      }
      return out;
    },
  };
}

// Beat clicks as the page schedules them: every oscillator start on an audio context. A
// click starts 4 ms before its beat (its attack peaks on the beat).
export const WATCH_CLICKS = `(() => {
  window.__clicks = [];
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (when, ...rest) {
    if (typeof when === "number") window.__clicks.push({ context: this.context, beat: when + 0.004 });
    return start.call(this, when, ...rest);
  };
  return true;
})()`;

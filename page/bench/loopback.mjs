// Taps judged against the clicks as the sound server played them, in the real window under
// Xvfb with a private PulseAudio (tests/e2e/pulse.mjs): a run of a game is tapped with the
// real keyboard or pointer (XTEST) or from the test BlueZ peer's wrist sensor, each tap aimed
// anywhere within 40 ms of a beat, while the sink's monitor is recorded. Afterwards every
// beat sound the page scheduled is placed at the sink from the recording, each tap's true
// offset from its beat is the press (or the sensor's tap time) less that, and the error the
// application stored for the tap is set against it.
//
// Used by key-timing-window.mjs, which drives the games.
import { execFile, execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { appDataDir, sleep } from "../../tests/e2e/harness.mjs";
import { recordSink } from "../../tests/e2e/pulse.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

/** A home whose staff account `account` is signed in, with one subject and no runs. */
export function seedSignedInHome(home, account) {
  const dataDir = appDataDir(home);
  fs.mkdirSync(dataDir, { recursive: true });
  const at = "2024-01-01T00:00:00.000Z";
  const data = {
    participants: [{ id: "p0", accountId: account, name: "小明", gender: "female", notes: "", archived: false, createdAt: at, updatedAt: at }],
    quickExperiences: [],
    sessions: [],
    fullAssessments: [],
    fullAssessmentDrafts: [],
    neckProfiles: [],
    neckSessions: [],
  };
  fs.writeFileSync(path.join(dataDir, "lumora-data.json"), JSON.stringify({ [`primary:${account}`]: data, [`lastSavedAt:${account}`]: new Date().toISOString() }));
  fs.writeFileSync(
    path.join(dataDir, "lumora-auth.json"),
    JSON.stringify({ auth: { accounts: [{ id: account, name: "王老师", role: "staff", phone: "13800138000", createdAt: at }], currentAccountId: account } }),
  );
}

/** The wall clock (ms since the epoch) to a fraction of a millisecond. */
export const wallNow = () => performance.timeOrigin + performance.now();

/** Taps are aimed this far at most either side of their beat (ms). */
export const AIM_SPREAD_MS = 40;

// Installed in the page before a game opens (again after a reload): notes every audio context
// made, every oscillator and buffer source started on one (its context, start time, wave type
// and starting frequency), the page clock against the clock of every running context once a
// display frame, every key-down's press time and every wrist tap event's sensor time and
// emission time.
export const PROBE = `(() => {
  if (window.__loop) return true;
  // Held weakly: a context that the page has let go must not be kept alive here.
  const refs = [];
  const Native = window.AudioContext;
  window.AudioContext = class extends Native {
    constructor(options) {
      super(options);
      Object.defineProperty(this, "__loopId", { value: refs.length });
      refs.push(new WeakRef(this));
    }
  };
  const live = () => refs.map((r) => r.deref()).filter((c) => c !== undefined && c.state === "running");
  const sounds = [];
  for (const [proto, kind] of [[OscillatorNode.prototype, "osc"], [AudioBufferSourceNode.prototype, "buffer"]]) {
    const start = proto.start;
    proto.start = function (when, ...rest) {
      const id = this.context.__loopId;
      if (id !== undefined) {
        sounds.push({ context: id, when: typeof when === "number" && when > 0 ? when : this.context.currentTime,
          type: kind === "osc" ? this.type : kind, freq: kind === "osc" ? Math.round(this.frequency.value) : 0 });
      }
      return start.call(this, when, ...rest);
    };
  }
  const clock = [];
  const frame = () => {
    const now = performance.now();
    for (const c of live()) clock.push([c.__loopId, now, c.currentTime * 1000]);
    if (clock.length > 40000) clock.splice(0, 10000);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // The page time of every key-down, as the window's press time that the page takes for it.
  const keys = [];
  window.addEventListener("keydown", (e) => { if (!e.repeat) keys.push(window.__WEXEL_INTERNALS__?.pressTime?.(e) ?? e.timeStamp); }, true);
  const wrist = [];
  window.__WEXEL_INTERNALS__?.listen("motion-tap", (e) => wrist.push({ peakUs: e.payload?.peakUs, emittedAt: e.emittedAt }));
  window.__lat = [];
  setInterval(() => window.__WEXEL_INTERNALS__?.invoke("audio_output_latency_ms").then((v) => window.__lat.push([performance.now(), v])), 250);
  window.__ons = new Set();
  setInterval(() => window.__WEXEL_INTERNALS__?.invoke("audio_output_onsets").then((v) => (Array.isArray(v) ? v : (v?.streams ?? []).flatMap((s) => s.onsets)).forEach((x) => window.__ons.add(x))), 500);
  const middle = (values) => { const v = [...values].sort((a, b) => a - b); return v.length ? v[v.length >> 1] : null; };
  window.__loop = {
    // The newest running context with sounds that pass the filter: the times (s) they were
    // started at (the latest few), and its clock less the page clock over the last two seconds.
    latest(filter) {
      const c = live().findLast((c) => sounds.some((s) => s.context === c.__loopId && filter(s)));
      if (!c) return null;
      const now = performance.now();
      const starts = sounds.filter((s) => s.context === c.__loopId && filter(s)).map((s) => s.when).slice(-12);
      const offset = middle(clock.filter(([id, at]) => id === c.__loopId && at > now - 2000).map(([, at, t]) => t - at));
      return { context: c.__loopId, starts, offset, now, origin: performance.timeOrigin };
    },
    sounds: () => sounds,
    clock: () => clock,
    // Each context's clock less the page clock, over all its frames.
    offsets() {
      const out = {};
      for (const id of new Set(clock.map(([c]) => c))) out[id] = middle(clock.filter(([c]) => c === id).map(([, at, t]) => t - at));
      return out;
    },
    wrist: () => wrist,
    keys: () => keys,
  };
  return true;
})()`;

/** Median, the 95th percentile of the absolute values, and the p90 of the distance from the median, of a list. */
export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const absolute = values.map(Math.abs).sort((a, b) => a - b);
  const at = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
  const median = values.length ? at(sorted, 0.5) : NaN;
  // The spread: how far the values lie from their own median (p90 of the distance).
  const spread = values.map((v) => Math.abs(v - median)).sort((a, b) => a - b);
  return { n: values.length, median, p95abs: values.length ? at(absolute, 0.95) : NaN, spreadP90: values.length ? at(spread, 0.9) : NaN };
}

const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1) : "—");

/**
 * Onsets in a recording of the sink (wall ms): where a sound rises above `threshold`, having
 * risen above half of it after at least `quietMs` without.
 */
export function onsetsOf({ samples, rate, wallOf }, threshold = 0.2, quietMs = 30) {
  const quiet = (quietMs * rate) / 1000;
  const out = [];
  let lastLoud = -Infinity;
  let rising = false;
  for (let i = 0; i < samples.length; i += 1) {
    const level = Math.abs(samples[i]);
    if (level <= threshold / 2) continue;
    if (i - lastLoud > quiet) rising = true;
    lastLoud = i;
    if (rising && level > threshold) {
      out.push(wallOf(i));
      rising = false;
    }
  }
  return out;
}

/**
 * Where each beat sound (`{ context, audio, rough? }`, audio s) reached the sink (wall ms). `rough`
 * gives each context's wall time less audio time to within 100 ms (a beat's own `rough` first). Around each beat, the onsets near
 * its neighbours' beats (eight either side) give their offsets from the audio clock; the most
 * common offset, within 2 ms, places the beat. A beat without four neighbours so placed has
 * none. Another sound (a hit sound, a voice on top) lands off that offset and does not count.
 */
export function heardBeats(beats, onsets, rough) {
  const heard = [];
  const byContext = new Map();
  for (const beat of beats) byContext.set(beat.context, [...(byContext.get(beat.context) ?? []), beat]);
  for (const [context, list] of byContext) {
    if (!Number.isFinite(rough[context])) continue;
    list.sort((p, q) => p.audio - q.audio);
    // A beat's own rough offset where the run gives one (a paused context's clock stood still).
    const offsets = list.map((b) => onsets.map((o) => o - b.audio * 1000).filter((d) => Math.abs(d - (b.rough ?? rough[context])) < 100));
    list.forEach((beat, i) => {
      const pool = offsets.slice(Math.max(0, i - 8), i + 9).flat().sort((p, q) => p - q);
      let best = { count: 0, from: 0 };
      for (let j = 0, k = 0; j < pool.length; j += 1) {
        while (pool[k] < pool[j] - 2) k += 1;
        if (j - k + 1 > best.count) best = { count: j - k + 1, from: k };
      }
      if (best.count < 4) return;
      const held = pool.slice(best.from, best.from + best.count);
      heard.push({ ...beat, wall: beat.audio * 1000 + held[held.length >> 1] });
    });
  }
  return heard.sort((p, q) => p.wall - q.wall);
}

/** XTEST presses at given wall-clock times (tests/e2e/press_keys.py), each answered with when it was made. */
export function startPresser(display) {
  const child = spawn("/usr/bin/python3", [path.join(here, "../../tests/e2e/press_keys.py"), "-"], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => waiting.shift()?.(Number(line)));
  // process.hrtime and the presser read the same monotonic clock; the wall clock's relation to
  // it is taken afresh for each press.
  const press = (command, atWall) =>
    new Promise((resolve) => {
      const wallOfMonotonic = wallNow() - Number(process.hrtime.bigint()) / 1e6;
      waiting.push((ns) => resolve(ns / 1e6 + wallOfMonotonic));
      const due = BigInt(Math.round((atWall - wallOfMonotonic) * 1e6));
      child.stdin.write(`${command} ${due}\n`);
    });
  return {
    key: (name, atWall) => press(`key ${name}`, atWall),
    click: (atWall) => press("click 1", atWall),
    stop: () => child.stdin.end(),
  };
}

/** Moves the X pointer onto the middle of the element that `selector` finds in the window. */
export async function pointAt(page, display, selector) {
  const env = { ...process.env, DISPLAY: display };
  const win = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "Quillan"], { env }).toString().trim().split("\n")[0];
  const area = await page.eval(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2, bar: window.outerHeight - window.innerHeight }; })()`);
  execFileSync("xdotool", ["mousemove", "--window", win, String(Math.round(area.x)), String(Math.round(area.y + area.bar))], { env });
}

/**
 * Ways to tap: `press(atWall)` taps at that wall-clock time and gives when the tap happened (the
 * key or button press, or the wrist sensor's tap time), or undefined when that comes later.
 */
export function keyTapper(presser, key = "space") {
  return { kind: "keyboard", press: (at) => presser.key(key, at) };
}

export function pointerTapper(presser) {
  return { kind: "screen", press: (at) => presser.click(at) };
}

/**
 * Wrist taps from the test BlueZ peer (bench/bluetooth_motion/page_latency_peer.py): the peer
 * stamps each notification with its wall clock as the sensor's tap time, which the page hands
 * back with the tap event (`wristTapTimes`).
 */
export function wristTapper(peer) {
  let sequence = 1000;
  return {
    kind: "wrist",
    async press(at) {
      peer.send({ cmd: "send", count: 1, intervalMs: Math.max(0, at - wallNow()), jitterMs: 0, firstSequence: sequence });
      sequence += 1;
      const sent = await peer.next(30000);
      if (sent.unheard) throw new Error("the wrist tap found no subscriber");
      return undefined;
    },
  };
}

/** The sensor tap times (wall ms) of the wrist tap events the page received. */
export async function wristTapTimes(page) {
  const taps = await page.eval(`window.__loop.wrist()`);
  // The page has the emission on its own clock.
  const origin = await page.eval(`performance.timeOrigin`);
  const wrap = 2 ** 32;
  return taps
    .filter((t) => Number.isFinite(t.peakUs) && Number.isFinite(t.emittedAt))
    .map((t) => {
      const emittedUs = Math.round((origin + t.emittedAt) * 1000);
      const behind = (((emittedUs - t.peakUs) % wrap) + wrap) % wrap;
      return (emittedUs - behind) / 1000;
    });
}

/**
 * Asks the sound server once a second how far ahead of playing it the private sink renders
 * (its configured latency, which the streams on it and on its monitor set); `stop()` gives the
 * median of the answers in ms (0 without any).
 */
function sinkRenderAhead(server) {
  const answers = [];
  let asking = true;
  (async () => {
    while (asking) {
      try {
        const out = await new Promise((resolve, reject) =>
          execFile("pactl", ["list", "sinks"], { env: { ...process.env, PULSE_SERVER: server }, encoding: "utf8", timeout: 2000 }, (e, stdout) => (e ? reject(e) : resolve(stdout))),
        );
        const block = out.split(/\n(?=Sink #)/).find((b) => /\n\s*Name: spk\n/.test(b)) ?? "";
        const m = /Latency: \d+ usec, configured (\d+) usec/.exec(block);
        if (m && Number(m[1]) > 0) answers.push(Number(m[1]) / 1000);
      } catch {}
      await sleep(1000);
    }
  })();
  const middle = () => {
    if (answers.length === 0) return 0;
    const sorted = [...answers].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };
  return {
    /** The median of the answers so far (ms). */
    now: middle,
    stop() {
      asking = false;
      return middle();
    },
  };
}

/**
 * How much later than the page's rough mapping (`wallOf`, audio s to wall ms) the latest beat
 * sounds that have played were heard at the sink: the median, over the last eight of them that
 * the onsets place (`heardBeats`, which no hit sound that follows the beats moves), of where
 * they were heard less where the mapping puts them; undefined before three were placed.
 */
function heardLateness(onsets, context, played, wallOf) {
  const offset = wallOf(0);
  const placed = heardBeats(played.map((audio) => ({ context, audio })), onsets, { [context]: offset }).slice(-8);
  if (placed.length < 3) return undefined;
  const distances = placed.map((b) => b.wall - wallOf(b.audio)).sort((a, b) => a - b);
  return distances[distances.length >> 1];
}

/**
 * Taps a running game for `seconds`: each tap aimed at a beat that `filter` (a page-side
 * function of a started sound) picks out, `intervalMs` apart, anywhere within 40 ms of it (or,
 * with `lateMs`, that much after every beat, so that the game's own hit sounds follow the beats
 * at one steady distance), and made at least `leadMs` ahead. Records the sink meanwhile. Gives the presses (wall ms, when
 * the tapper tells them), the onsets at the sink and the page's beat sounds with each context's
 * rough wall-less-audio offset.
 */
export async function tapBeats(page, pulse, { filter, intervalMs, seconds, tapper, leadMs = 150, lateMs }) {
  const recording = recordSink(pulse.server);
  const renderAhead = sinkRenderAhead(pulse.server);
  await sleep(300);
  const presses = [];
  const pending = [];
  let aimed = { context: null, at: -Infinity };
  // With a constant lateness each press is aimed from the beat sounds heard so far: the page's
  // rough mapping places a click only to within some tens of milliseconds.
  let heard = { context: null, played: 0, lateness: undefined };
  const heardSoFar = async (context, wallOf) => {
    const played = (await page.eval(`window.__loop.sounds().filter(${filter})`))
      .filter((s) => s.context === context)
      .map((s) => s.when + 0.004)
      .sort((a, b) => a - b)
      .filter((audio) => wallOf(audio) < wallNow() - 150);
    if (heard.context !== context || heard.played !== played.length) {
      const ahead = renderAhead.now();
      // The onsets of the last ten seconds.
      const all = recording.recording();
      const from = Math.max(0, all.samples.length - all.rate * 10);
      const recent = { samples: all.samples.subarray(from), rate: all.rate, wallOf: (i) => all.wallOf(i + from) };
      heard = { context, played: played.length, lateness: heardLateness(onsetsOf(recent).map((t) => t + ahead), context, played, wallOf) };
    }
  };
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const info = await page.eval(`window.__loop.latest(${filter})`);
    if (!info || info.offset === null || info.starts.length === 0) {
      await sleep(50);
      continue;
    }
    const aimedAt = aimed.context === info.context ? aimed.at : -Infinity;
    // The beats lie on a lattice through the latest one scheduled; the next far enough ahead,
    // not aimed at before, on the page's rough mapping (the audio some 10 ms behind its clock),
    // or with a constant lateness where the beats heard so far place it.
    const last = Math.max(...info.starts) + 0.004;
    const rough = (audio) => info.origin + audio * 1000 - info.offset + 10;
    // The lateness heard up to the last press (taken again after each press, not before one,
    // so that the time it takes never makes a press miss its beat).
    if (lateMs !== undefined && (heard.context !== info.context || heard.lateness === undefined)) {
      // No press before the clicks heard place the beats.
      await heardSoFar(info.context, rough);
      if (heard.lateness === undefined) {
        await sleep(200);
        continue;
      }
    }
    const lateness = heard.context === info.context ? heard.lateness : undefined;
    const wallOf = (audio) => rough(audio) + (lateness ?? 0) + (lateMs ?? 0);
    const step = intervalMs / 1000;
    const after = aimedAt + step / 2;
    let beat = last;
    while (beat - step > after && wallOf(beat - step) >= wallNow() + leadMs) beat -= step;
    while (beat < after || wallOf(beat) < wallNow() + leadMs) beat += step;
    if (wallOf(beat) - wallNow() > (lateMs === undefined ? 3 : 1.5) * intervalMs) {
      await sleep(50);
      continue;
    }
    aimed = { context: info.context, at: beat };
    const at = wallOf(beat) + (lateMs === undefined ? (Math.random() * 2 - 1) * AIM_SPREAD_MS : 0);
    if (lateMs === undefined) {
      const pressed = await tapper.press(at);
      if (pressed !== undefined) presses.push(pressed);
      continue;
    }
    // A page that answers slowly (a busy machine drawing a 3-D stage) must not make a press
    // miss its beat: each press is handed to the presser as soon as it is aimed, and the
    // lateness heard is taken again meanwhile.
    pending.push(tapper.press(at));
    await heardSoFar(info.context, rough);
  }
  for (const pressed of await Promise.all(pending)) if (pressed !== undefined) presses.push(pressed);
  await sleep(400);
  recording.stop();
  await sleep(200);
  // The monitor hands over what the sink renders, which the sink plays its configured latency
  // later: that is when the click is heard.
  const ahead = renderAhead.stop();
  const onsets = onsetsOf(recording.recording()).map((t) => t + ahead);
  console.log(`   the sink renders ${ahead.toFixed(1)} ms ahead (its configured latency, taken into the clicks at the sink)`);
  const sounds = await page.eval(`window.__loop.sounds().filter(${filter})`);
  const offsets = await page.eval(`window.__loop.offsets()`);
  const origin = await page.eval(`performance.timeOrigin`);
  const rough = Object.fromEntries(Object.entries(offsets).map(([id, offset]) => [id, origin - offset + 10]));
  // Each beat's rough offset from the frames of the two seconds around it: a context that was
  // paused stands further behind the page clock after its pause.
  const clock = await page.eval(`window.__loop.clock()`);
  const beats = sounds.map((s) => {
    const audio = s.when + 0.004;
    const near = clock.filter(([id, , t]) => String(id) === String(s.context) && Math.abs(t - audio * 1000) < 2000).map(([, at, t]) => t - at).sort((a, b) => a - b);
    return { context: s.context, audio, ...(near.length ? { rough: origin - near[near.length >> 1] + 10 } : {}) };
  });
  if (process.env.LOOPBACK_DUMP) {
    (await import("node:fs")).appendFileSync(process.env.LOOPBACK_DUMP, JSON.stringify({ origin, clock, beats, onsets, rough, lat: await page.eval(`window.__lat`), ons: await page.eval(`[...window.__ons]`) }) + "\n");
  }
  return { presses, onsets, beats, rough };
}

/**
 * Sets the stored taps against the truth. `taps`: `{ wall, errorMs }` (the tap's time to within
 * 100 ms on the wall clock, and the error the application stored); `storedBeats`: the stored
 * beat times on the wall clock (none for games that keep them on their own round clock).
 * Each tap is matched to the press nearest to it (within 150 ms), its true offset is the press
 * less the nearest beat as heard at the sink.
 */
export function judgeAgainstSink({ presses, heard, taps, storedBeats = [], intervalMs }) {
  const nearest = (list, at, key = (v) => v) => {
    let best;
    for (const v of list) if (best === undefined || Math.abs(key(v) - at) < Math.abs(key(best) - at)) best = v;
    return best;
  };
  const deviations = [];
  let unmatched = 0;
  let unheard = 0;
  for (const tap of taps) {
    const press = nearest(presses, tap.wall);
    if (press === undefined || Math.abs(press - tap.wall) > 150) {
      unmatched += 1;
      continue;
    }
    const beat = nearest(heard, press, (b) => b.wall);
    if (!beat || Math.abs(press - beat.wall) > intervalMs / 2) {
      unheard += 1;
      continue;
    }
    deviations.push(tap.errorMs - (press - beat.wall));
  }
  // The stored beats against the beats as heard, and the stored beat lengths against the
  // audio clock's.
  const placed = [];
  for (const stored of storedBeats) {
    const beat = nearest(heard, stored, (b) => b.wall);
    if (beat && Math.abs(stored - beat.wall) < intervalMs / 4) placed.push({ stored, beat });
  }
  placed.sort((p, q) => p.stored - q.stored);
  const steps = [];
  for (let i = 1; i < placed.length; i += 1) {
    const [p, q] = [placed[i - 1], placed[i]];
    if (p.beat.context === q.beat.context && q.beat !== p.beat) steps.push(q.stored - p.stored - (q.beat.audio - p.beat.audio) * 1000);
  }
  return {
    deviation: summary(deviations),
    unmatched,
    unheard,
    beatPlacement: summary(placed.map((p) => p.stored - p.beat.wall)),
    steps: summary(steps),
    stepsMaxAbs: steps.length ? Math.max(...steps.map(Math.abs)) : NaN,
  };
}

/** One line of a case's figures. */
export function report(label, presses, result) {
  const { deviation: d, beatPlacement: b, steps: s } = result;
  const lines = [
    `${label}: ${presses} taps, ${d.n} judged against their click at the sink (${result.unmatched} unmatched, ${result.unheard} without a placed click)`,
    `   recorded error − true offset: median ${fmt(d.median)} ms, p95 of |·| ${fmt(d.p95abs)} ms`,
  ];
  lines[1] += `, spread p90 ${fmt(d.spreadP90)} ms`;
  if (b.n) lines.push(`   stored beats − beats at the sink: median ${fmt(b.median)} ms, p95 of |·| ${fmt(b.p95abs)} ms (n ${b.n})`);
  if (s.n) lines.push(`   stored beat lengths − the audio clock's: p95 of |·| ${fmt(s.p95abs)} ms, max ${fmt(result.stepsMaxAbs)} ms (n ${s.n})`);
  return lines.join("\n");
}

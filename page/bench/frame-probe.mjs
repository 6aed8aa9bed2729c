// An in-page meter of the cost of each display frame, for the benchmarks that run in the
// real window (through the web view's inspector). Installed before the screen starts its
// loops, it wraps requestAnimationFrame and measures, for every frame in which `playing`
// (a page expression) is true:
// - script: the animation-frame callbacks and the rendering they cause (each callback is
//   timed up to the end of the microtasks it queued, where a React render runs);
// - frame: from the frame's time stamp to a message posted from the frame, which runs after
//   the web view's style, layout and paint of that frame (script and drawing together);
// - gap: the time between the time stamps of consecutive measured frames.
// `window.__frameProbe.stop()` ends it and returns { script, frames, gaps }.
// With `watch` (a selector), it also returns per measured frame its time stamp (`stamps`) and
// what changed in the watched element during it (`changes`: the class of each changed
// element with the attribute, "text" or "children"), to tell the kinds of frames apart.
export const frameProbe = (playing, { watch = null } = {}) => `(() => {
  const script = [];
  const frames = [];
  const gaps = [];
  const stamps = [];
  const changes = [];
  let changed = new Set();
  const watched = ${JSON.stringify(watch)};
  const nameOf = (node) => {
    const el = node.nodeType === 1 ? node : node.parentElement;
    if (!el) return "?";
    const cls = [...el.classList].filter((c) => !c.includes("--"))[0];
    return cls ? cls.replace(/^vx-[a-z]+__/, "") : el.tagName.toLowerCase();
  };
  let observer = null;
  const observe = () => {
    const root = watched && document.querySelector(watched);
    if (!root || observer) return;
    observer = new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === "attributes" && (r.attributeName === "width" || r.attributeName === "height")) changed.add(nameOf(r.target) + "." + r.attributeName + "=" + r.oldValue + ">" + r.target.getAttribute(r.attributeName));
        else if (r.type === "attributes") changed.add(nameOf(r.target) + "." + (r.attributeName === "style" ? "style" : r.attributeName));
        else changed.add(nameOf(r.target) + (r.type === "characterData" ? ".text" : ".children"));
      }
    });
    observer.observe(root, { subtree: true, attributes: true, attributeOldValue: true, childList: true, characterData: true });
  };
  let running = true;
  let lastStamp = null;
  let frameScript = 0;
  const native = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) =>
    native((stamp) => {
      const start = performance.now();
      try {
        callback(stamp);
      } finally {
        queueMicrotask(() => (frameScript += performance.now() - start));
      }
    });
  const channel = new MessageChannel();
  let pendingStamp = null;
  channel.port1.onmessage = () => {
    if (pendingStamp === null) return;
    frames.push(performance.now() - pendingStamp);
    script.push(frameScript);
    if (watched) {
      stamps.push(pendingStamp);
      changes.push([...changed].join(" "));
      changed = new Set();
    }
    frameScript = 0;
    pendingStamp = null;
  };
  const probe = (stamp) => {
    if (!running) return;
    const on = !!(${playing});
    if (watched) observe();
    if (on && lastStamp !== null) gaps.push(stamp - lastStamp);
    lastStamp = on ? stamp : null;
    if (on) {
      pendingStamp = stamp;
      channel.port2.postMessage(0);
    } else {
      frameScript = 0;
      changed = new Set();
    }
    native(probe);
  };
  native(probe);
  window.__frameProbe = {
    stop: () => {
      running = false;
      observer?.disconnect();
      return watched ? { script, frames, gaps, stamps, changes } : { script, frames, gaps };
    },
  };
  return true;
})()`;

// The colour game's player: a tap on the active cell whenever its ring passes the beat, but for every
// fourth cue, which it leaves (the screen then marks that cue as it judges it). Installed before
// the probe, so that its own frame callback is not counted as the screen's script. The tap itself is
// dispatched in a task of its own after the frame, as a real pointer press arrives between frames: a
// press dispatched inside the frame's callbacks made that frame also judge the tap and render its mark.
export const COLOR_PLAYER = `(() => {
  const raf = window.requestAnimationFrame.bind(window);
  let running = true;
  let lastPhase = null;
  let taps = 0;
  let cues = 0;
  const presses = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => presses.shift()?.();
  const tapper = () => {
    if (!running) return;
    const cell = document.querySelector(".vx-color__cell--active");
    const phase = cell ? parseFloat(cell.style.getPropertyValue("--vx-color-phase")) : NaN;
    if (lastPhase !== null && Number.isFinite(phase) && lastPhase < 0.65 && phase >= 0.65 && cues++ % 4 !== 3) {
      const box = cell.getBoundingClientRect();
      presses.push(() => cell.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, isPrimary: true, pointerType: "mouse",
        clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 })));
      channel.port2.postMessage(0);
      taps += 1;
    }
    lastPhase = phase;
    raf(tapper);
  };
  raf(tapper);
  window.__colorPlayer = { stop: () => ((running = false), taps) };
  return true;
})()`;

/** Count, p50, p95, p99 and maximum of a list of milliseconds. */
export function frameStats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
  const round = (v) => Math.round(v * 100) / 100;
  return { count: sorted.length, p50: round(at(0.5)), p95: round(at(0.95)), p99: round(at(0.99)), max: round(sorted.at(-1) ?? NaN) };
}

// What the frames of a running colour round change, held against the screen's frame contract
// (games/color/useCueFrames.ts), for the colour benchmarks. `CUE_FRAME_WATCH` is a page script,
// installed before the round and before the frame probe (its own frame callback is then not
// counted as the screen's script); while the round runs it notes per frame whether it brought a
// new cue (a ball in another cell, or the active cell's ring started again), a feedback mark,
// a new count on the beat counter, a move of the progress strip, or a picture made (added to
// the screen, or a cell's picture given another source). What a task between two frames
// changed (a tap's mark) counts for the frame that draws it. A frame of a new cue is also marked
// with a time stamp "cue" among the web view's own records of the frame (console.timeStamp).
// `window.__cueFrames.stop()` ends it and returns the frames' notes; `cueFrameFigures` sums them up.
export const CUE_FRAME_WATCH = `(() => {
  const raf = window.requestAnimationFrame.bind(window);
  const fresh = () => ({ cue: false, mark: false, counter: false, strip: false, picture: false });
  const frames = [];
  let current = fresh();
  let between = fresh();
  // The number of the frame being noted (0: none, between frames).
  let open = 0;
  let count = 0;
  let running = true;
  const PICTURE = "img, canvas, .vx-fur-monster";
  const phaseOf = (style) => Number(/--vx-color-phase:\\s*([-\\d.e]+)/.exec(style ?? "")?.[1] ?? 0);
  const cue = (at) => {
    if (!at.cue) console.timeStamp("cue");
    at.cue = true;
  };
  const note = (records) => {
    const at = open ? current : between;
    for (const r of records) {
      const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      if (!el) continue;
      if (el.closest(".vx-color__counter > .vx-beat-counter")) at.counter = true;
      if (r.type === "childList") {
        for (const n of r.addedNodes) {
          if (n.nodeType !== 1) continue;
          if (n.classList.contains("vx-color__mark")) at.mark = true;
          if (n.matches(PICTURE) || n.querySelector(PICTURE)) at.picture = true;
        }
        continue;
      }
      if (r.type !== "attributes") continue;
      const active = el.classList.contains("vx-color__cell--active");
      if (r.attributeName === "class" && active && !(r.oldValue ?? "").includes("vx-color__cell--active")) cue(at);
      else if (r.attributeName === "style" && active && phaseOf(el.getAttribute("style")) < phaseOf(r.oldValue)) cue(at);
      else if (r.attributeName === "style" && el.matches(".vx-color__progress > span")) at.strip = true;
      else if (r.attributeName === "src" && el.closest(".vx-color__grid")) at.picture = true;
    }
  };
  const observer = new MutationObserver(note);
  const close = () => {
    note(observer.takeRecords());
    frames.push(current);
    current = fresh();
    open = 0;
  };
  // After the frame's rendering the frame is done; a busy web view may start the next frame
  // before that message, and the next frame's start then closes it.
  const channel = new MessageChannel();
  channel.port1.onmessage = ({ data }) => {
    if (open === data) close();
  };
  let observed = null;
  const step = () => {
    if (!running) return;
    const root = document.querySelector(".vx-color");
    if (root && root !== observed) {
      observer.disconnect();
      observer.observe(root, { subtree: true, attributes: true, attributeOldValue: true, childList: true, characterData: true });
      observed = root;
    }
    if (open) close();
    note(observer.takeRecords());
    if (root?.dataset.phase === "running") {
      current = between;
      count += 1;
      open = count;
      channel.port2.postMessage(open);
    }
    between = fresh();
    raf(step);
  };
  raf(step);
  window.__cueFrames = {
    stop: () => {
      running = false;
      observer.disconnect();
      return frames;
    },
  };
  return true;
})()`;

/**
 * The frames of a new cue and what else came in them (by the contract no new count, and no
 * mark but one a cell showed before, again as the ball leaves it), the share of frames that
 * moved the progress strip (a step is a thousandth of the round: in a 60-s round about every
 * fourth frame), and the frames that made a picture (none; one where the round started before
 * the monster pictures were prepared, whose frame swaps them all in).
 */
export function cueFrameFigures(frames) {
  const cues = frames.filter((f) => f.cue);
  const count = (list, key) => list.filter((f) => f[key]).length;
  return {
    frames: frames.length,
    cueFrames: cues.length,
    cueFramesWithMark: count(cues, "mark"),
    cueFramesWithCounter: count(cues, "counter"),
    stripMoveShare: Math.round((count(frames, "strip") / Math.max(1, frames.length)) * 1000) / 1000,
    framesMakingPictures: count(frames, "picture"),
  };
}

/**
 * From the web view's records of its frames (one record per frame, with the work of the frame
 * inside): the frames that laid out the page from its root (a layout whose root is the whole
 * view, `width` x `height`), of all and of those of a new cue.
 */
export function rootLayoutFigures(frameRecords, width, height) {
  const inside = (record, out = []) => {
    out.push(record);
    for (const child of record.children ?? []) inside(child, out);
    return out;
  };
  const wholeView = (r) => {
    const q = r.data?.root ?? [];
    if (r.type !== "Layout" || q.length < 8) return false;
    const xs = [q[0], q[2], q[4], q[6]];
    const ys = [q[1], q[3], q[5], q[7]];
    return Math.max(...xs) - Math.min(...xs) >= width - 1 && Math.max(...ys) - Math.min(...ys) >= height - 1;
  };
  let frames = 0;
  let fromRoot = 0;
  let cueFrames = 0;
  let cueFromRoot = 0;
  for (const record of frameRecords) {
    const all = inside(record);
    const root = all.some(wholeView);
    const cue = all.some((r) => r.type === "TimeStamp" && r.data?.message === "cue");
    frames += 1;
    if (root) fromRoot += 1;
    if (cue) cueFrames += 1;
    if (cue && root) cueFromRoot += 1;
  }
  return { frames, framesLayingOutFromRoot: fromRoot, cueFrames, cueFramesLayingOutFromRoot: cueFromRoot };
}

// The window on small screens: it opens inside the screen (its minimum size too), the page fits
// it without running off sideways, and no text is drawn below 12 px however far the page is
// zoomed out. Pictures of both sizes go to <build>/e2e/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { buildDir, launch, makeHome, pageHelpers, screenshot, signUpFirstSubject, sleep, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");

/** The window's place and size, and its smallest size, as the X server has them. */
function windowGeometry(display, pid) {
  const env = { ...process.env, DISPLAY: display };
  const id = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(pid)], { env }).toString().trim().split("\n")[0];
  const shell = execFileSync("xdotool", ["getwindowgeometry", "--shell", id], { env }).toString();
  const value = (key) => Number(shell.match(new RegExp(`^${key}=(-?\\d+)`, "m"))[1]);
  const hints = execFileSync("xprop", ["-id", id, "WM_NORMAL_HINTS"], { env }).toString();
  const min = hints.match(/minimum size: (\d+) by (\d+)/);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT"), minWidth: Number(min[1]), minHeight: Number(min[2]) };
}

/** The smallest text on the screen, in screen pixels, and what sticks out of the page sideways. */
const PAGE_FIT = `(() => {
  const zoom = Number(document.documentElement.dataset.viewportZoom ?? 1);
  let smallest = { px: Infinity, text: "" };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const el = node.parentElement;
    if (!text || !el || !el.getClientRects().length) continue;
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || Number(style.opacity) === 0) continue;
    const px = parseFloat(style.fontSize) * zoom;
    if (px < smallest.px) smallest = { px, text: text.slice(0, 30) };
  }
  const doc = document.scrollingElement;
  return { zoom, smallest, scrollWidth: doc.scrollWidth, width: innerWidth };
})()`;

for (const [width, height] of [
  [1280, 800],
  [800, 520],
]) {
  test(`on a ${width} x ${height} screen the window and its page fit, with every text 12 px or more`, async () => {
    const x = await startXvfb({ screen: `${width}x${height}` });
    let app;
    try {
      app = await launch({ exe, home: makeHome("window"), display: x.display });
      await app.page.waitFor(`document.body.innerText.includes("同意")`, 60000);
      // The zoom rule settles 150 ms after the last resize.
      await sleep(600);
      const g = windowGeometry(x.display, app.child.pid);
      assert.ok(g.x >= 0 && g.y >= 0 && g.x + g.width <= width && g.y + g.height <= height, JSON.stringify(g));
      assert.ok(g.minWidth <= width && g.minHeight <= height, JSON.stringify(g));

      // The first screen, and the home screen with the most on it.
      for (const screen of ["agreement", "home"]) {
        if (screen === "home") {
          await app.page.eval(pageHelpers({ selector: "button, [role=tab]", visibleOnly: true }));
          await signUpFirstSubject(app.page);
        }
        // Drawn, on a busy machine a while after the page changed.
        await app.page.eval(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))`);
        await sleep(2000);
        const fit = await app.page.eval(PAGE_FIT);
        assert.ok(fit.scrollWidth <= fit.width, `${screen}: ${JSON.stringify(fit)}`);
        assert.ok(fit.smallest.px >= 11.95, `${screen}: ${JSON.stringify(fit)}`);
        screenshot(x.display, `window-${screen}-${width}x${height}`);
      }
    } finally {
      await app?.stop();
      x.stop();
    }
  });
}

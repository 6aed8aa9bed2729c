// The window stays on the application's own pages, and only the bridge of its top document
// may call: a local HTTP page on 127.0.0.1 can neither be navigated to nor framed, and a
// call posted from a frame (or past the bridge) is refused.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import path from "node:path";
import { buildDir, launch, makeHome, sleep, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let app;
let server;
let base;
const hits = [];

// Runs `body` in the page with `I` the bridge; returns its value.
const inPage = (body) => app.page.eval(`(async (I) => { ${body} })(window.__WEXEL_INTERNALS__)`);

before(async () => {
  // A foreign page that, if it ever runs inside the window, tries the bridge and tells.
  server = http.createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end(`<!doctype html><title>elsewhere</title><script>
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__wexel_ipc;
      if (handler) handler.postMessage("audio_clock_now\\n{}").then((r) => top.postMessage({ foreign: r }, "*"));
    </script>`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  x = await startXvfb();
  app = await launch({ exe, home: makeHome("origin"), display: x.display });
  await app.page.waitFor(`document.title === "Quillan" && !!window.__WEXEL_INTERNALS__`);
});

after(async () => {
  await app?.stop();
  x?.stop();
  server?.close();
});

test("a script or a link cannot take the window to a local HTTP page", async () => {
  await inPage(`
    location.href = ${JSON.stringify(base + "/assigned")};
    await new Promise((r) => setTimeout(r, 300));
    const a = document.createElement("a");
    a.href = ${JSON.stringify(base + "/clicked")};
    document.body.appendChild(a);
    a.click();
    window.open(${JSON.stringify(base + "/opened")});
    const form = document.createElement("form");
    form.action = ${JSON.stringify(base + "/submitted")};
    form.method = "get";
    form.target = "_top";
    document.body.appendChild(form);
    form.submit();
    return true;`);
  await sleep(1500);
  assert.deepEqual(hits, []);
  assert.equal(await app.page.eval("location.href"), "wexel://localhost/index.html");
  // The page and its bridge are still there.
  assert.equal(await inPage(`return await I.invoke("plugin:app|version");`), "0.159.0");
});

test("a frame never loads the local page, and a call posted from a frame is refused", async () => {
  const result = await inPage(`
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    const foreign = [];
    window.addEventListener("message", (e) => e.data && e.data.foreign && foreign.push(e.data.foreign));
    // An app frame without the page's policy (a picture shown as a document), which in turn
    // frames the local page.
    const frame = document.createElement("iframe");
    frame.src = "favicon.svg";
    await new Promise((r) => { frame.onload = r; document.body.appendChild(frame); });
    const inner = frame.contentDocument.createElementNS("http://www.w3.org/1999/xhtml", "iframe");
    inner.setAttribute("src", ${JSON.stringify(base + "/framed")});
    const holder = frame.contentDocument.createElementNS("http://www.w3.org/2000/svg", "foreignObject");
    holder.appendChild(inner);
    frame.contentDocument.documentElement.appendChild(holder);
    await wait(1500);
    // The frame's own script-message handler and the IPC scheme, used from the frame.
    const w = frame.contentWindow;
    const posted = await w.webkit.messageHandlers.__wexel_ipc.postMessage("audio_clock_now\\n{}");
    const fetched = await w.fetch("ipc://localhost/audio_clock_now",
      { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } })
      .then(async (r) => r.status + " " + (await r.text()), (e) => "failed: " + e);
    // The top document too, when it goes past its bridge.
    const direct = await window.webkit.messageHandlers.__wexel_ipc.postMessage("plugin:app|version\\n{}");
    return { foreign, posted, fetched, direct };`);
  assert.deepEqual(hits, []);
  assert.deepEqual(result, {
    foreign: [],
    posted: '1"Command audio_clock_now not allowed by ACL"',
    fetched: '400 "Command audio_clock_now not allowed by ACL"',
    direct: '1"Command plugin:app|version not allowed by ACL"',
  });
  // The bridge itself still calls.
  assert.equal(typeof (await inPage(`return await I.invoke("audio_clock_now");`)), "number");
});

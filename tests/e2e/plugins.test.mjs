// The shell's plug-ins from the real page: a store key that survives a restart, a save
// dialog (answered by the preset setting) followed by a raw-byte file write, the refused
// message dialogs behind alert and confirm, and the web view's zoom.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, launch, makeHome, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let app;
let home;
let target;

// Runs `body` (an async function text over `I`, the bridge) in the page; returns
// { ok, value } or { ok: false, error }.
const inPage = (body) =>
  app.page.eval(`(async (I) => { ${body} })(window.__WEXEL_INTERNALS__)
    .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }))`);

async function start() {
  app = await launch({ exe, home, display: x.display, env: { WEXEL_DIALOG_ANSWER: target } });
  await app.page.waitFor(`document.title === "Quillan" && !!window.__WEXEL_INTERNALS__`);
}

before(async () => {
  x = await startXvfb();
  home = makeHome("plugins");
  target = path.join(home, "exports", "成绩 报告.bin");
  fs.mkdirSync(path.dirname(target), { recursive: true });
  await start();
});

after(async () => {
  await app?.stop();
  x?.stop();
});

test("a stored key survives a restart of the application", async () => {
  const value = { text: "节奏训练", scores: [1, 2.5, null], nested: { ok: true } };
  const saved = await inPage(`
    const rid = await I.invoke("plugin:store|load", { path: "e2e-store.json", options: { autoSave: false } });
    await I.invoke("plugin:store|set", { rid, key: "greeting", value: ${JSON.stringify(value)} });
    await I.invoke("plugin:store|save", { rid });
    return rid;`);
  assert.equal(saved.ok, true, saved.error);
  const file = path.join(appDataDir(home), "e2e-store.json");
  // One JSON object, two-space indentation, the value as the page wrote it.
  assert.equal(fs.readFileSync(file, "utf8"), JSON.stringify({ greeting: value }, null, 2));

  await app.stop();
  await start();
  const read = await inPage(`
    const rid = await I.invoke("plugin:store|load", { path: "e2e-store.json" });
    return await I.invoke("plugin:store|get", { rid, key: "greeting" });`);
  assert.deepEqual(read, { ok: true, value: [value, true] });
});

test("a large value comes back from a data file as it went in, taken in pieces", async () => {
  // Several megabytes, as a data file with thousands of records holds: texts of every kind
  // (the reply reaches the page in ASCII and in pieces, cut between values).
  const result = await inPage(`
    const names = ["学员 一", "emoji 😀 𝄞", "quote \\" back \\\\ slash", "line\\nbreak", "\\u007f del", "é"];
    const value = { sessions: Array.from({ length: 50000 }, (_, i) => ({ id: "s" + i, name: names[i % names.length], error: (i % 241) - 120.5, tiny: 5e-324, big: 1e308, ok: i % 3 === 0 })) };
    const rid = await I.invoke("plugin:store|load", { path: "e2e-large.json", options: { autoSave: false } });
    await I.invoke("plugin:store|set", { rid, key: "primary:A", value });
    await I.invoke("plugin:store|save", { rid });
    await I.invoke("plugin:resources|close", { rid });
    const again = await I.invoke("plugin:store|load", { path: "e2e-large.json", options: { autoSave: false } });
    const [read, exists] = await I.invoke("plugin:store|get", { rid: again, key: "primary:A" });
    const text = JSON.stringify(value);
    const back = JSON.stringify(read);
    let at = 0;
    while (at < text.length && text[at] === back[at]) at += 1;
    return { exists, same: back === text, size: text.length, differs: back === text ? "" : text.slice(at - 40, at + 40) + " / " + back.slice(at - 40, at + 40) };`);
  assert.equal(result.ok, true, result.error);
  assert.equal(result.value.exists, true);
  assert.ok(result.value.size > 3_000_000, `only ${result.value.size} characters`);
  assert.equal(result.value.same, true, result.value.differs);
  const file = fs.readFileSync(path.join(appDataDir(home), "e2e-large.json"), "utf8");
  assert.ok(file.startsWith('{\n  "primary:A": {\n    "sessions": [\n      {\n'), file.slice(0, 80));
});

test("a large value of a data file laid out by another program reaches the page as the JSON reader reads it", async () => {
  // Nested lists that run over several pieces, Chinese texts, and members given twice (the
  // later one counts) on either side of the cuts.
  const records = (n, tag) =>
    Array.from({ length: n }, (_, i) => ({
      id: `${tag}${i}`,
      名字: "学员 " + "一二三四五六七八九十".repeat(i % 7),
      trials: Array.from({ length: 12 }, (_, j) => ({ at: i * 1000 + j, ok: j % 2 === 0, note: "拍 " + j, id: j })),
      id2: i,
      trials2: i % 5 === 0 ? [[i], { 名: "二" }] : [],
    }));
  const inner =
    `{"sessions": ${JSON.stringify(records(4000, "a"), null, "\t")},"名单":{"x":[1,2,3],"x":[4]},` +
    `"sessions":${JSON.stringify(records(3000, "b"))},"__proto__":{"kept":true},"tail":"完"}`;
  fs.writeFileSync(path.join(appDataDir(home), "e2e-foreign.json"), `{\n\t"primary": ${inner}\n}\n`);
  const expected = JSON.stringify(JSON.parse(inner));
  const result = await inPage(`
    const rid = await I.invoke("plugin:store|load", { path: "e2e-foreign.json", options: { autoSave: false } });
    const [read, exists] = await I.invoke("plugin:store|get", { rid, key: "primary" });
    const text = JSON.stringify(read);
    let hash = 2166136261;
    for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 16777619) >>> 0;
    return { exists, size: text.length, hash, proto: Object.getPrototypeOf(read) === Object.prototype, start: text.slice(0, 60) };`);
  assert.equal(result.ok, true, result.error);
  let hash = 2166136261;
  for (let i = 0; i < expected.length; i++) hash = Math.imul(hash ^ expected.charCodeAt(i), 16777619) >>> 0;
  assert.ok(expected.length > 1_000_000, `only ${expected.length} characters`);
  assert.deepEqual(result.value, { exists: true, size: expected.length, hash, proto: true, start: expected.slice(0, 60) });
});

test("a path picked in the save dialog takes a raw-byte write, byte for byte", async () => {
  const forbidden = await inPage(`
    return await I.invoke("plugin:fs|write_file", new Uint8Array([1]),
      { headers: { path: encodeURIComponent(${JSON.stringify(target)}), options: encodeURIComponent("{}") } });`);
  assert.deepEqual(forbidden, { ok: false, error: `forbidden path: ${target}` });
  assert.equal(fs.existsSync(target), false);

  const written = await inPage(`
    const path = await I.invoke("plugin:dialog|save",
      { options: { defaultPath: "成绩 报告.bin", filters: [{ name: "PDF 报告", extensions: ["bin"] }] } });
    const bytes = new Uint8Array(70000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;
    await I.invoke("plugin:fs|write_file", bytes,
      { headers: { path: encodeURIComponent(path), options: encodeURIComponent("{}") } });
    return path;`);
  assert.deepEqual(written, { ok: true, value: target });
  const expected = Buffer.alloc(70000);
  for (let i = 0; i < expected.length; i++) expected[i] = (i * 7 + (i >> 8)) & 255;
  assert.ok(fs.readFileSync(target).equals(expected));
});

test("alert and confirm go to the message commands, which the page may not call", async () => {
  const result = await inPage(`
    const alerted = window.alert("提示");
    const confirmed = window.confirm("确定？");
    const isPromise = confirmed instanceof Promise;
    const answer = await confirmed.then(() => "resolved", (e) => e);
    const message = await I.invoke("plugin:dialog|message", { message: "x" }).catch((e) => e);
    return { alerted: alerted === undefined, isPromise, answer, message };`);
  assert.deepEqual(result.value, {
    alerted: true,
    isPromise: true,
    answer: "Command plugin:dialog|confirm not allowed by ACL",
    message: "Command plugin:dialog|message not allowed by ACL",
  });
});

test("the page can set its web view's zoom but not resize or retitle the window", async () => {
  const result = await inPage(`
    const before = window.innerWidth;
    await I.invoke("plugin:webview|set_webview_zoom", { value: 0.5 });
    await new Promise((r) => setTimeout(r, 300));
    const zoomed = window.innerWidth;
    await I.invoke("plugin:webview|set_webview_zoom", { value: 1 });
    const size = await I.invoke("plugin:window|set_size", { value: 1 }).catch((e) => e);
    const title = await I.invoke("plugin:window|set_title", { value: "x" }).catch((e) => e);
    return { ratio: zoomed / before, size, title };`);
  assert.equal(result.ok, true, result.error);
  assert.ok(Math.abs(result.value.ratio - 2) < 0.05, `width ratio ${result.value.ratio}`);
  assert.equal(result.value.size, "Command plugin:window|set_size not allowed by ACL");
  assert.equal(result.value.title, "Command plugin:window|set_title not allowed by ACL");
});

test("a listener registered through the event commands hears the page's own emit", async () => {
  const result = await inPage(`
    const heard = [];
    const handler = I.transformCallback((e) => heard.push(e));
    const id = await I.invoke("plugin:event|listen", { event: "e2e-ping", target: { kind: "Any" }, handler });
    await I.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 1 } });
    await I.invoke("plugin:event|emit_to", { target: "main", event: "e2e-ping", payload: { n: 2 } });
    for (let i = 0; i < 100 && heard.length < 2; i++) await new Promise((r) => setTimeout(r, 10));
    await I.invoke("plugin:event|unlisten", { event: "e2e-ping", eventId: id });
    await I.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 3 } });
    await new Promise((r) => setTimeout(r, 100));
    return { id, heard };`);
  assert.equal(result.ok, true, result.error);
  const { id, heard } = result.value;
  assert.deepEqual(heard, [
    { event: "e2e-ping", id, payload: { n: 1 } },
    { event: "e2e-ping", id, payload: { n: 2 } },
  ]);
});

test("a save that automatic saving still owes is written when the program is ended", async () => {
  const set = await inPage(`
    const rid = await I.invoke("plugin:store|load", { path: "owed.json", options: { autoSave: 60000 } });
    await I.invoke("plugin:store|set", { rid, key: "k", value: "最后一次" });
    return rid;`);
  assert.equal(set.ok, true, set.error);
  const file = path.join(appDataDir(home), "owed.json");
  assert.equal(fs.existsSync(file), false);
  await app.stop(); // SIGTERM, as the desktop session sends it
  assert.deepEqual(app.exited(), { code: 0, signal: null }, app.output());
  assert.deepEqual(JSON.parse(fs.readFileSync(file, "utf8")), { k: "最后一次" });
  await start();
});

// No argument ends the program: every command the page can reach (the granted plug-in
// commands, a few refused ones and the program's own commands) is called with
// wrong-typed and deeply nested arguments over both transports; every call is answered,
// too deep an argument is refused before anything reads it, and a normal call still works.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { buildDir, launch, makeHome, root, startXvfb } from "./harness.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let app;

// The command lists come from the sources, so a new command is covered without edits here.
function grantedPluginCommands() {
  const text = fs.readFileSync(path.join(root, "config/permissions/modules.inc"), "utf8");
  const block = text.slice(text.indexOf("granted_command_list"));
  return [...block.matchAll(/"(plugin:[a-z_]+\|[a-z_]+)"/g)].map((m) => m[1]);
}

// Left out: the command that has the shell end the page's process and load the page in a new
// one (the page that calls it is gone, so it cannot hear an answer); the sound-loss tests call it.
const REPLACES_THE_PAGE = ["restart_page_for_sound"];

function ownCommands() {
  const text = fs.readFileSync(path.join(root, "src/lib/command_table.h"), "utf8");
  return [...text.matchAll(/\{"([a-z_]+)",\s*Runs::/g)].map((m) => m[1]).filter((c) => !REPLACES_THE_PAGE.includes(c));
}

// Every argument key any command reads.
const keys = [
  "event", "target", "payload", "handler", "eventId", "rid", "key", "value", "path", "paths",
  "options", "directory", "ext", "message", "title", "kind", "label", "accountId", "sessionId",
  "samples", "accountIds", "sessions", "deviceId", "deviceIds", "debug", "contents", "server",
  "slug", "timeoutMs", "onEvent",
];

before(async () => {
  x = await startXvfb();
  const home = makeHome("arguments");
  // A save or open dialog answers at once instead of waiting for a person.
  const answer = path.join(home, "picked.bin");
  app = await launch({ exe, home, display: x.display, env: { WEXEL_DIALOG_ANSWER: answer } });
  await app.page.waitFor(`document.title === "Quillan" && !!window.__WEXEL_INTERNALS__`);
});

after(async () => {
  await app?.stop();
  x?.stop();
});

// Runs in the page: calls every command with every argument shape, each call raced against
// a time limit, and reports the calls that were not answered and the deep ones that passed.
const table = (commands, keyList) => `(async () => {
  const I = window.__WEXEL_INTERNALS__;
  const nest = (n, wrap) => { let v = 0; for (let i = 0; i < n; i++) v = wrap(v); return v; };
  const deepArray = (n) => nest(n, (v) => [v]);
  const deepObject = (n) => nest(n, (v) => ({ a: v }));
  const rid = await I.invoke("plugin:store|load", { path: "arguments.json", options: { autoSave: false } });
  const plain = [null, true, false, 0, -1, 1.5, 1e300, -1e300, 2 ** 64, "", "x", "../../etc/passwd",
    [], [null], [1, "a"], {}, { kind: null }, { kind: 1 }, { label: null }, { label: 5 },
    { kind: "Any", label: null }, { autoSave: null, defaults: 5 }, { autoSave: "x" }, rid];
  const deep = [deepArray(513), deepObject(513), deepArray(2000)];
  const unanswered = [];
  const deepPassed = [];
  const call = async (cmd, args, isDeep, options) => {
    let timer;
    const limit = new Promise((resolve) => (timer = setTimeout(() => resolve("no answer"), 60000)));
    const outcome = await Promise.race([
      I.invoke(cmd, args, options).then(() => "resolved", (e) => (typeof e === "string" ? "rejected: " + e : "odd: " + String(e))),
      limit,
    ]);
    clearTimeout(timer);
    if (outcome === "no answer" || outcome.startsWith("odd")) unanswered.push(cmd + " " + outcome);
    else if (isDeep && !/nested deeper than 512 levels/.test(outcome)) deepPassed.push(cmd + " " + outcome.slice(0, 80));
  };
  const calls = [];
  for (const cmd of ${JSON.stringify(commands)}) {
    for (const v of plain) {
      const all = {};
      for (const k of ${JSON.stringify(keyList)}) all[k] = v;
      calls.push(call(cmd, all, false));
      if (v && typeof v === "object" && !Array.isArray(v)) calls.push(call(cmd, { ...v, rid }, false));
    }
    for (const v of deep) {
      const all = {};
      for (const k of ${JSON.stringify(keyList)}) all[k] = v;
      calls.push(call(cmd, all, true));
    }
    // The same deep argument over the scheme transport, as a JSON body.
    // (Built as text: the page's own JSON writer gives up long before this depth.)
    const text = new TextEncoder().encode('{"event":"x","key":"k","rid":' + rid + ',"value":' + "[".repeat(200000) + "]".repeat(200000) + "}");
    calls.push(call(cmd, text, true, { headers: { "Content-Type": "application/json" } }));
    // Raw calls with headers of every shape.
    for (const h of ["", "x", "null", "1e999", "[".repeat(100000) + "]".repeat(100000), "%ZZ", "-1", "99999999999"]) {
      calls.push(call(cmd, new Uint8Array([1, 2, 3]), false,
        { headers: { path: h, options: h, rid: h } }));
    }
  }
  await Promise.all(calls);
  return { count: calls.length, unanswered, deepPassed };
})()`;

test("every command answers every wrong-typed or deep argument, and the program lives on", { timeout: 300000 }, async () => {
  const commands = [
    ...grantedPluginCommands(),
    ...ownCommands(),
    // Refused ones go through the same entry.
    "plugin:dialog|message", "plugin:dialog|confirm", "plugin:fs|read_file", "plugin:window|set_size",
  ];
  assert.ok(commands.length > 130, `only ${commands.length} commands found`);
  const result = await app.page.eval(table(commands, keys));
  assert.deepEqual(result.unanswered, []);
  assert.deepEqual(result.deepPassed, []);
  assert.ok(result.count > 5000, `${result.count} calls`);
  assert.equal(app.exited(), null, app.output());

  // A normal call is still answered.
  const version = await app.page.eval(`window.__WEXEL_INTERNALS__.invoke("plugin:app|version")`);
  assert.equal(version, "0.159.0");
  const emitted = await app.page.eval(`new Promise((resolve) => {
    const I = window.__WEXEL_INTERNALS__;
    const id = I.listen("after-table", (e) => { I.unlisten("after-table", id); resolve(e.payload); });
    I.invoke("plugin:event|emit", { event: "after-table", payload: { ok: 1 } });
  })`);
  assert.deepEqual(emitted, { ok: 1 });
});

test("emit_to with a target whose kind is null is an error reply", { timeout: 60000 }, async () => {
  const reply = await app.page.eval(`window.__WEXEL_INTERNALS__
    .invoke("plugin:event|emit_to", { event: "x", target: { kind: null }, payload: 1 })
    .then(() => "resolved", (e) => e)`);
  assert.match(reply, /^invalid args `target` for command `plugin:event\|emit_to`/);
  assert.equal(app.exited(), null, app.output());
});

// A data file that cannot be read: a finished run is kept in the recovery copy, the storage
// banner's way out (confirmed once) sets the file aside unchanged and starts a fresh file that
// holds the kept runs, and a restart finds every run. One application run per kind of damage.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, makeHome, pageHelpers, screenshot, startXvfb } from "./harness.mjs";
import { bundleDataLayer, withDataLayer } from "./data_layer.mjs";

const exe = path.join(buildDir, "quillan");
const KINDS = [
  ["empty", Buffer.alloc(0)],
  ["truncated", Buffer.from('{\n  "primary:x": {\n    "participants": [\n      {"name": "小')],
  ["not UTF-8", Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x20, 0x22, 0xff, 0xfe, 0xc3, 0x28, 0x22, 0x7d])],
  ["not an object", Buffer.from('[{"participants": []}]\n')],
];
let x;
let home;
let script;
const dataDir = () => appDataDir(home);
const setAside = () => fs.readdirSync(dataDir()).filter((n) => n.startsWith("lumora-data.damaged-"));

before(async () => {
  x = await startXvfb();
  home = makeHome("damaged-data");
  script = await bundleDataLayer();
});

after(() => x?.stop());

const withApp = (body) => withDataLayer({ exe, home, display: x.display, script }, body);

test("each kind of damaged data file: the run is kept, the file set aside byte for byte, and a restart finds the run", async () => {
  const runs = [];
  let accountId;
  for (const [kind, bytes] of KINDS) {
    fs.mkdirSync(dataDir(), { recursive: true });
    fs.writeFileSync(path.join(dataDir(), "lumora-data.json"), bytes);
    const before = setAside();
    const recordId = await withApp(async (page) => {
      // The run as the result screen saves it: the data file refuses it.
      const saved = await page.eval(`(async () => {
        const d = window.quillanDataLayer;
        const account = (await d.getCurrentAccount()) ?? (await d.registerAccount("测试老师", "13800138000", "secret123"));
        let data = await d.loadTrainingData(account.id);
        const subject = data.participants[0] ?? d.createParticipant("小明", "2015-03-02", "male", account.id);
        if (!data.participants.length) data = { ...data, participants: [subject] };
        const trials = [0, 1, 2].map((i) => ({ expectedAtMs: 1000 * i, tapAtMs: 1000 * i + 12, timingErrorMs: 12, correct: true }));
        const record = d.buildBeatRecord("rhythm", subject.id, new Date(Date.now() - 60000).toISOString(), trials, "screen", 1);
        const refused = await d.appendSession(data, record, account.id).then(() => "", (e) => e.message);
        return { accountId: account.id, recordId: record.id, refused };
      })()`);
      assert.match(saved.refused, /暂存在恢复缓存/, kind);
      accountId = saved.accountId;
      // The application as it starts signed in: its banner names the file and offers the way out.
      await page.eval(`(setTimeout(() => location.reload(), 50), true)`);
      await page.waitFor(`document.querySelector("[role=alert]")?.textContent.includes("lumora-data.json")`);
      await page.eval(pageHelpers());
      // The banner's text can come a frame before its button.
      await page.waitFor(`!!window.__t.button("另存损坏文件并新建")`);
      await page.eval(`window.__t.press("另存损坏文件并新建")`);
      await page.waitFor(`window.__t.has("原文件不会被删除")`);
      if (kind === "empty") {
        await page.eval(`new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => r(true), 300))))`);
        screenshot(x.display, "damaged-data-confirm");
      }
      await page.eval(`window.__t.press("确认另存")`);
      await page.waitFor(`window.__t.has("已将无法读取的数据文件改名为")`);
      return saved.recordId;
    });
    runs.push(recordId);
    const added = setAside().filter((n) => !before.includes(n));
    assert.equal(added.length, 1, `${kind}: ${added}`);
    assert.ok(fs.readFileSync(path.join(dataDir(), added[0])).equals(bytes), `${kind}: the set-aside file is the damaged one unchanged`);
    const fresh = JSON.parse(fs.readFileSync(path.join(dataDir(), "lumora-data.json"), "utf8"));
    assert.deepEqual(
      fresh[`primary:${accountId}`].sessions.map((s) => s.id).sort(),
      [...runs].sort(),
      `${kind}: the fresh file holds the kept runs`,
    );
  }

  const found = await withApp((page) =>
    page.eval(`(async () => {
      const d = window.quillanDataLayer;
      const account = await d.getCurrentAccount();
      return (await d.loadTrainingData(account.id)).sessions.map((s) => s.id);
    })()`),
  );
  assert.deepEqual([...found].sort(), [...runs].sort());
});

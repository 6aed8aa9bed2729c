// Local accounts and training data through the real shell: register, sign in, append a
// session, restart the application, and find the session again.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { appDataDir, buildDir, makeHome, startXvfb } from "./harness.mjs";
import { bundleDataLayer, withDataLayer } from "./data_layer.mjs";

const exe = path.join(buildDir, "quillan");
let x;
let home;
let script;

before(async () => {
  x = await startXvfb();
  home = makeHome("accounts");
  script = await bundleDataLayer();
});

after(() => x?.stop());

const withApp = (body) => withDataLayer({ exe, home, display: x.display, script }, body);

test("an account and its appended session survive a restart", async () => {
  const first = await withApp((page) =>
    page.eval(`(async () => {
      const d = window.quillanDataLayer;
      const account = await d.registerAccount("测试老师", "13800138000", "secret123");
      await d.signOut();
      const signedIn = await d.signIn("13800138000", "secret123");
      let data = await d.loadTrainingData(signedIn.id);
      const subject = d.createParticipant("小明", "2015-03-02", "male", signedIn.id);
      data = { ...data, participants: [...data.participants, subject] };
      await d.saveTrainingData(data, signedIn.id);
      const startedAt = new Date(Date.now() - 60000).toISOString();
      const trials = [0, 1, 2].map((i) => ({ expectedAtMs: 1000 * i, tapAtMs: 1000 * i + 12, timingErrorMs: 12, correct: true }));
      const record = d.buildBeatRecord("rhythm", subject.id, startedAt, trials, "screen", 1);
      data = await d.appendSession(data, record, signedIn.id);
      return { accountId: account.id, sameAccount: account.id === signedIn.id, recordId: record.id, sessions: data.sessions.length };
    })()`),
  );
  assert.equal(first.sameAccount, true);
  assert.equal(first.sessions, 1);
  // The account file and the data file are the shell's store files in the data directory.
  const dataDir = appDataDir(home);
  assert.ok(fs.existsSync(path.join(dataDir, "lumora-auth.json")));
  assert.ok(fs.existsSync(path.join(dataDir, "lumora-data.json")));

  const second = await withApp((page) =>
    page.eval(`(async () => {
      const d = window.quillanDataLayer;
      // The recovery cache lives in the web view's local storage, kept across starts.
      const cached = localStorage.getItem("lumora-auth-v1") !== null;
      const current = await d.getCurrentAccount();
      const wrong = await d.signIn("13800138000", "not-the-password").then(() => "signed in", (e) => e.message);
      // (the web view's key import refuses an empty password with a text of its own)
      const empty = await d.signIn("13800138000", "").then(() => "signed in", (e) => e.message);
      const account = await d.signIn("13800138000", "secret123");
      const data = await d.loadTrainingData(account.id);
      const session = data.sessions.find((s) => s.id === ${JSON.stringify(first.recordId)});
      return { cached, current: current && current.id, wrong, empty, sessions: data.sessions.length, found: !!session, summary: session ? d.summarizeRecord(session) : null };
    })()`),
  );
  assert.equal(second.cached, true);
  assert.equal(second.current, first.accountId);
  assert.equal(second.wrong, "手机号或密码错误");
  assert.equal(second.empty, "手机号或密码错误");
  assert.equal(second.sessions, 1);
  assert.equal(second.found, true);
  assert.equal(second.summary.completed, 3);
});

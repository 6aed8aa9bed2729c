import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearPendingRun, notePendingRun, PENDING_RUNS_FILE, PENDING_TEXTS, savePendingRuns } from "./pendingRuns";
import { STORAGE_ISSUE_EVENT, type StorageIssue } from "./platform";
import type { SessionRecord } from "./records";
import { FakeShell, installFakeShell, removeFakeShell } from "./testing/fakeShell";
import { FakeStorage, installFakeStorage } from "./testing/fakeStorage";
import { appendSession, currentKey, DATA_FILE, emptyTrainingData, loadTrainingData, type TrainingData } from "./trainingData";

let shell: FakeShell;
let issues: string[];

beforeEach(() => {
  installFakeStorage(new FakeStorage());
  shell = installFakeShell(new FakeShell());
  issues = [];
  window.addEventListener(STORAGE_ISSUE_EVENT, (e) => issues.push((e as CustomEvent<StorageIssue>).detail.message));
});
afterEach(() => removeFakeShell());

const run = (id: string, startedAt: string): SessionRecord => ({
  id,
  participantId: "p",
  task: "rhythm",
  protocolVersion: "rhythm-v2",
  startedAt,
  endedAt: startedAt,
  durationSeconds: 30,
  trials: [],
  mode: "practice",
  recordKind: "participant",
});
const sessionsInFile = (account: string) => (shell.fileValue(DATA_FILE, currentKey(account)) as TrainingData).sessions.map((s) => s.id);
const deps = { loadTrainingData, appendSession };

describe("runs noted the moment they end", () => {
  it("the next start writes each into its owner's data once, and empties the file of pending runs", async () => {
    shell.seedFile(DATA_FILE, currentKey("A"), { ...emptyTrainingData(), sessions: [run("old", "2024-01-01")] });
    // One run ended before its save began; the other reached the data file, but not the clearing.
    await notePendingRun(run("lost", "2024-01-03"), "A");
    await notePendingRun(run("old", "2024-01-01"), "A");
    expect(shell.fileValue(PENDING_RUNS_FILE, "lost")).toMatchObject({ accountId: "A", record: { id: "lost" } });

    expect(await savePendingRuns(deps)).toBe(1);
    expect(sessionsInFile("A")).toEqual(["lost", "old"]);
    expect(issues.at(-1)).toBe(PENDING_TEXTS.saved(1));
    expect(shell.fileValue(PENDING_RUNS_FILE, "lost")).toBeUndefined();
    expect(shell.fileValue(PENDING_RUNS_FILE, "old")).toBeUndefined();
    expect(await savePendingRuns(deps)).toBe(0);
    expect(sessionsInFile("A")).toEqual(["lost", "old"]);
  });

  it("keeps a run that the data file refuses for a later start", async () => {
    shell.seedFile(DATA_FILE, currentKey("A"), { sessions: "not a list" });
    await notePendingRun(run("r", "2024-01-03"), "A");
    expect(await savePendingRuns(deps)).toBe(0);
    expect(shell.fileValue(PENDING_RUNS_FILE, "r")).toMatchObject({ accountId: "A" });
    await clearPendingRun("r");
    expect(shell.fileValue(PENDING_RUNS_FILE, "r")).toBeUndefined();
  });
});

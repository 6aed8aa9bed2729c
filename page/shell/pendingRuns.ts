// Finished runs on their way into the data file. Saving a run into a large data file takes a
// while (the owner's data is read first), and the page's process or the program can end
// meanwhile; so the moment a run is finished it is written, alone, into a small store file of
// its own, and taken out again once the data file holds it. Each start writes the runs still
// found there into the data file (by record id: a run the file already holds is not added
// twice).
import { isInsideShell, reportStorageIssue } from "./platform";
import { isPlainObject } from "./plainData";
import type { SessionRecord } from "./records";
import { openStoreFile } from "./storeFiles";
import type { TrainingData } from "./trainingData";

export const PENDING_RUNS_FILE = "lumora-pending-runs.json";

export const PENDING_TEXTS = {
  saved: (count: number) => `上次结束时还未写入主数据文件的 ${count} 条训练记录，已补写进主数据文件。`,
};

interface PendingRun {
  accountId: string;
  record: SessionRecord;
}

/** Opens the file ahead, so that noting a run sends its write at once. */
export function openPendingRunsAhead(): void {
  if (isInsideShell()) openStoreFile(PENDING_RUNS_FILE).catch(() => undefined);
}

/**
 * Writes the finished run into the file of pending runs; resolves once it is on disk. The
 * write is sent before anything else is awaited (with the file open, in the same task).
 */
export async function notePendingRun(record: SessionRecord, accountId: string): Promise<void> {
  if (!isInsideShell()) return;
  const store = await openStoreFile(PENDING_RUNS_FILE);
  await store.commit({ set: { [record.id]: { accountId, record } satisfies PendingRun } });
}

/** Takes a run out of the file once the data file holds it. */
export async function clearPendingRun(recordId: string): Promise<void> {
  if (!isInsideShell()) return;
  const store = await openStoreFile(PENDING_RUNS_FILE);
  await store.commit({ delete: [recordId] });
}

export interface PendingDeps {
  loadTrainingData(accountId: string): Promise<TrainingData>;
  appendSession(data: TrainingData, record: SessionRecord, accountId: string): Promise<TrainingData>;
}

/**
 * Writes each run still pending into its owner's data (a run the data already holds is only
 * taken out) and tells the user how many were added. A run whose write fails stays pending
 * for the next start. Answers the number added; never fails.
 */
export async function savePendingRuns(deps: PendingDeps): Promise<number> {
  if (!isInsideShell()) return 0;
  let added = 0;
  try {
    const store = await openStoreFile(PENDING_RUNS_FILE);
    const entries = await store.entries<unknown>();
    for (const [id, entry] of entries) {
      if (!isPlainObject(entry) || typeof entry.accountId !== "string" || !isPlainObject(entry.record) || entry.record.id !== id) {
        await store.commit({ delete: [id] });
        continue;
      }
      const { accountId, record } = entry as unknown as PendingRun;
      try {
        const data = await deps.loadTrainingData(accountId);
        if (!data.sessions.some((s) => s.id === id)) {
          await deps.appendSession(data, record, accountId);
          added += 1;
        }
        await store.commit({ delete: [id] });
      } catch {
        // The data file refused it (the store reported why); the run waits for the next start.
      }
    }
  } catch {
    // No file of pending runs to be had: nothing is waiting in it either.
  }
  if (added > 0) reportStorageIssue(PENDING_TEXTS.saved(added));
  return added;
}

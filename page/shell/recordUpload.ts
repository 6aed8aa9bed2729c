// Sends the rhythm training records of trainees with their own phone account to
// the maker's web service, each record once, in packages of at most 50.
import { listAccounts, type Account } from "./auth";
import { readStorageText, writeStorage } from "./pageStorage";
import { parseJson } from "./plainData";
import { buildRecordPackage, type RecordPackage } from "./recordPackage";
import type { SessionRecord } from "./records";
import { readServiceAccessToken } from "./serviceToken";
import { loadTrainingDataOfAccounts, type TrainingData } from "./trainingData";

export const UPLOAD_PATH = "/api/records/upload";
export const UPLOAD_INTERVAL_MS = 120_000;
export const UPLOAD_BATCH_SIZE = 50;
export const SYNCED_SESSIONS_KEY = "vx-cloud-synced-sessions-v1";
export const UPLOAD_REQUEST_TIMEOUT_MS = 30_000;

export const UPLOAD_TEXTS = {
  network: "网络不可用",
  serverPrefix: "服务器 ",
} as const;

export interface UploadRunResult {
  uploaded: number;
  pending: number;
  noPhone: number;
  error: string | null;
}

export interface UploadDeps {
  server: string;
  version: string;
  token(): Promise<string | null>;
  listAccounts(): Promise<Account[]>;
  loadData(accountIds: string[]): Promise<TrainingData>;
  /** Sends the body; resolves with the answer's status, rejects when no answer came. */
  post(url: string, body: string): Promise<number>;
  loadSynced(): Set<string>;
  storeSynced(ids: Set<string>): void;
  now(): Date;
}

/** The ids the service has accepted; an unreadable or absent entry is the empty set. */
export function loadSyncedSessions(): Set<string> {
  const parsed = parseJson(readStorageText(SYNCED_SESSIONS_KEY));
  return new Set(Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : []);
}

/** Stores the synced set; throws when it cannot be stored (the run then ends as for a lost answer). */
export function storeSyncedSessions(ids: Set<string>): void {
  if (!writeStorage(SYNCED_SESSIONS_KEY, JSON.stringify([...ids]))) throw new Error("synced set not stored");
}

/** POSTs JSON and resolves with the status; a request without an answer in time fails. */
export async function postJson(url: string, body: string): Promise<number> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), UPLOAD_REQUEST_TIMEOUT_MS);
  try {
    const response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body,
      signal: controller.signal,
    });
    await response.body?.cancel().catch(() => undefined);
    return response.status;
  } finally {
    clearTimeout(timer);
  }
}

export function defaultUploadDeps(server: string, version: string): UploadDeps {
  return {
    server,
    version,
    token: readServiceAccessToken,
    listAccounts,
    loadData: loadTrainingDataOfAccounts,
    post: postJson,
    loadSynced: loadSyncedSessions,
    storeSynced: storeSyncedSessions,
    now: () => new Date(),
  };
}

export const uploadUrl = (server: string) => `${server.replace(/\/+$/, "")}${UPLOAD_PATH}`;

class RunEnded extends Error {}

/** One upload run. Failures end the run silently; the result says what happened. */
export async function runRecordUpload(deps: UploadDeps): Promise<UploadRunResult> {
  const result: UploadRunResult = { uploaded: 0, pending: 0, noPhone: 0, error: null };
  const token = await deps.token();
  if (!token) return result;
  const accounts = await deps.listAccounts();
  const data = await deps.loadData(accounts.map((a) => a.id));
  const synced = deps.loadSynced();
  const phoneOf = new Map<string, string>();
  for (const account of accounts) {
    if (account.role === "student" && account.phone) phoneOf.set(account.id, account.phone);
  }
  const url = uploadUrl(deps.server);

  const send = async (pkg: RecordPackage) => {
    const count = pkg.records.length;
    let status: number;
    try {
      status = await deps.post(url, JSON.stringify({ consent: true, accessToken: token, package: pkg }));
    } catch {
      result.pending += count;
      result.error = UPLOAD_TEXTS.network;
      throw new RunEnded();
    }
    if (status >= 200 && status <= 299) {
      for (const record of pkg.records) synced.add(record.localId);
      try {
        deps.storeSynced(synced);
      } catch {
        result.pending += count;
        result.error = UPLOAD_TEXTS.network;
        throw new RunEnded();
      }
      result.uploaded += count;
      return;
    }
    result.pending += count;
    result.error = `${UPLOAD_TEXTS.serverPrefix}${status}`;
    if (status === 401 || status === 403) throw new RunEnded();
  };

  try {
    for (const subject of data.participants) {
      const records = data.sessions.filter(
        (r: SessionRecord) =>
          r.participantId === subject.id &&
          typeof r.task === "string" &&
          r.task.startsWith("rhythm") &&
          r.recordKind !== "quickExperience" &&
          !synced.has(r.id),
      );
      if (records.length === 0) continue;
      const phone = phoneOf.get(subject.accountId);
      if (phone === undefined) {
        result.noPhone += records.length;
        continue;
      }
      for (let i = 0; i < records.length; i += UPLOAD_BATCH_SIZE) {
        let pkg: RecordPackage;
        try {
          pkg = buildRecordPackage(subject, phone, records.slice(i, i + UPLOAD_BATCH_SIZE), deps.version, deps.now());
        } catch (failure) {
          result.error = failure instanceof Error ? failure.message : String(failure);
          continue;
        }
        if (pkg.records.length === 0) continue;
        await send(pkg);
      }
    }
  } catch (failure) {
    if (!(failure instanceof RunEnded)) throw failure;
  }
  return result;
}

let busy = false;

/** Runs now and then every interval; a run that falls due while one is busy is skipped. Returns a stop function. */
export function startUploadSchedule(run: () => Promise<unknown>, intervalMs: number = UPLOAD_INTERVAL_MS): () => void {
  const tick = () => {
    if (busy) return;
    busy = true;
    void run()
      .catch(() => undefined)
      .finally(() => {
        busy = false;
      });
  };
  tick();
  const timer = setInterval(tick, intervalMs);
  return () => clearInterval(timer);
}

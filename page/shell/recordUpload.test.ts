import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_CACHE_KEY, type Account } from "./auth";
import { PACKAGE_TEXTS, type RecordPackage } from "./recordPackage";
import {
  defaultUploadDeps,
  runRecordUpload,
  startUploadSchedule,
  SYNCED_SESSIONS_KEY,
  type UploadDeps,
} from "./recordUpload";
import type { SessionRecord } from "./records";
import { FakeStorage, installFakeStorage } from "./testing/fakeStorage";
import { cacheKey, emptyTrainingData, type Participant } from "./trainingData";

interface Received {
  method?: string;
  url?: string;
  headers: IncomingHttpHeaders;
  body: { consent: boolean; accessToken: string; package: RecordPackage };
}

/** A local stand-in for the maker's service that answers the statuses it is given. */
class LocalService {
  readonly received: Received[] = [];
  statuses: number[] = [];
  private server: Server = createServer((req, res) => {
    let text = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (text += chunk));
    req.on("end", () => {
      this.received.push({ method: req.method, url: req.url, headers: req.headers, body: JSON.parse(text) });
      res.statusCode = this.statuses.shift() ?? 200;
      res.end("{}");
    });
  });

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/`;
  }

  stop(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  get packageSizes(): number[] {
    return this.received.map((r) => r.body.package.records.length);
  }
}

let service: LocalService;
let address: string;
let storage: FakeStorage;

beforeEach(async () => {
  storage = installFakeStorage(new FakeStorage());
  service = new LocalService();
  address = await service.start();
});
afterEach(() => service.stop());

function account(id: string, role: Account["role"], phone?: string): Account {
  return { id, name: id, role, createdAt: "2024-01-01T00:00:00.000Z", ...(phone ? { phone } : {}) };
}

function subject(id: string, accountId: string, extra: Partial<Participant> = {}): Participant {
  return {
    id,
    accountId,
    name: `学员 ${id}`,
    gender: "unspecified",
    notes: "",
    archived: false,
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
    ...extra,
  };
}

function records(participantId: string, count: number, prefix = participantId): SessionRecord[] {
  return Array.from({ length: count }, (_, i) => {
    const startedAt = new Date(Date.UTC(2024, 4, 1, 8, 0, 0) + (count - i) * 60_000).toISOString();
    return {
      id: `${prefix}-${i}`,
      participantId,
      task: "rhythm",
      protocolVersion: "rhythm-v2",
      startedAt,
      endedAt: startedAt,
      durationSeconds: 60,
      trials: [],
      mode: "practice",
      recordKind: "participant",
    };
  });
}

/** Accounts and their data as the page keeps them outside the shell (local storage alone). */
function seed(accounts: Account[], data: Record<string, { participants: Participant[]; sessions: SessionRecord[] }>): void {
  storage.setItem(AUTH_CACHE_KEY, JSON.stringify({ accounts }));
  for (const [accountId, entry] of Object.entries(data)) {
    storage.setItem(cacheKey(accountId), JSON.stringify({ ...emptyTrainingData(), ...entry }));
  }
}

const deps = (extra: Partial<UploadDeps> = {}): UploadDeps => ({
  ...defaultUploadDeps(address, "0.159.0"),
  token: async () => "installation-token",
  ...extra,
});
const synced = () => JSON.parse(storage.getItem(SYNCED_SESSIONS_KEY) ?? "[]") as string[];

describe("upload run", () => {
  it("sends 120 records as packages of 50, 50 and 20, and never again after a restart", async () => {
    seed([account("s1", "student", "138 0013 8000")], { s1: { participants: [subject("p1", "s1")], sessions: records("p1", 120) } });
    const result = await runRecordUpload(deps());
    expect(result).toEqual({ uploaded: 120, pending: 0, noPhone: 0, error: null });
    expect(service.packageSizes).toEqual([50, 50, 20]);
    expect(service.received[0]!.body.package.records[0]!.localId).toBe("p1-0");
    expect(synced()).toHaveLength(120);

    const again = await runRecordUpload(deps());
    expect(again.uploaded).toBe(0);
    expect(service.received).toHaveLength(3);
  });

  it("posts consent, token and package as JSON to the upload path", async () => {
    seed([account("s1", "student", "13800138000")], { s1: { participants: [subject("p1", "s1")], sessions: records("p1", 1) } });
    await runRecordUpload(deps());
    const [request] = service.received;
    expect(request).toMatchObject({ method: "POST", url: "/api/records/upload" });
    expect(request!.headers["content-type"]).toBe("application/json");
    expect(Object.keys(request!.body)).toEqual(["consent", "accessToken", "package"]);
    expect(request!.body).toMatchObject({ consent: true, accessToken: "installation-token" });
    expect(request!.body.package.person).toEqual({ phone: "13800138000", name: "学员 p1", birthYear: null, sex: null });
  });

  it.each([
    ["a 500 answer skips one batch", [500, 200], 2, { uploaded: 10, pending: 50, error: "服务器 500" }],
    ["a 403 answer ends the run", [403], 1, { uploaded: 0, pending: 50, error: "服务器 403" }],
    ["a 401 answer ends the run", [401], 1, { uploaded: 0, pending: 50, error: "服务器 401" }],
  ])("%s", async (_name, statuses, requests, expected) => {
    seed([account("s1", "student", "13800138000")], { s1: { participants: [subject("p1", "s1")], sessions: records("p1", 60) } });
    service.statuses = [...statuses];
    expect(await runRecordUpload(deps())).toMatchObject(expected);
    expect(service.received).toHaveLength(requests);
    expect(synced()).toHaveLength(expected.uploaded);
  });

  it("counts records of subjects without a student phone account and never sends them", async () => {
    seed([account("staff", "staff", "13900139000"), account("s2", "student")], {
      staff: { participants: [subject("p1", "staff")], sessions: records("p1", 3) },
      s2: { participants: [subject("p2", "s2")], sessions: records("p2", 2) },
    });
    expect(await runRecordUpload(deps())).toEqual({ uploaded: 0, pending: 0, noPhone: 5, error: null });
    expect(service.received).toEqual([]);
  });

  it("retries a batch whose phone cannot be sent at every run", async () => {
    seed([account("s1", "student", "11234567890")], { s1: { participants: [subject("p1", "s1")], sessions: records("p1", 2) } });
    for (let run = 0; run < 2; run += 1) {
      expect(await runRecordUpload(deps())).toMatchObject({ uploaded: 0, pending: 0, error: PACKAGE_TEXTS.noPhone });
    }
    expect(service.received).toEqual([]);
  });

  it("sends nothing without an access token", async () => {
    seed([account("s1", "student", "13800138000")], { s1: { participants: [subject("p1", "s1")], sessions: records("p1", 2) } });
    expect(await runRecordUpload(deps({ token: async () => null }))).toEqual({ uploaded: 0, pending: 0, noPhone: 0, error: null });
    // the default token source answers null outside the shell
    await runRecordUpload(defaultUploadDeps(address, "0.159.0"));
    expect(service.received).toEqual([]);
  });

  it("ends the run when the service does not answer", async () => {
    seed([account("s1", "student", "13800138000")], {
      s1: { participants: [subject("p1", "s1"), subject("p2", "s1")], sessions: [...records("p1", 60), ...records("p2", 5)] },
    });
    // nothing listens on the port once the service has stopped
    await service.stop();
    expect(await runRecordUpload(deps())).toEqual({ uploaded: 0, pending: 50, noPhone: 0, error: "网络不可用" });
  });

  it("keeps a record out of the synced set when the set cannot be stored", async () => {
    seed([account("s1", "student", "13800138000")], { s1: { participants: [subject("p1", "s1")], sessions: records("p1", 60) } });
    storage.failingWriteKeys.add(SYNCED_SESSIONS_KEY);
    expect(await runRecordUpload(deps())).toMatchObject({ uploaded: 0, pending: 50, error: "网络不可用" });
    expect(service.received).toHaveLength(1);
  });
});

describe("upload schedule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs at once, then every 120 s, skipping a run that falls due while one is busy", async () => {
    let finish: () => void = () => {};
    const run = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const stop = startUploadSchedule(run);
    expect(run).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(run).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(run).toHaveBeenCalledTimes(2);
    finish();
    stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(run).toHaveBeenCalledTimes(2);
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { reportStorageIssue, subscribeStorageIssues, TaskQueue, type StorageIssue } from "./platform";
import { makeFrontendSettings } from "./settings";
import { installFakeShell, removeFakeShell } from "./testing/fakeShell";

afterEach(() => removeFakeShell());

describe("storage issues", () => {
  it("reach subscribers as notices until they unsubscribe", () => {
    installFakeShell();
    const seen: StorageIssue[] = [];
    const stop = subscribeStorageIssues((issue) => seen.push(issue));
    const issue = reportStorageIssue("账号恢复缓存写入失败，请检查本机存储空间。");
    stop();
    reportStorageIssue("later");
    expect(seen).toEqual([issue]);
    expect(issue.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(new Date(issue.occurredAt).toISOString()).toBe(issue.occurredAt);
  });
});

describe("task queue", () => {
  it("runs tasks one at a time, in order, past failures", async () => {
    const queue = new TaskQueue();
    const log: string[] = [];
    const task = (name: string, fail = false) => async () => {
      log.push(`${name} start`);
      await new Promise((resolve) => setTimeout(resolve, 1));
      log.push(`${name} end`);
      if (fail) throw new Error(name);
      return name;
    };
    const results = await Promise.allSettled([queue.run(task("a")), queue.run(task("b", true)), queue.run(task("c"))]);
    expect(log).toEqual(["a start", "a end", "b start", "b end", "c start", "c end"]);
    expect(results.map((r) => r.status)).toEqual(["fulfilled", "rejected", "fulfilled"]);
  });
});

describe("front-end settings", () => {
  it.each([
    [undefined, "", false],
    ["   ", "", false],
    [" https://svc.example.test/ ", "https://svc.example.test", true],
    ["http://127.0.0.1:8080//", "http://127.0.0.1:8080", true],
  ])("service %j gives %j (enabled %s)", (configured, server, enabled) => {
    expect(makeFrontendSettings(configured)).toEqual({ slug: "tempodeck", server, enabled, productName: "Quillan", appVersion: "0.159.0" });
  });
});

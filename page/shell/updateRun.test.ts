import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorText, progressView, runUpdate, startUpdateRun, UPDATE_TEXTS, type UpdateDeps } from "./updateRun";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function deps(check: () => Promise<unknown>, install: UpdateDeps["install"] = () => new Promise(() => {})) {
  return {
    check: vi.fn(check),
    install: vi.fn(install),
    onUpdating: vi.fn(),
    onProgress: vi.fn(),
    warn: vi.fn(),
  };
}

const answerAfter = (ms: number, value: unknown) => () => new Promise((resolve) => setTimeout(() => resolve(value), ms));

describe("update run", () => {
  it.each([
    ["null", null],
    ["an object without a text version", { version: 160 }],
    ["a text", "0.160.0"],
  ])("ends with no update when the check answers %s", async (_name, answer) => {
    const d = deps(async () => answer);
    await expect(runUpdate(d)).resolves.toEqual({ outcome: "none" });
    expect(d.install).not.toHaveBeenCalled();
    expect(d.warn).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("gives up on a check that answers after 5 s and ignores its later answer", async () => {
    const d = deps(answerAfter(6000, { version: "0.160.0" }));
    const outcome = runUpdate(d);
    await vi.advanceTimersByTimeAsync(4999);
    expect(await Promise.race([outcome, Promise.resolve("pending")])).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toEqual({ outcome: "timeout" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(d.onUpdating).not.toHaveBeenCalled();
    expect(d.install).not.toHaveBeenCalled();
  });

  it("reports a failed check with a console warning", async () => {
    const d = deps(async () => {
      throw "无法连接更新服务器：timeout";
    });
    const expected = { outcome: "check-failed", error: "无法连接更新服务器：timeout" };
    await expect(runUpdate(d)).resolves.toEqual(expected);
    expect(d.warn).toHaveBeenCalledWith("自动更新未完成，已正常进入：", expected);
  });

  it("installs an offered version, passing each message's percent on", async () => {
    const d = deps(
      async () => ({ version: "0.160.0", currentVersion: "0.159.0", notes: null }),
      async (onMessage) => {
        onMessage({ event: "started", contentLength: 2048 });
        onMessage({ event: "progress", downloaded: 512, contentLength: 2048 });
        onMessage({ event: "finished" });
      },
    );
    await expect(runUpdate(d)).resolves.toEqual({ outcome: "installed", version: "0.160.0" });
    expect(d.onUpdating).toHaveBeenCalledWith("0.160.0");
    expect(d.onProgress.mock.calls).toEqual([[0], [25], [100]]);
  });

  it("lets the user in after a failed install, with the warning", async () => {
    const d = deps(async () => ({ version: "0.160.0" }), async () => {
      throw new Error("签名校验失败");
    });
    const expected = { outcome: "install-failed", version: "0.160.0", error: "签名校验失败" };
    await expect(runUpdate(d)).resolves.toEqual(expected);
    expect(d.warn.mock.calls[0]![0]).toBe(UPDATE_TEXTS.warning);
  });

  it("moves the shared gate state through checking, updating and done", async () => {
    let fail: (e: unknown) => void = () => {};
    let send: (m: { event: string; downloaded?: number; contentLength?: number }) => void = () => {};
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const run = startUpdateRun(
      async () => ({ version: "0.160.0" }),
      (onMessage) =>
        new Promise((_resolve, reject) => {
          send = onMessage;
          fail = reject;
        }),
    );
    const seen: unknown[] = [];
    run.subscribe(() => seen.push(run.state()));
    expect(run.state()).toEqual({ phase: "checking" });
    await vi.advanceTimersByTimeAsync(0);
    send({ event: "progress", downloaded: 2047, contentLength: 2048 });
    fail("network down");
    await run.promise;
    expect(seen).toEqual([
      { phase: "updating", version: "0.160.0" },
      { phase: "updating", version: "0.160.0", percent: 100 },
      { phase: "done" },
    ]);
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
  });
});

describe("progress view", () => {
  it.each([
    [{ event: "started", contentLength: 0 }, { downloaded: 0 }],
    [{ event: "started" }, { downloaded: 0 }],
    [{ event: "started", contentLength: null }, { downloaded: 0 }],
    [{ event: "progress", downloaded: 512, contentLength: 2048 }, { downloaded: 512, contentLength: 2048, percent: 25 }],
    [{ event: "progress", downloaded: 2047, contentLength: 2048 }, { downloaded: 2047, contentLength: 2048, percent: 100 }],
    [{ event: "progress", downloaded: 4096, contentLength: 2048 }, { downloaded: 4096, contentLength: 2048, percent: 100 }],
    [{ event: "progress", downloaded: 100 }, { downloaded: 100 }],
    [{ event: "finished" }, { downloaded: 0, percent: 100 }],
  ])("%j gives %j", (message, view) => {
    expect(progressView(message)).toEqual(view);
  });

  it.each([
    [new Error("boom"), "boom"],
    ["plain text", "plain text"],
    [{ code: 1 }, "未知错误"],
    [undefined, "未知错误"],
  ])("error text of %j", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

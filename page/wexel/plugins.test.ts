import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell, installFakeShell, removeFakeShell } from "../shell/testing/fakeShell";
import * as dialog from "./dialog";
import * as fs from "./fs";
import { getStore, load, sendable } from "./store";
import { setZoom } from "./webview";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell(new FakeShell());
});
afterEach(() => removeFakeShell());

const lastCall = () => shell.calls[shell.calls.length - 1]!;

describe("store values", () => {
  it("are made sendable: each lone surrogate becomes U+FFFD, paired ones and untouched parts stay", async () => {
    const kept = { trials: [1, 2] };
    const value = { name: "a\uD800b", pair: "😀", [`k\uDC00`]: ["x\uDFFF", kept], kept };
    const fixed = sendable(value);
    expect(fixed).toEqual({ name: "a\uFFFDb", pair: "😀", [`k\uFFFD`]: ["x\uFFFD", kept], kept });
    expect(fixed.kept).toBe(kept);
    const clean = { a: ["b", { c: "😀" }] };
    expect(sendable(clean)).toBe(clean);

    const store = await load("lumora-data.json", { autoSave: true });
    await store.set("k", value);
    expect(JSON.stringify(shell.calls.at(-1)!.args)).not.toMatch(/\\ud[89a-f]/i);
    await store.set("p", { l: [] });
    await store.commit({ set: { k: value }, prepend: [{ key: "p", list: "l", value: "\uD83D" }] });
    const sent = shell.calls.at(-1)!.args as { set: { k: unknown }; prepend: Array<{ value: unknown }> };
    expect(sent.set.k).toEqual(fixed);
    expect(sent.prepend[0]!.value).toBe("\uFFFD");
  });
});

describe("store bindings", () => {
  it("speak the store commands with the resource id", async () => {
    const store = await load("lumora-data.json", { autoSave: true });
    expect(shell.calls[0]).toEqual({ cmd: "plugin:store|load", args: { path: "lumora-data.json", options: { autoSave: true } } });
    await store.set("k", { a: 1 });
    expect(lastCall()).toEqual({ cmd: "plugin:store|set", args: { rid: store.rid, key: "k", value: { a: 1 } } });
    expect(await store.get("k")).toEqual({ a: 1 });
    expect(await store.get("missing")).toBeUndefined();
    expect(await store.has("k")).toBe(true);
    expect(await store.keys()).toEqual(["k"]);
    expect(await store.values()).toEqual([{ a: 1 }]);
    expect(await store.entries()).toEqual([["k", { a: 1 }]]);
    expect(await store.length()).toBe(1);
    await store.save();
    expect(shell.fileValue("lumora-data.json", "k")).toEqual({ a: 1 });
    expect(await store.delete("k")).toBe(true);
    for (const op of ["clear", "reset", "reload", "save"] as const) {
      await store[op]();
      expect(lastCall()).toEqual({ cmd: `plugin:store|${op}`, args: { rid: store.rid } });
    }
    expect((await getStore("lumora-data.json"))?.rid).toBe(store.rid);
    await store.close();
    expect(lastCall()).toEqual({ cmd: "plugin:resources|close", args: { rid: store.rid } });
    expect(await getStore("lumora-data.json")).toBeNull();
  });

  it("passes a refused call on as the bare error text", async () => {
    shell.fail("plugin:store|load", "Command plugin:store|load not allowed by ACL");
    await expect(load("x.json")).rejects.toBe("Command plugin:store|load not allowed by ACL");
  });
});

describe("dialog, file and web view bindings", () => {
  it.each([
    ["save", () => dialog.save({ title: "保存", defaultPath: "a.png", filters: [{ name: "PNG", extensions: ["png"] }] }), "plugin:dialog|save", { options: { title: "保存", defaultPath: "a.png", filters: [{ name: "PNG", extensions: ["png"] }] } }],
    ["open", () => dialog.open({ multiple: true }), "plugin:dialog|open", { options: { multiple: true } }],
    ["message", () => dialog.message("你好", { title: "T", kind: "info" }), "plugin:dialog|message", { message: "你好", title: "T", kind: "info" }],
    ["confirm", () => dialog.confirm("确定？"), "plugin:dialog|confirm", { message: "确定？" }],
    ["readTextFile", () => fs.readTextFile("/tmp/a.txt"), "plugin:fs|read_text_file", { path: "/tmp/a.txt", options: {} }],
    ["open file", () => fs.open("/tmp/a.bin", { write: true, create: true }), "plugin:fs|open", { path: "/tmp/a.bin", options: { write: true, create: true } }],
    ["setZoom", () => setZoom(0.8), "plugin:webview|set_webview_zoom", { value: 0.8 }],
  ])("%s sends its JSON arguments", async (_name, call, cmd, args) => {
    shell.handlers.set(cmd, () => 1);
    await call();
    expect(lastCall()).toEqual({ cmd, args });
  });

  it("sends file bytes as the raw body with percent-encoded header arguments", async () => {
    const path = "/home/用户/报告 1.pdf";
    await fs.writeFile(path, new Uint8Array([1, 2, 3]));
    expect(lastCall()).toEqual({
      cmd: "plugin:fs|write_file",
      args: new Uint8Array([1, 2, 3]),
      headers: { path: encodeURIComponent(path), options: encodeURIComponent("{}") },
    });
    expect([...shell.writtenFiles.get(path)!]).toEqual([1, 2, 3]);

    await fs.writeTextFile("/tmp/a.txt", "节奏", { append: true });
    expect(lastCall().headers).toEqual({ path: "%2Ftmp%2Fa.txt", options: encodeURIComponent('{"append":true}') });
    expect(new TextDecoder().decode(shell.writtenFiles.get("/tmp/a.txt"))).toBe("节奏");

    shell.handlers.set("plugin:fs|open", () => 42);
    shell.handlers.set("plugin:fs|write", (_args, raw) => raw!.length);
    const file = await fs.open("/tmp/b.bin", { write: true });
    expect(await file.write(new Uint8Array([9, 9]).buffer)).toBe(2);
    expect(lastCall()).toEqual({ cmd: "plugin:fs|write", args: new Uint8Array([9, 9]), headers: { rid: "42" } });
  });
});

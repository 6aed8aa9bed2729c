// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../../rhythm/testing/render";
import type { Account } from "../../shell/auth";
import { FakeStorage } from "../../shell/testing/fakeStorage";
import { AccountManagement } from "./AccountManagement";
import { BrandingStudio, readPicture } from "./BrandingStudio";

let view: Rendered | undefined;
let storage: FakeStorage;
beforeEach(() => {
  storage = new FakeStorage();
  vi.stubGlobal("localStorage", storage);
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.unstubAllGlobals();
});

const button = (label: string) =>
  [...view!.container.querySelectorAll("button")].find((b) => b.textContent === label || b.getAttribute("aria-label") === label)!;
const status = () => view!.container.querySelector("[role=status]")?.textContent ?? "";

const picture = (bytes: number, type = "image/png") => new File([new Uint8Array(bytes)], "logo.png", { type });

describe("branding studio", () => {
  it("a picture above 600,000 bytes is refused; 600,000 bytes are read as an image data URL", async () => {
    expect(await readPicture(picture(600_001))).toEqual({ ok: false, message: "图片太大，请换一张 600KB 以内的图片" });
    const read = await readPicture(picture(600_000));
    expect(read.ok && read.url.startsWith("data:image/png;base64,")).toBe(true);
  });

  it("a file that does not read as an image is not used", async () => {
    expect((await readPicture(picture(10, "text/html"))).ok).toBe(false);
  });

  it("saving says saved, or asks for a smaller logo when the store refuses; editing clears the message", () => {
    view = render(<BrandingStudio initial={{ name: "  星星体育 ", logo: "data:image/png;base64,AAAA" }} />);
    act(() => button("保存").click());
    expect(status()).toBe("已保存");
    expect(JSON.parse(storage.data.get("vx-rhythm-org-profile-v1")!)).toMatchObject({ name: "星星体育", color: "#13a3a8" });

    storage.quota = 20;
    act(() => button("#7a4dd8").click());
    expect(status()).toBe("");
    act(() => button("保存").click());
    expect(status()).toBe("保存失败，请换一张更小的 Logo");
    expect(JSON.parse(storage.data.get("vx-rhythm-org-profile-v1")!).color).toBe("#13a3a8");
  });

  it("a filled tile is removed by its own button", () => {
    view = render(<BrandingStudio initial={{ name: "", qr: "data:image/png;base64,AAAA" }} />);
    act(() => button("移除联系二维码").click());
    expect(view.container.querySelectorAll(".studio-tile-empty")).toHaveLength(2);
  });
});

describe("account management", () => {
  const acc = (id: string, role: Account["role"], phone?: string): Account => ({ id, name: id, role, phone, createdAt: "" });

  function rows() {
    return [...view!.container.querySelectorAll(".accounts-row")].map((row) => ({
      name: row.querySelector("strong")?.textContent,
      locked: (row.querySelector("select") as HTMLSelectElement).disabled,
      reset: [...row.querySelectorAll("button")].some((b) => b.textContent === "重设密码"),
    }));
  }

  it("roles are locked on the own row, on superadmin rows, and everywhere for staff beside a superadmin", () => {
    const me = acc("me", "staff", "13800000001");
    const list = [me, acc("boss", "superadmin", "13800000002"), acc("kid", "student", "13800000003"), acc("nophone", "student")];
    view = render(<AccountManagement accounts={list} currentAccount={me} onAccountsChanged={() => {}} />);
    expect(rows()).toEqual([
      { name: "me", locked: true, reset: true },
      { name: "boss", locked: true, reset: false },
      { name: "kid", locked: true, reset: true },
      { name: "nophone", locked: true, reset: false },
    ]);
    view.unmount();
    view = render(<AccountManagement accounts={list.filter((a) => a.role !== "superadmin")} currentAccount={me} onAccountsChanged={() => {}} />);
    expect(rows().map((r) => r.locked)).toEqual([true, false, false]);
  });

  it("a role change reloads the list and says saved; a refusal shows its message", async () => {
    const me = acc("me", "staff", "13800000001");
    const kid = acc("kid", "student", "13800000003");
    const changed = vi.fn();
    const ops = {
      listAccounts: vi.fn(async () => [me, { ...kid, role: "staff" as const }]),
      setAccountRole: vi.fn(async () => []),
      resetAccountPassword: vi.fn(async () => Promise.reject(new Error("密码至少需要 8 位"))),
    };
    view = render(<AccountManagement accounts={[me, kid]} currentAccount={me} onAccountsChanged={changed} ops={ops} />);
    const select = view.container.querySelectorAll("select")[1] as HTMLSelectElement;
    await act(async () => {
      select.value = "staff";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(ops.setAccountRole).toHaveBeenCalledWith("kid", "staff");
    expect(changed).toHaveBeenCalledWith([me, { ...kid, role: "staff" }]);
    expect(status()).toBe("已保存。");

    act(() => view!.container.querySelectorAll<HTMLButtonElement>(".accounts-row")[1]!.querySelector("button")!.click());
    const form = view.container.querySelector<HTMLFormElement>(".accounts-reset")!;
    const [first, second] = [...form.querySelectorAll<HTMLInputElement>("input")];
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const enter = (a: string, b: string) =>
      act(() => {
        setter.call(first, a);
        first!.dispatchEvent(new Event("input", { bubbles: true }));
        setter.call(second, b);
        second!.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const formError = () => form.querySelector("[role=alert]")?.textContent ?? "";
    // the page checks the entries itself (no browser bubbles) and says what is wrong in the form
    expect(form.noValidate).toBe(true);
    for (const [a, b, shown] of [
      ["", "", "密码至少需要 8 位"],
      ["abcdefgh", "abc", "密码至少需要 8 位"],
      ["abcdefgh", "abcdefgX", "两次输入的密码不一致。"],
    ] as const) {
      enter(a, b);
      expect(formError()).toBe("");
      await act(async () => form.requestSubmit());
      expect(formError()).toBe(shown);
    }
    expect(ops.resetAccountPassword).not.toHaveBeenCalled();
    enter("abcdefgh", "abcdefgh");
    await act(async () => form.requestSubmit());
    expect(ops.resetAccountPassword).toHaveBeenCalledWith("kid", "abcdefgh");
    expect(status()).toBe("密码至少需要 8 位");
    // an engine's own text never reaches the screen
    ops.resetAccountPassword.mockImplementation(async () => Promise.reject(new Error("The operation failed for an operation-specific reason")));
    await act(async () => form.requestSubmit());
    expect(status()).toBe("保存失败，请重试。");
  });
});

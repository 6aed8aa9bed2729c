// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../../rhythm/testing/render";
import type { Account } from "../../shell/auth";
import { AgreementGate } from "./AgreementGate";
import { phoneInput, SignInScreen } from "./SignInScreen";

let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

const button = (label: string) =>
  [...view!.container.querySelectorAll("button")].find((b) => b.textContent === label || b.getAttribute("aria-label") === label)!;

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("agreement gate", () => {
  it("starting without the tick only marks the consent line; with it the acceptance goes through", () => {
    const accept = vi.fn();
    view = render(<AgreementGate onAccept={accept} />);
    act(() => button("同意并开始").click());
    expect(accept).not.toHaveBeenCalled();
    expect(view.container.querySelector(".gate-consent-warn")).not.toBeNull();
    act(() => (view!.container.querySelector("input[type=checkbox]") as HTMLInputElement).click());
    act(() => button("同意并开始").click());
    expect(accept).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["《用户协议》", "用户协议"],
    ["《隐私政策》", "隐私政策"],
  ])("%s opens its document, closed by Escape, by the close button or by a click outside", (link, title) => {
    view = render(<AgreementGate onAccept={() => {}} />);
    const dialog = () => view!.container.querySelector("[role=dialog]");
    act(() => button(link).click());
    expect(dialog()?.querySelector("h2")?.textContent).toBe(title);
    expect(dialog()?.querySelector("img")?.getAttribute("alt")).toBe("客服微信二维码");
    expect(dialog()?.textContent).toContain("微信扫码添加客服");
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(dialog()).toBeNull();
    act(() => button(link).click());
    act(() => button("关闭").click());
    expect(dialog()).toBeNull();
    act(() => button(link).click());
    act(() => (view!.container.querySelector(".gate-mask") as HTMLElement).click());
    expect(dialog()).toBeNull();
  });
});

describe("sign-in screen", () => {
  it.each([
    ["138-0013 8000", "13800138000"],
    ["+86 13800138000", "86138001380"],
    ["1380013800099", "13800138000"],
    ["abc", ""],
  ])("the phone field turns %j into %j", (typed, kept) => {
    expect(phoneInput(typed)).toBe(kept);
  });

  it("registration checks the repeated password, shows the store's message, and reads busy meanwhile", async () => {
    const account = { id: "a", name: "王老师", role: "staff" } as Account;
    let finish: (value: Account) => void = () => {};
    const auth = {
      registerAccount: vi.fn(() => new Promise<Account>((resolve) => (finish = resolve))),
      signIn: vi.fn(() => Promise.reject(new Error("手机号或密码错误"))),
    };
    const signedIn = vi.fn();
    view = render(<SignInScreen onSignedIn={signedIn} auth={auth} />);
    const inputs = () => [...view!.container.querySelectorAll("input")] as HTMLInputElement[];

    type(inputs()[0]!, "13800138000");
    type(inputs()[1]!, "wrongpass");
    await act(async () => button("进入Tempodeck").click());
    expect(view.container.querySelector("[role=alert]")?.textContent).toBe("手机号或密码错误");

    act(() => button("注册").click());
    expect(view.container.querySelector("[role=alert]")).toBeNull();
    const [name, phone, password, confirm] = inputs();
    type(name!, "王老师");
    expect(phone!.value).toBe("13800138000");
    type(password!, "secret123");
    type(confirm!, "secret124");
    await act(async () => button("注册并登录").click());
    expect(view.container.querySelector("[role=alert]")?.textContent).toBe("两次输入的密码不一致");
    expect(auth.registerAccount).not.toHaveBeenCalled();

    type(confirm!, "secret123");
    await act(async () => button("注册并登录").click());
    expect(auth.registerAccount).toHaveBeenCalledWith("王老师", "13800138000", "secret123");
    expect(button("正在处理…")).toBeDefined();
    await act(async () => finish(account));
    expect(signedIn).toHaveBeenCalledWith(account);
  });

  it.each<[string, string, string, unknown, string]>([
    ["an empty phone", "", "password1", null, "请输入正确的 11 位手机号"],
    ["an empty password", "13800138000", "", null, "手机号或密码错误"],
    ["a failure without a message", "13800138000", "password1", new Error(""), "操作失败，请重试"],
    [
      "an engine's own error",
      "13800138000",
      "password1",
      // (a web view's DOMException is an Error)
      Object.assign(new Error("The operation failed for an operation-specific reason"), { name: "OperationError" }),
      "操作失败，请重试",
    ],
  ])("signing in with %s shows only its own texts", async (_, phone, password, failure, shown) => {
    const auth = { registerAccount: vi.fn(), signIn: vi.fn(() => Promise.reject(failure)) };
    view = render(<SignInScreen onSignedIn={() => {}} auth={auth} />);
    const [phoneField, passwordField] = [...view.container.querySelectorAll("input")] as HTMLInputElement[];
    type(phoneField!, phone);
    type(passwordField!, password);
    await act(async () => button("进入Tempodeck").click());
    expect(view.container.querySelector("[role=alert]")?.textContent).toBe(shown);
    expect(auth.signIn).toHaveBeenCalledTimes(failure === null ? 0 : 1);
  });
});

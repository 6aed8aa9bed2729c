import { pbkdf2Sync } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  AUTH_CACHE_KEY,
  AUTH_FILE,
  AUTH_TEXTS,
  getCurrentAccount,
  listAccounts,
  maskPhone,
  registerAccount,
  resetAccountPassword,
  roleLabel,
  setAccountRole,
  signIn,
  signOut,
  type Account,
} from "./auth";
import { constantTimeEqual, hashPassword, PBKDF2_ITERATIONS } from "./password";
import { STORAGE_ISSUE_EVENT, type StorageIssue } from "./platform";
import { FakeShell, installFakeShell, removeFakeShell } from "./testing/fakeShell";
import { FakeStorage, installFakeStorage } from "./testing/fakeStorage";

let shell: FakeShell;
let storage: FakeStorage;
let issues: string[];

function collectIssues(): void {
  issues = [];
  window.addEventListener(STORAGE_ISSUE_EVENT, (e) => issues.push((e as CustomEvent<StorageIssue>).detail.message));
}

beforeEach(() => {
  storage = installFakeStorage();
  shell = installFakeShell(new FakeShell());
  collectIssues();
});

afterEach(() => removeFakeShell());

const stored = () => shell.fileValue(AUTH_FILE, "auth") as { accounts: Account[]; currentAccountId?: string };

describe("password hashing", () => {
  it("matches PBKDF2-HMAC-SHA-256 over the salt text's own bytes", async () => {
    const salt = "00112233445566778899aabbccddeeff";
    const expected = pbkdf2Sync("密码 pass", salt, PBKDF2_ITERATIONS, 32, "sha256").toString("hex");
    expect(PBKDF2_ITERATIONS).toBe(310_000);
    expect(await hashPassword("密码 pass", salt)).toBe(expected);
  });

  it.each([
    ["abc", "abc", true],
    ["abc", "abd", false],
    ["abc", "abcd", false],
    ["", "", true],
  ])("constant-time compare %s vs %s", (a, b, equal) => {
    expect(constantTimeEqual(a, b)).toBe(equal);
  });
});

describe("registration and sign-in", () => {
  it("makes the first account staff, later ones students, and signs each in", async () => {
    const first = await registerAccount("  王老师 ", "13800138000", "password1");
    expect(first).toMatchObject({ name: "王老师", phone: "13800138000", role: "staff" });
    expect(first.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(first.passwordHash).toMatch(/^[0-9a-f]{64}$/);
    expect(first.passwordHash).toBe(await hashPassword("password1", first.salt!));
    const second = await registerAccount("小明", "13900139000", "password2");
    expect(second.role).toBe("student");
    expect(stored().currentAccountId).toBe(second.id);
    expect(JSON.parse(storage.getItem(AUTH_CACHE_KEY)!)).toEqual(stored());
    expect(Object.keys(stored().accounts[0]!)).toEqual(["id", "phone", "name", "role", "passwordHash", "salt", "createdAt"]);
  });

  it("normalises the phone and refuses the same number in another spelling", async () => {
    const account = await registerAccount("甲", "+86 138-0013  8000", "password1");
    expect(account.phone).toBe("13800138000");
    await expect(registerAccount("乙", "0086 13800138000", "password2")).rejects.toThrow(AUTH_TEXTS.phoneTaken);
  });

  it.each([
    ["   ", "13800138000", "password1", AUTH_TEXTS.nameRequired],
    ["\u0000\u001b\n", "13800138000", "password1", AUTH_TEXTS.nameRequired],
    ["名".repeat(21), "13800138000", "password1", AUTH_TEXTS.nameTooLong],
    ["甲", "1380013800", "password1", AUTH_TEXTS.phoneInvalid],
    ["甲", "23800138000", "password1", AUTH_TEXTS.phoneInvalid],
    ["甲", "138001380001", "password1", AUTH_TEXTS.phoneInvalid],
    ["甲", "13800138000", "1234567", AUTH_TEXTS.passwordTooShort],
    // the checks run in order: the name is checked before the phone
    ["", "bad", "short", AUTH_TEXTS.nameRequired],
  ])("refuses name %j phone %j password %j", async (name, phone, password, text) => {
    await expect(registerAccount(name, phone, password)).rejects.toThrow(text);
    expect(shell.files.has(AUTH_FILE)).toBe(false);
  });

  it("signs in with the right password, refuses unknown phones and wrong passwords alike", async () => {
    const account = await registerAccount("甲", "13800138000", "password1");
    await signOut();
    expect(await getCurrentAccount()).toBeNull();
    await expect(signIn("13900139000", "password1")).rejects.toThrow(AUTH_TEXTS.wrongCredentials);
    await expect(signIn("13800138000", "password2")).rejects.toThrow(AUTH_TEXTS.wrongCredentials);
    // sign-in does not check the length: a short password is simply wrong
    await expect(signIn("13800138000", "short")).rejects.toThrow(AUTH_TEXTS.wrongCredentials);
    expect((await signIn("+86 138 0013 8000", "password1")).id).toBe(account.id);
    expect((await getCurrentAccount())?.id).toBe(account.id);
    expect(stored().currentAccountId).toBe(account.id);
  });

  it("refuses an empty password as a wrong one, without the key import that a web view refuses for it", async () => {
    await registerAccount("甲", "13800138000", "password1");
    const importKey = crypto.subtle.importKey.bind(crypto.subtle);
    // WebKit's key import fails on an empty key with an error text of its own
    const spy = vi.spyOn(crypto.subtle, "importKey").mockImplementation(((...args: Parameters<typeof importKey>) =>
      (args[1] as Uint8Array).byteLength === 0
        ? Promise.reject(new DOMException("The operation failed for an operation-specific reason", "OperationError"))
        : importKey(...args)) as typeof crypto.subtle.importKey);
    try {
      await expect(signIn("13800138000", "")).rejects.toThrow(AUTH_TEXTS.wrongCredentials);
      await expect(signIn("13900139000", "")).rejects.toThrow(AUTH_TEXTS.wrongCredentials);
    } finally {
      spy.mockRestore();
    }
  });

  it("sign-out removes the signed-in account from the state", async () => {
    await registerAccount("甲", "13800138000", "password1");
    await signOut();
    expect(stored()).not.toHaveProperty("currentAccountId");
    expect(await listAccounts()).toHaveLength(1);
  });
});

describe("roles and password resets", () => {
  async function seed(accounts: Partial<Account>[], currentIndex: number): Promise<Account[]> {
    const full = accounts.map((a, i) => ({
      id: `acc-${i}`,
      name: `n${i}`,
      role: "student",
      createdAt: "2024-01-01T00:00:00.000Z",
      passwordHash: "0".repeat(64),
      salt: "0".repeat(32),
      ...a,
    })) as Account[];
    shell.seedFile(AUTH_FILE, "auth", { accounts: full, currentAccountId: full[currentIndex]?.id });
    return full;
  }

  it.each([
    ["a student", [{ role: "student" }, { role: "staff" }], 0, "acc-1", "student", AUTH_TEXTS.roleNeedsStaff],
    ["staff while a superadmin exists", [{ role: "staff" }, { role: "superadmin" }, { role: "student" }], 0, "acc-2", "staff", AUTH_TEXTS.roleNeedsSuperadmin],
    ["superadmin granted", [{ role: "staff" }, { role: "student" }], 0, "acc-1", "superadmin", AUTH_TEXTS.roleNotGrantable],
    ["an unknown id", [{ role: "staff" }], 0, "nobody", "staff", AUTH_TEXTS.accountNotFound],
    ["a superadmin lowered", [{ role: "superadmin" }, { role: "superadmin" }], 0, "acc-1", "staff", AUTH_TEXTS.superadminNotLowered],
    ["the only staff made a student", [{ role: "staff" }, { role: "student" }], 0, "acc-0", "student", AUTH_TEXTS.lastStaff],
  ] as const)("refuses a role change by %s", async (_case, accounts, current, target, role, text) => {
    await seed(accounts as unknown as Partial<Account>[], current);
    const before = JSON.stringify(stored());
    await expect(setAccountRole(target, role)).rejects.toThrow(text);
    expect(JSON.stringify(stored())).toBe(before);
  });

  it("lets one of two staff accounts become a student and returns the accounts", async () => {
    await seed([{ role: "staff" }, { role: "staff" }, { role: "student" }], 0);
    const accounts = await setAccountRole("acc-1", "student");
    expect(accounts.map((a) => a.role)).toEqual(["staff", "student", "student"]);
    expect(stored().accounts[1]!.role).toBe("student");
    expect((await setAccountRole("acc-2", "staff"))[2]!.role).toBe("staff");
  });

  it.each([
    ["a short password", [{ role: "staff", phone: "13800138000" }], 0, "acc-0", "1234567", AUTH_TEXTS.passwordTooShort],
    ["an unknown id", [{ role: "staff" }], 0, "nobody", "password1", AUTH_TEXTS.accountNotFound],
    ["a student", [{ role: "student" }, { role: "student", phone: "13800138000" }], 0, "acc-1", "password1", AUTH_TEXTS.resetNeedsStaff],
    ["another superadmin", [{ role: "staff" }, { role: "superadmin", phone: "13800138000" }], 0, "acc-1", "password1", AUTH_TEXTS.superadminNotReset],
    ["an account without phone", [{ role: "staff" }, { role: "student" }], 0, "acc-1", "password1", AUTH_TEXTS.noSelfSignIn],
  ] as const)("refuses a password reset of %s", async (_case, accounts, current, target, password, text) => {
    await seed(accounts as unknown as Partial<Account>[], current);
    await expect(resetAccountPassword(target, password)).rejects.toThrow(text);
  });

  it("resets a trainee's password so that the new one signs in", async () => {
    await seed([{ role: "superadmin", phone: "13700137000" }, { role: "student", phone: "13800138000" }], 0);
    const accounts = await resetAccountPassword("acc-1", "newpassword");
    expect(accounts[1]!.salt).not.toBe("0".repeat(32));
    // a superadmin may reset its own password
    await resetAccountPassword("acc-0", "ownpassword");
    expect((await signIn("13800138000", "newpassword")).id).toBe("acc-1");
  });
});

describe("loading and saving", () => {
  it("fills missing names and roles of stored accounts", async () => {
    shell.seedFile(AUTH_FILE, "auth", {
      accounts: [
        { id: "a", phone: "13800138000", createdAt: "x" },
        { id: "b", phone: "13912345678", createdAt: "x" },
        { id: "c", createdAt: "x" },
      ],
    });
    const accounts = await listAccounts();
    expect(accounts.map((a) => [a.name, a.role])).toEqual([
      ["工作人员", "staff"],
      ["学员 5678", "student"],
      ["学员 3", "student"],
    ]);
  });

  it("uses the recovery cache when the file has no accounts key", async () => {
    storage.setItem(AUTH_CACHE_KEY, JSON.stringify({ accounts: [{ id: "c1", name: "缓存", role: "staff", createdAt: "x" }] }));
    expect((await listAccounts()).map((a) => a.id)).toEqual(["c1"]);
    expect(issues).toEqual([]);
  });

  it("reports an unreadable recovery cache and goes on without it", async () => {
    storage.setItem(AUTH_CACHE_KEY, "{broken");
    expect(await listAccounts()).toEqual([]);
    expect(issues).toEqual([AUTH_TEXTS.cacheUnreadable]);
  });

  it("shows the cache when the file cannot be read and never writes over that file", async () => {
    storage.setItem(AUTH_CACHE_KEY, JSON.stringify({ accounts: [{ id: "old", name: "旧", role: "staff", createdAt: "x" }] }));
    shell.seedFile(AUTH_FILE, "auth", { accounts: [{ id: "file", name: "文件", role: "staff", createdAt: "x" }] });
    shell.unreadableFiles.add(AUTH_FILE);
    expect((await listAccounts()).map((a) => a.id)).toEqual(["old"]);
    expect(issues).toEqual([AUTH_TEXTS.fileUnreadable]);

    await expect(registerAccount("新", "13800138000", "password1")).rejects.toThrow(AUTH_TEXTS.saveFailed);
    expect(issues).toContain(AUTH_TEXTS.fileSaveFailed);
    expect(shell.callsOf("plugin:store|commit")).toEqual([]);
    expect((stored().accounts as Account[]).map((a) => a.id)).toEqual(["file"]);

    // once the file reads again, it is the authority and saves go through
    shell.unreadableFiles.delete(AUTH_FILE);
    expect((await listAccounts()).map((a) => a.id)).toEqual(["file"]);
    await registerAccount("新", "13800138000", "password1");
    expect(stored().accounts.map((a) => a.name)).toEqual(["文件", "新"]);
  });

  it("treats a damaged accounts value in the file as unreadable", async () => {
    shell.seedFile(AUTH_FILE, "auth", { accounts: "not a list" });
    expect(await listAccounts()).toEqual([]);
    expect(issues).toEqual([AUTH_TEXTS.fileUnreadable]);
    await expect(registerAccount("新", "13800138000", "password1")).rejects.toThrow(AUTH_TEXTS.saveFailed);
    expect(stored()).toEqual({ accounts: "not a list" });
  });

  it("fails a change whose file save fails but keeps it in the cache", async () => {
    shell.fail("plugin:store|commit", "disk full");
    await expect(registerAccount("甲", "13800138000", "password1")).rejects.toThrow(AUTH_TEXTS.saveFailed);
    expect(issues).toEqual([AUTH_TEXTS.fileSaveFailed]);
    expect(JSON.parse(storage.getItem(AUTH_CACHE_KEY)!).accounts).toHaveLength(1);
  });

  it("goes on when only the cache write fails", async () => {
    storage.failAllWrites = true;
    await registerAccount("甲", "13800138000", "password1");
    expect(issues).toEqual([AUTH_TEXTS.cacheWriteFailed]);
    expect(stored().accounts).toHaveLength(1);
  });

  it("runs on local storage alone outside the shell", async () => {
    removeFakeShell();
    storage = installFakeStorage();
    const account = await registerAccount("甲", "13800138000", "password1");
    expect(JSON.parse(storage.getItem(AUTH_CACHE_KEY)!).currentAccountId).toBe(account.id);
    expect((await getCurrentAccount())?.id).toBe(account.id);
    expect(shell.calls).toEqual([]);
  });
});

describe("display helpers", () => {
  it.each([
    ["13800138000", "138 **** 8000"],
    ["", "未填手机号"],
    [undefined, "未填手机号"],
  ])("masks %j as %j", (phone, shown) => {
    expect(maskPhone(phone)).toBe(shown);
  });

  it.each([
    ["superadmin", "超级管理员"],
    ["staff", "管理员"],
    ["student", "学员"],
    ["other", "学员"],
  ])("labels role %s as %s", (role, label) => {
    expect(roleLabel(role)).toBe(label);
  });
});

// Local accounts: staff who run the device and trainees who may sign in
// themselves. The store file is the authority; local storage keeps a recovery copy.
import { constantTimeEqual, hashPassword, makeSalt } from "./password";
import { readStorage, writeStorage } from "./pageStorage";
import { isInsideShell, reportStorageIssue, TaskQueue } from "./platform";
import { isPlainObject, parseJson } from "./plainData";
import { cleanName, nameTooLong, NAME_TEXTS } from "./names";
import { openStoreFile } from "./storeFiles";

export const AUTH_FILE = "lumora-auth.json";
export const AUTH_KEY = "auth";
export const AUTH_CACHE_KEY = "lumora-auth-v1";

export const AUTH_TEXTS = {
  cacheUnreadable: "账号恢复缓存无法读取，请重新登录并检查本机存储空间。",
  fileUnreadable: "账号数据文件读取失败，当前使用浏览器恢复缓存。",
  cacheWriteFailed: "账号恢复缓存写入失败，请检查本机存储空间。",
  fileSaveFailed: "账号数据文件保存失败，当前修改只保留在浏览器恢复缓存中。",
  saveFailed: "账号保存失败，请检查本机存储空间后重试",
  nameRequired: "请输入姓名或昵称",
  nameTooLong: NAME_TEXTS.tooLong,
  phoneInvalid: "请输入正确的 11 位手机号",
  passwordTooShort: "密码至少需要 8 位",
  phoneTaken: "该手机号已经注册",
  wrongCredentials: "手机号或密码错误",
  roleNeedsStaff: "只有管理员可以调整账号权限",
  roleNeedsSuperadmin: "只有超级管理员可以调整账号权限",
  roleNotGrantable: "超级管理员身份不能通过角色设置授予",
  accountNotFound: "没有找到该账号",
  superadminNotLowered: "不能降低超级管理员权限",
  lastStaff: "当前设备至少需要保留一个工作人员账号",
  resetNeedsStaff: "只有管理员可以重设密码",
  superadminNotReset: "不能重设超级管理员的密码",
  noSelfSignIn: "该会员尚未设置自主登录",
  firstAccountName: "工作人员",
  studentNamePrefix: "学员 ",
  roleSuperadmin: "超级管理员",
  roleStaff: "管理员",
  roleStudent: "学员",
  noPhone: "未填手机号",
} as const;

/** The texts account operations fail with; an operation never fails with another text of its own. */
const FAILURE_TEXTS: ReadonlySet<string> = new Set([
  AUTH_TEXTS.saveFailed,
  AUTH_TEXTS.nameRequired,
  AUTH_TEXTS.nameTooLong,
  AUTH_TEXTS.phoneInvalid,
  AUTH_TEXTS.passwordTooShort,
  AUTH_TEXTS.phoneTaken,
  AUTH_TEXTS.wrongCredentials,
  AUTH_TEXTS.roleNeedsStaff,
  AUTH_TEXTS.roleNeedsSuperadmin,
  AUTH_TEXTS.roleNotGrantable,
  AUTH_TEXTS.accountNotFound,
  AUTH_TEXTS.superadminNotLowered,
  AUTH_TEXTS.lastStaff,
  AUTH_TEXTS.resetNeedsStaff,
  AUTH_TEXTS.superadminNotReset,
  AUTH_TEXTS.noSelfSignIn,
]);

/**
 * The message of a failed account operation that a screen may show: one of the operations' own
 * texts, or null for anything else (a browser engine's error text is not for the user).
 */
export function accountFailureText(failure: unknown): string | null {
  const message = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  return FAILURE_TEXTS.has(message) ? message : null;
}

export type Role = "staff" | "student" | "superadmin";

export interface Account {
  id: string;
  phone?: string;
  name: string;
  role: Role;
  passwordHash?: string;
  salt?: string;
  createdAt: string;
}

export interface AuthState {
  accounts: Account[];
  currentAccountId?: string;
}

const MIN_PASSWORD_LENGTH = 8;
// Any fixed 32-digit salt: an unknown phone costs one hash like a wrong password.
const DUMMY_SALT = "5f3c9a0e7d21b84c6a0f19e2d3b7c845";
const DUMMY_HASH = "0".repeat(64);

// Set while the store file exists but cannot be read: nothing may be written over it.
let fileUnreadable = false;
// Account operations load, change and save the whole state; one at a time.
const queue = new TaskQueue();

export function isStaff(account: Pick<Account, "role"> | null | undefined): boolean {
  return account?.role === "staff" || account?.role === "superadmin";
}

export function roleLabel(role: string | undefined): string {
  if (role === "superadmin") return AUTH_TEXTS.roleSuperadmin;
  if (role === "staff") return AUTH_TEXTS.roleStaff;
  return AUTH_TEXTS.roleStudent;
}

export function maskPhone(phone: string | null | undefined): string {
  if (!phone) return AUTH_TEXTS.noPhone;
  return `${phone.slice(0, 3)} **** ${phone.slice(-4)}`;
}

/** Drops blanks and hyphens and one leading +86 or 0086. */
export function normalizePhone(phone: string): string {
  const compact = String(phone ?? "").replace(/[\s-]+/g, "");
  if (compact.startsWith("+86")) return compact.slice(3);
  if (compact.startsWith("0086")) return compact.slice(4);
  return compact;
}

export function isValidPhone(phone: string): boolean {
  return /^1\d{10}$/.test(phone);
}

// A stored state this page can use: an object whose `accounts`, when present, is a list.
function isAuthShape(value: unknown): value is Partial<AuthState> {
  return isPlainObject(value) && (value.accounts === undefined || Array.isArray(value.accounts));
}

function normalizeState(state: Partial<AuthState>): AuthState {
  const accounts = (Array.isArray(state.accounts) ? state.accounts : []).filter(isPlainObject).map((raw, index) => {
    const account = { ...raw } as Record<string, unknown>;
    if (typeof account.name !== "string") {
      const phone = typeof account.phone === "string" && account.phone ? account.phone : undefined;
      account.name =
        index === 0 ? AUTH_TEXTS.firstAccountName : `${AUTH_TEXTS.studentNamePrefix}${phone ? phone.slice(-4) : index + 1}`;
    }
    if (typeof account.role !== "string") account.role = index === 0 ? "staff" : "student";
    return account as unknown as Account;
  });
  const result: AuthState = { accounts };
  if (typeof state.currentAccountId === "string") result.currentAccountId = state.currentAccountId;
  return result;
}

function readCache(): Partial<AuthState> {
  const read = readStorage(AUTH_CACHE_KEY);
  if (read.ok && read.value === null) return { accounts: [] };
  const parsed = read.ok ? parseJson(read.value) : undefined;
  if (isAuthShape(parsed)) return parsed;
  reportStorageIssue(AUTH_TEXTS.cacheUnreadable);
  return { accounts: [] };
}

async function loadState(): Promise<AuthState> {
  const cache = readCache();
  if (!isInsideShell()) return normalizeState(cache);
  try {
    const store = await openStoreFile(AUTH_FILE);
    const stored = await store.get<unknown>(AUTH_KEY);
    if (stored !== undefined && stored !== null && !isAuthShape(stored)) throw new Error("damaged account state");
    fileUnreadable = false;
    return normalizeState(stored === undefined || stored === null ? cache : stored);
  } catch {
    fileUnreadable = true;
    reportStorageIssue(AUTH_TEXTS.fileUnreadable);
    return normalizeState(cache);
  }
}

async function saveState(state: AuthState): Promise<void> {
  if (!writeStorage(AUTH_CACHE_KEY, JSON.stringify(state))) reportStorageIssue(AUTH_TEXTS.cacheWriteFailed);
  if (!isInsideShell()) return;
  try {
    // A file that could not be read in this load is never replaced by the fallback copy.
    if (fileUnreadable) throw new Error("account file unreadable");
    const store = await openStoreFile(AUTH_FILE);
    await store.commit({ set: { [AUTH_KEY]: state } });
  } catch {
    reportStorageIssue(AUTH_TEXTS.fileSaveFailed);
    throw new Error(AUTH_TEXTS.saveFailed);
  }
}

function currentOf(state: AuthState): Account | undefined {
  return state.currentAccountId === undefined ? undefined : state.accounts.find((a) => a.id === state.currentAccountId);
}

export function registerAccount(name: string, phone: string, password: string): Promise<Account> {
  return queue.run(async () => {
    const trimmedName = cleanName(name);
    if (!trimmedName) throw new Error(AUTH_TEXTS.nameRequired);
    if (nameTooLong(trimmedName)) throw new Error(AUTH_TEXTS.nameTooLong);
    const normalized = normalizePhone(phone);
    if (!isValidPhone(normalized)) throw new Error(AUTH_TEXTS.phoneInvalid);
    if (String(password ?? "").length < MIN_PASSWORD_LENGTH) throw new Error(AUTH_TEXTS.passwordTooShort);
    const state = await loadState();
    if (state.accounts.some((a) => a.phone === normalized)) throw new Error(AUTH_TEXTS.phoneTaken);
    const salt = makeSalt();
    const account: Account = {
      id: crypto.randomUUID(),
      phone: normalized,
      name: trimmedName,
      role: state.accounts.length === 0 ? "staff" : "student",
      passwordHash: await hashPassword(password, salt),
      salt,
      createdAt: new Date().toISOString(),
    };
    await saveState({ accounts: [...state.accounts, account], currentAccountId: account.id });
    return account;
  });
}

export function signIn(phone: string, password: string): Promise<Account> {
  return queue.run(async () => {
    // no account has an empty password, and the browser's key import refuses an empty key
    if (String(password ?? "") === "") throw new Error(AUTH_TEXTS.wrongCredentials);
    const normalized = normalizePhone(phone);
    const state = await loadState();
    const account = state.accounts.find((a) => a.phone === normalized && a.passwordHash && a.salt);
    const hash = await hashPassword(String(password ?? ""), account?.salt ?? DUMMY_SALT);
    const matches = constantTimeEqual(hash, account?.passwordHash ?? DUMMY_HASH);
    if (!account || !matches) throw new Error(AUTH_TEXTS.wrongCredentials);
    await saveState({ ...state, currentAccountId: account.id });
    return account;
  });
}

export function signOut(): Promise<void> {
  return queue.run(async () => {
    const state = await loadState();
    await saveState({ accounts: state.accounts });
  });
}

export function getCurrentAccount(): Promise<Account | null> {
  return queue.run(async () => currentOf(await loadState()) ?? null);
}

export function listAccounts(): Promise<Account[]> {
  return queue.run(async () => (await loadState()).accounts);
}

export function setAccountRole(accountId: string, role: string): Promise<Account[]> {
  return queue.run(async () => {
    const state = await loadState();
    const current = currentOf(state);
    if (!isStaff(current)) throw new Error(AUTH_TEXTS.roleNeedsStaff);
    if (state.accounts.some((a) => a.role === "superadmin") && current?.role !== "superadmin") {
      throw new Error(AUTH_TEXTS.roleNeedsSuperadmin);
    }
    if (role !== "staff" && role !== "student") throw new Error(AUTH_TEXTS.roleNotGrantable);
    const newRole: Role = role;
    const target = state.accounts.find((a) => a.id === accountId);
    if (!target) throw new Error(AUTH_TEXTS.accountNotFound);
    if (target.role === "superadmin") throw new Error(AUTH_TEXTS.superadminNotLowered);
    if (target.role === "staff" && role === "student" && state.accounts.filter(isStaff).length <= 1) {
      throw new Error(AUTH_TEXTS.lastStaff);
    }
    const accounts = state.accounts.map((a) => (a.id === accountId ? { ...a, role: newRole } : a));
    await saveState({ ...state, accounts });
    return accounts;
  });
}

export function resetAccountPassword(accountId: string, newPassword: string): Promise<Account[]> {
  return queue.run(async () => {
    if (String(newPassword ?? "").length < MIN_PASSWORD_LENGTH) throw new Error(AUTH_TEXTS.passwordTooShort);
    const state = await loadState();
    const target = state.accounts.find((a) => a.id === accountId);
    if (!target) throw new Error(AUTH_TEXTS.accountNotFound);
    const current = currentOf(state);
    if (!isStaff(current)) throw new Error(AUTH_TEXTS.resetNeedsStaff);
    if (target.role === "superadmin" && target.id !== current?.id) throw new Error(AUTH_TEXTS.superadminNotReset);
    if (!target.phone) throw new Error(AUTH_TEXTS.noSelfSignIn);
    const salt = makeSalt();
    const passwordHash = await hashPassword(newPassword, salt);
    const accounts = state.accounts.map((a) => (a.id === accountId ? { ...a, passwordHash, salt } : a));
    await saveState({ ...state, accounts });
    return accounts;
  });
}

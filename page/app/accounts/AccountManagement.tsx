// Account management for staff: roles and password resets of every local account.
import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import {
  AUTH_TEXTS,
  accountFailureText,
  listAccounts,
  maskPhone,
  resetAccountPassword,
  roleLabel,
  setAccountRole,
  type Account,
} from "../../shell/auth";
import { ACCOUNTS_TEXTS as T } from "./texts";
import { shortName } from "../../shell/names";

export interface AccountOps {
  listAccounts: () => Promise<Account[]>;
  setAccountRole: (id: string, role: string) => Promise<Account[]>;
  resetAccountPassword: (id: string, password: string) => Promise<Account[]>;
}

export interface AccountManagementProps {
  accounts: readonly Account[];
  currentAccount: Account;
  /** Tells the application root that the account list changed. */
  onAccountsChanged: (accounts: Account[]) => void;
  ops?: AccountOps;
}

const MIN_PASSWORD = 8;

export function AccountManagement({
  accounts,
  currentAccount,
  onAccountsChanged,
  ops = { listAccounts, setAccountRole, resetAccountPassword },
}: AccountManagementProps) {
  const [status, setStatus] = useState("");
  const [saving, setSaving] = useState(false);
  const [resetting, setResetting] = useState<string | null>(null);
  const someSuperadmin = accounts.some((a) => a.role === "superadmin");
  const meSuper = currentAccount.role === "superadmin";

  const change = async (work: () => Promise<unknown>): Promise<boolean> => {
    setSaving(true);
    try {
      await work();
      const list = await ops.listAccounts();
      onAccountsChanged(list);
      setStatus(T.changeSaved);
      return true;
    } catch (error) {
      setStatus(accountFailureText(error) ?? T.changeFailed);
      return false;
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="accounts" aria-labelledby="accounts-heading">
      <h2 id="accounts-heading">{T.accountsHeading}</h2>
      {status && (
        <p className="accounts-status" role="status">
          {status}
        </p>
      )}
      <ul className="accounts-list">
        {accounts.map((account) => {
          const own = account.id === currentAccount.id;
          const superRow = account.role === "superadmin";
          const roleLocked = saving || own || superRow || (someSuperadmin && !meSuper);
          const canReset = !!account.phone && (!superRow || own);
          return (
            <li key={account.id} className="accounts-row">
              <div className="accounts-who">
                <strong>{shortName(account.name)}</strong>
                <small>
                  {maskPhone(account.phone)}
                  {T.separator}
                  {roleLabel(account.role)}
                </small>
              </div>
              <label className="accounts-role">
                <span>{T.roleSelector}</span>
                <select
                  value={account.role}
                  disabled={roleLocked}
                  onChange={(e) => void change(() => ops.setAccountRole(account.id, e.target.value))}
                >
                  {superRow && <option value="superadmin">{T.roleSuperadmin}</option>}
                  <option value="staff">{T.roleStaff}</option>
                  <option value="student">{T.roleStudent}</option>
                </select>
              </label>
              {canReset && resetting !== account.id && (
                <button type="button" className="accounts-button" onClick={() => setResetting(account.id)}>
                  {T.resetPassword}
                </button>
              )}
              {resetting === account.id && (
                <PasswordForm
                  busy={saving}
                  onCancel={() => setResetting(null)}
                  onSubmit={async (password) => {
                    if (await change(() => ops.resetAccountPassword(account.id, password))) setResetting(null);
                  }}
                />
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

interface PasswordFormProps {
  busy: boolean;
  onSubmit: (password: string) => void;
  onCancel: () => void;
}

/** The first rule the two entries break, as its text; null when they can be saved. */
function passwordEntriesError(first: string, second: string): string | null {
  if (first.length < MIN_PASSWORD || second.length < MIN_PASSWORD) return AUTH_TEXTS.passwordTooShort;
  if (first !== second) return T.passwordsDiffer;
  return null;
}

function PasswordForm({ busy, onSubmit, onCancel }: PasswordFormProps) {
  const [first, setFirst] = useState("");
  const [second, setSecond] = useState("");
  const [error, setError] = useState("");
  const form = useRef<HTMLFormElement>(null);
  // the form opens below its row: bring all of it into view and start in its first field
  useEffect(() => {
    form.current?.scrollIntoView?.({ block: "nearest" });
    form.current?.querySelector("input")?.focus({ preventScroll: true });
  }, []);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const broken = passwordEntriesError(first, second);
    setError(broken ?? "");
    if (broken === null) onSubmit(first);
  };
  const edit = (set: (value: string) => void) => (event: ChangeEvent<HTMLInputElement>) => {
    set(event.target.value);
    setError("");
  };
  return (
    <form className="accounts-reset" onSubmit={submit} noValidate ref={form}>
      <label>
        <span>{T.newPassword}</span>
        <input type="password" value={first} autoComplete="new-password" aria-invalid={error !== "" || undefined} onChange={edit(setFirst)} />
      </label>
      <label>
        <span>{T.repeatPassword}</span>
        <input type="password" value={second} autoComplete="new-password" aria-invalid={error !== "" || undefined} onChange={edit(setSecond)} />
      </label>
      <button type="submit" className="accounts-primary" disabled={busy}>
        {T.savePassword}
      </button>
      <button type="button" className="accounts-button" onClick={onCancel}>
        {T.cancel}
      </button>
      {error && (
        <p className="accounts-reset-error" role="alert">
          {error}
        </p>
      )}
    </form>
  );
}

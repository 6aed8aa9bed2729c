// Sign-in and registration of a local account.
import { useState, type FormEvent } from "react";
import { APP_ICON } from "../../art";
import { AUTH_TEXTS, accountFailureText, registerAccount, signIn, type Account } from "../../shell/auth";
import { GATE_TEXTS } from "./texts";
import "./gates.css";

export interface SignInScreenProps {
  onSignedIn: (account: Account) => void;
  /** Account operations; the real ones by default. */
  auth?: {
    registerAccount: (name: string, phone: string, password: string) => Promise<Account>;
    signIn: (phone: string, password: string) => Promise<Account>;
  };
}

const PHONE_LENGTH = 11;

/**
 * The phone field keeps digits only, at most eleven. The limit is applied to the digits
 * (not by the field's own length limit), so that a pasted "138-0013-8000" keeps them all.
 */
export const phoneInput = (value: string): string => value.replace(/\D+/g, "").slice(0, PHONE_LENGTH);

export function SignInScreen({ onSignedIn, auth = { registerAccount, signIn } }: SignInScreenProps) {
  const [mode, setMode] = useState<"signIn" | "register">("signIn");
  const [name, setName] = useState("");
  const [phone, setPhone] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const register = mode === "register";

  const switchMode = (next: "signIn" | "register") => {
    setMode(next);
    setError("");
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (register && password !== confirm) {
      setError(GATE_TEXTS.passwordsDiffer);
      return;
    }
    // empty fields are answered here, without a round through the account store
    if (!register && phone === "") {
      setError(AUTH_TEXTS.phoneInvalid);
      return;
    }
    if (!register && password === "") {
      setError(AUTH_TEXTS.wrongCredentials);
      return;
    }
    setBusy(true);
    setError("");
    try {
      const account = register ? await auth.registerAccount(name, phone, password) : await auth.signIn(phone, password);
      onSignedIn(account);
    } catch (failure) {
      setError(accountFailureText(failure) ?? GATE_TEXTS.failed);
      setBusy(false);
    }
  };

  return (
    <main className="gate">
      <form className="gate-card signin" onSubmit={submit} noValidate>
        <img className="gate-icon" src={APP_ICON} alt="" />
        <h1>{GATE_TEXTS.heading}</h1>
        <div className="signin-tabs" role="group">
          <button type="button" aria-pressed={!register} onClick={() => switchMode("signIn")}>
            {GATE_TEXTS.tabSignIn}
          </button>
          <button type="button" aria-pressed={register} onClick={() => switchMode("register")}>
            {GATE_TEXTS.tabRegister}
          </button>
        </div>
        {register && (
          <label className="signin-field">
            <span>{GATE_TEXTS.name}</span>
            <input value={name} autoComplete="name" onChange={(e) => setName(e.target.value)} />
          </label>
        )}
        <label className="signin-field">
          <span>{GATE_TEXTS.phone}</span>
          <input
            value={phone}
            inputMode="numeric"
            autoComplete="tel"
            placeholder={GATE_TEXTS.phonePlaceholder}
            onChange={(e) => setPhone(phoneInput(e.target.value))}
          />
        </label>
        <label className="signin-field">
          <span>{GATE_TEXTS.password}</span>
          <input
            type="password"
            value={password}
            autoComplete={register ? "new-password" : "current-password"}
            placeholder={GATE_TEXTS.passwordPlaceholder}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {register && (
          <label className="signin-field">
            <span>{GATE_TEXTS.confirm}</span>
            <input
              type="password"
              value={confirm}
              autoComplete="new-password"
              placeholder={GATE_TEXTS.confirmPlaceholder}
              onChange={(e) => setConfirm(e.target.value)}
            />
          </label>
        )}
        {error && (
          <p className="signin-error" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="gate-primary" disabled={busy}>
          {busy ? GATE_TEXTS.busy : register ? GATE_TEXTS.submitRegister : GATE_TEXTS.submitSignIn}
        </button>
      </form>
    </main>
  );
}

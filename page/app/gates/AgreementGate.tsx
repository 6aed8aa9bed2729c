// The first-run agreement: the user ticks that the two documents were read, then starts.
import { useEffect, useRef, useState } from "react";
import { APP_ICON, SERVICE_QR } from "../../art";
import { CONTACT_LINES, PRIVACY_POLICY, USER_AGREEMENT, type GateDocument } from "./documents";
import { GATE_TEXTS } from "./texts";
import "./gates.css";

export interface AgreementGateProps {
  onAccept: () => void;
}

export function AgreementGate({ onAccept }: AgreementGateProps) {
  const [ticked, setTicked] = useState(false);
  const [warn, setWarn] = useState(false);
  const [open, setOpen] = useState<GateDocument | null>(null);
  const start = () => {
    if (!ticked) {
      setWarn(true);
      return;
    }
    onAccept();
  };
  return (
    <main className="gate">
      <section className="gate-card" aria-labelledby="gate-welcome">
        <img className="gate-icon" src={APP_ICON} alt="" />
        <h1 id="gate-welcome">{GATE_TEXTS.welcome}</h1>
        <div className={warn && !ticked ? "gate-consent gate-consent-warn" : "gate-consent"}>
          <label>
            <input
              type="checkbox"
              checked={ticked}
              onChange={(event) => {
                setTicked(event.target.checked);
                setWarn(false);
              }}
            />
            <span>{GATE_TEXTS.readAndAgree}</span>
          </label>
          <button type="button" className="gate-link" onClick={() => setOpen(USER_AGREEMENT)}>
            {GATE_TEXTS.agreementLink}
          </button>
          <span>{GATE_TEXTS.and}</span>
          <button type="button" className="gate-link" onClick={() => setOpen(PRIVACY_POLICY)}>
            {GATE_TEXTS.privacyLink}
          </button>
        </div>
        <button type="button" className="gate-primary" onClick={start}>
          {GATE_TEXTS.agreeAndStart}
        </button>
      </section>
      {open && <DocumentDialog document={open} onClose={() => setOpen(null)} />}
    </main>
  );
}

function DocumentDialog({ document: doc, onClose }: { document: GateDocument; onClose: () => void }) {
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const opener = globalThis.document.activeElement as HTMLElement | null;
    closeRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      opener?.focus?.();
    };
  }, [onClose]);
  return (
    <div className="gate-mask" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div className="gate-document" role="dialog" aria-modal="true" aria-labelledby="gate-document-title">
        <header>
          <h2 id="gate-document-title">{doc.title}</h2>
          <button ref={closeRef} type="button" className="gate-close" aria-label={GATE_TEXTS.close} onClick={onClose}>
            {GATE_TEXTS.closeMark}
          </button>
        </header>
        <div className="gate-document-body">
          {doc.sections.map((section) => (
            <section key={section.heading}>
              <h3>{section.heading}</h3>
              {section.paragraphs.map((text) => (
                <p key={text}>{text}</p>
              ))}
            </section>
          ))}
        </div>
        <footer className="gate-contact">
          <img src={SERVICE_QR} alt={GATE_TEXTS.qrAlt} />
          <div>
            {CONTACT_LINES.map((line) => (
              <p key={line}>{line}</p>
            ))}
          </div>
        </footer>
      </div>
    </div>
  );
}

// The organisation branding studio: name, logo, contact code, brand colour and a
// preview of where they appear.
import { useRef, useState } from "react";
import { isImageDataUrl, saveOrgProfile, type OrgProfile } from "../../shell/orgProfile";
import { ACCOUNTS_TEXTS as T, BRAND_COLORS, MAX_PICTURE_BYTES, PICTURE_TYPES } from "./texts";

export interface BrandingStudioProps {
  initial: OrgProfile;
  /** Stores the profile; false when the store refused it. */
  save?: (profile: OrgProfile) => boolean;
}

type Message = { kind: "good" | "bad"; text: string } | null;

/** Reads a picture file as a data URL; refuses files above the size limit. */
export function readPicture(file: File): Promise<{ ok: true; url: string } | { ok: false; message: string }> {
  if (file.size > MAX_PICTURE_BYTES) return Promise.resolve({ ok: false, message: T.tooLarge });
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () =>
      resolve(isImageDataUrl(reader.result) ? { ok: true, url: reader.result } : { ok: false, message: T.unreadable });
    reader.onerror = () => resolve({ ok: false, message: T.unreadable });
    reader.readAsDataURL(file);
  });
}

export function BrandingStudio({ initial, save = saveOrgProfile }: BrandingStudioProps) {
  const [name, setName] = useState(initial.name);
  const [logo, setLogo] = useState(initial.logo);
  const [qr, setQr] = useState(initial.qr);
  const [color, setColor] = useState(initial.color ?? BRAND_COLORS[0]);
  const [message, setMessage] = useState<Message>(null);

  const submit = () => {
    const ok = save({ name: name.trim(), logo, qr, color });
    setMessage(ok ? { kind: "good", text: T.saved } : { kind: "bad", text: T.saveFailed });
  };
  const shownName = name.trim() || T.previewNameFallback;
  const mark = logo ? <img src={logo} alt="" /> : <span>{shownName.charAt(0)}</span>;

  return (
    <section className="studio" aria-labelledby="studio-heading" style={{ ["--org-color" as string]: color }}>
      <h2 id="studio-heading">{T.studioHeading}</h2>
      <div className="studio-body">
        <div className="studio-form">
          <label className="studio-field">
            <span>{T.orgName}</span>
            <input
              value={name}
              maxLength={20}
              placeholder={T.orgNamePlaceholder}
              onChange={(e) => {
                setName(e.target.value);
                setMessage(null);
              }}
            />
          </label>
          <div className="studio-tiles">
            <PictureTile
              label={T.logoTile}
              value={logo}
              onChange={(url) => {
                setLogo(url);
                setMessage(null);
              }}
              onError={(text) => setMessage({ kind: "bad", text })}
            />
            <PictureTile
              label={T.qrTile}
              value={qr}
              onChange={(url) => {
                setQr(url);
                setMessage(null);
              }}
              onError={(text) => setMessage({ kind: "bad", text })}
            />
          </div>
          <fieldset className="studio-colors">
            <legend>{T.brandColor}</legend>
            {BRAND_COLORS.map((swatch) => (
              <button
                key={swatch}
                type="button"
                aria-label={swatch}
                aria-pressed={swatch === color}
                style={{ background: swatch }}
                onClick={() => {
                  setColor(swatch);
                  setMessage(null);
                }}
              />
            ))}
          </fieldset>
          <div className="studio-save">
            <button type="button" className="studio-primary" onClick={submit}>
              {T.save}
            </button>
            {message && (
              <span className={message.kind === "good" ? "studio-good" : "studio-bad"} role="status">
                {message.text}
              </span>
            )}
          </div>
        </div>
        <div className="studio-preview" aria-label={T.preview}>
          <h3>{T.preview}</h3>
          <div className="preview-card preview-home">
            <span className="preview-tag">{T.previewHomeTag}</span>
            <div className="preview-brand">
              <span className="preview-mark">{mark}</span>
              <span>
                <strong>{shownName}</strong>
                <small>{T.previewBrandLine}</small>
              </span>
            </div>
            <p className="preview-headline">{T.previewHeadline}</p>
          </div>
          <div className="preview-card preview-billboard">
            <span className="preview-tag">{T.previewBillboardTag}</span>
            <div className="preview-board">
              {[0, 1].map((i) => (
                <span key={i} className="preview-board-item">
                  <span className="preview-mark">{mark}</span>
                  {shownName}
                </span>
              ))}
            </div>
          </div>
          <div className="preview-card preview-report">
            <span className="preview-tag">{T.previewReportTag}</span>
            <div className="preview-brand">
              <span className="preview-mark">{mark}</span>
              <strong>{shownName}</strong>
            </div>
            <p className="preview-report-title">{T.previewReportTitle}</p>
            <p className="preview-report-value">
              {T.previewReportValue}
              <small>{T.previewReportUnit}</small>
            </p>
            <div className="preview-report-foot">
              {qr ? <img src={qr} alt="" /> : <span className="preview-qr-empty" />}
              <span>{shownName}</span>
            </div>
          </div>
        </div>
      </div>
    </section>
  );
}

interface PictureTileProps {
  label: string;
  value: string | undefined;
  onChange: (url: string | undefined) => void;
  onError: (text: string) => void;
}

function PictureTile({ label, value, onChange, onError }: PictureTileProps) {
  const input = useRef<HTMLInputElement>(null);
  const pick = async (file: File | undefined) => {
    if (!file) return;
    const read = await readPicture(file);
    if (read.ok) onChange(read.url);
    else onError(read.message);
    if (input.current) input.current.value = "";
  };
  return (
    <div className="studio-tile">
      <span className="studio-tile-label">{label}</span>
      {value ? (
        <div className="studio-tile-filled">
          <img src={value} alt={label} />
          <button type="button" aria-label={`${T.removePrefix}${label}`} onClick={() => onChange(undefined)}>
            {T.removeMark}
          </button>
        </div>
      ) : (
        <button type="button" className="studio-tile-empty" onClick={() => input.current?.click()}>
          <span aria-hidden="true">{T.uploadPlus}</span>
          <span>{T.upload}</span>
        </button>
      )}
      <input
        ref={input}
        type="file"
        accept={PICTURE_TYPES}
        hidden
        aria-label={`${label}${T.upload}`}
        onChange={(e) => void pick(e.target.files?.[0])}
      />
    </div>
  );
}

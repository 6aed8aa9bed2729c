// The top bar of the home, settings, records and leaderboard screens: the organisation
// brand with the subject chip and menu on the home screen, a back button elsewhere.
import { useEffect, useRef, useState } from "react";
import { APP_ICON } from "../../art";
import { cleanName, shortName } from "../../shell/names";
import { ageFromBirthDate, type Participant } from "../../shell/trainingData";
import type { OrgProfile } from "../../shell/orgProfile";
import { HOME_TEXTS } from "./texts";
import "./home.css";

export function subjectLabel(subject: Pick<Participant, "name" | "birthDate">): string {
  const age = ageFromBirthDate(subject.birthDate);
  const name = shortName(subject.name);
  return age === null ? name : `${name}${HOME_TEXTS.ageSeparator}${age}${HOME_TEXTS.ageSuffix}`;
}

export interface TopBarProps {
  mode: "home" | "page";
  profile: OrgProfile;
  subjects: readonly Participant[];
  subject: Participant | undefined;
  staff: boolean;
  accountName: string;
  onSelectSubject: (id: string) => void;
  onMembers: () => void;
  onAccounts: () => void;
  onSignOut: () => void;
  onBack: () => void;
}

export function TopBar(props: TopBarProps) {
  if (props.mode === "page") {
    return (
      <header className="topbar topbar-page">
        <button type="button" className="topbar-back" onClick={props.onBack}>
          {HOME_TEXTS.back}
        </button>
        {props.subject && <span className="topbar-chip">{subjectLabel(props.subject)}</span>}
      </header>
    );
  }
  return (
    <header className="topbar">
      <OrgBrand profile={props.profile} />
      <div className="topbar-right">
        <SubjectChip {...props} />
        <TopMenu {...props} />
      </div>
    </header>
  );
}

export function OrgBrand({ profile }: { profile: OrgProfile }) {
  const name = profile.name.trim();
  return (
    <div className="topbar-brand">
      <span className="topbar-mark" aria-hidden="true">
        {profile.logo ? <img src={profile.logo} alt="" /> : name ? name.charAt(0) : <img src={APP_ICON} alt="" />}
      </span>
      <span className="topbar-brand-text">
        <strong>{name || HOME_TEXTS.brandFallback}</strong>
        <small>
          {HOME_TEXTS.brandLine}
          {name ? HOME_TEXTS.brandOrgSuffix : ""}
        </small>
      </span>
    </div>
  );
}

function SubjectChip({ subjects, subject, onSelectSubject }: TopBarProps) {
  return (
    <label className="topbar-subject">
      <span className="topbar-avatar" aria-hidden="true">
        {subject ? (Array.from(cleanName(subject.name))[0] ?? "") : HOME_TEXTS.addSubjectMark}
      </span>
      <select
        aria-label={HOME_TEXTS.subjectSelector}
        value={subject?.id ?? ""}
        disabled={subjects.length === 0}
        onChange={(event) => onSelectSubject(event.target.value)}
      >
        {subjects.length === 0 ? (
          <option value="">{HOME_TEXTS.noSubjectOption}</option>
        ) : (
          subjects.map((s) => (
            <option key={s.id} value={s.id}>
              {subjectLabel(s)}
            </option>
          ))
        )}
      </select>
      <span className="topbar-switch" aria-hidden="true">
        {HOME_TEXTS.switchWord}
      </span>
    </label>
  );
}

function TopMenu({ staff, accountName, onMembers, onAccounts, onSignOut }: TopBarProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent ? event.key === "Escape" : !box.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("pointerdown", close);
    window.addEventListener("keydown", close);
    return () => {
      window.removeEventListener("pointerdown", close);
      window.removeEventListener("keydown", close);
    };
  }, [open]);
  const pick = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <div className="topbar-menu" ref={box}>
      <button type="button" aria-label={HOME_TEXTS.menu} aria-expanded={open} onClick={() => setOpen(!open)}>
        ☰
      </button>
      {open && (
        <div className="topbar-menu-list" role="menu">
          <button type="button" role="menuitem" onClick={pick(onMembers)}>
            {HOME_TEXTS.menuMembers}
          </button>
          {staff && (
            <button type="button" role="menuitem" onClick={pick(onAccounts)}>
              {HOME_TEXTS.menuAccounts}
            </button>
          )}
          <button type="button" role="menuitem" onClick={pick(onSignOut)}>
            {HOME_TEXTS.menuSignOutPrefix}
            {accountName}
          </button>
        </div>
      )}
    </div>
  );
}

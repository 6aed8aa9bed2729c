// The training subjects: search, list, and the form that creates one.
import { useMemo, useRef, useState, type FormEvent } from "react";
import { cleanName, nameTooLong, shortName } from "../../shell/names";
import type { SessionRecord } from "../../shell/records";
import type { Gender, Participant } from "../../shell/trainingData";
import { isAssessmentProtocol } from "../../play/catalogue";
import { ageOn, digitsOnly, filterSubjects, parseBirthDate } from "./members";
import { MEMBERS_TEXTS as T } from "./texts";
import "./records.css";

export interface NewSubject {
  /** Trimmed name. */
  name: string;
  /** "YYYY-MM-DD", or null for none. */
  birthDate: string | null;
  gender: Exclude<Gender, "unspecified">;
}

export interface MembersScreenProps {
  /** The non-archived subjects. */
  subjects: readonly Participant[];
  /** Records without assessments, for the count per subject. */
  records: readonly SessionRecord[];
  currentSubjectId: string;
  /** Selects the subject and returns home. */
  onSelect: (id: string) => void;
  /** Adds the subject; resolves with an error text on failure (a rejection counts the same). */
  onAddSubject: (subject: NewSubject) => Promise<string | void>;
  now?: Date;
}

const FIRST_YEAR = 1920;

const messageOf = (error: unknown) =>
  typeof error === "string" ? error : error instanceof Error && error.message ? error.message : "";

export function MembersScreen(props: MembersScreenProps) {
  const { subjects, records, currentSubjectId, onSelect, onAddSubject } = props;
  const now = props.now ?? new Date();
  const [query, setQuery] = useState("");
  const [name, setName] = useState("");
  const [year, setYear] = useState("");
  const [month, setMonth] = useState("");
  const [day, setDay] = useState("");
  const [gender, setGender] = useState<NewSubject["gender"] | null>(null);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const monthRef = useRef<HTMLInputElement>(null);
  const dayRef = useRef<HTMLInputElement>(null);

  const counts = useMemo(() => {
    const map = new Map<string, number>();
    for (const r of records) if (!isAssessmentProtocol(r)) map.set(r.participantId, (map.get(r.participantId) ?? 0) + 1);
    return map;
  }, [records]);
  const shown = filterSubjects(subjects, query);
  const trimmedQuery = query.trim();
  const birth = parseBirthDate(year, month, day, now);
  const age = birth.ok && birth.value ? ageOn(birth.value, now) : null;
  const thisYear = now.getFullYear();
  /** A field's change; the error it may have answered goes with it. */
  const edited = <V,>(set: (value: V) => void) => (value: V) => {
    set(value);
    setError("");
  };

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (saving) return;
    // A name of only white space counts as no name.
    if (!cleanName(name)) {
      setError(T.needName);
      nameRef.current?.focus();
      return;
    }
    if (nameTooLong(name)) {
      setError(T.nameTooLong);
      nameRef.current?.focus();
      return;
    }
    if (!gender) return setError(T.needGender);
    if (!birth.ok) return setError(T.badDate);
    setError("");
    setSaving(true);
    let failure: string | null = null;
    try {
      const result = await onAddSubject({ name: cleanName(name), birthDate: birth.value, gender });
      if (typeof result === "string") failure = result || T.saveFailed;
    } catch (e) {
      failure = messageOf(e) || T.saveFailed;
    }
    setSaving(false);
    if (failure) {
      setError(failure);
      return;
    }
    setName("");
    setYear("");
    setMonth("");
    setDay("");
    setGender(null);
  }

  return (
    <section className="mem-screen">
      <div className="rec-card mem-list-card">
        <header className="mem-head">
          <h1>{T.heading}</h1>
          <input
            type="search"
            value={query}
            placeholder={T.searchPlaceholder}
            aria-label={T.searchName}
            onChange={(e) => setQuery(e.target.value)}
          />
        </header>
        {subjects.length === 0 ? (
          <p className="rec-empty">{T.empty}</p>
        ) : shown.length === 0 ? (
          <p className="rec-empty">{T.noMatch(trimmedQuery)}</p>
        ) : (
          <ul className="rec-list">
            {shown.map((s) => (
              <li key={s.id}>
                <button
                  type="button"
                  className={`rec-row${s.id === currentSubjectId ? " mem-current" : ""}`}
                  aria-current={s.id === currentSubjectId ? "true" : undefined}
                  onClick={() => onSelect(s.id)}
                >
                  <span className="lb-avatar" aria-hidden="true">
                    {Array.from(cleanName(s.name))[0] ?? ""}
                  </span>
                  <span className="rec-row-main">
                    <strong>{shortName(s.name)}</strong>
                    {s.birthDate ? <small>{s.birthDate}</small> : null}
                  </span>
                  <span className="rec-row-value">
                    {counts.get(s.id) ?? 0}
                    {T.trainings}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>

      <form className="rec-card mem-form" onSubmit={(e) => void submit(e)} noValidate>
        <h2>{T.formTitle}</h2>
        <label className="mem-field">
          <span>{T.name}</span>
          <input ref={nameRef} value={name} required onChange={(e) => edited(setName)(e.target.value)} />
        </label>
        <fieldset className="mem-field mem-birth">
          <legend>
            {T.birth}
            {age !== null ? <small>{` ${age}${T.ageSuffix}`}</small> : null}
          </legend>
          <input
            inputMode="numeric"
            aria-label={T.yearName}
            list="mem-years"
            value={year}
            onChange={(e) => {
              const next = digitsOnly(e.target.value, 4);
              edited(setYear)(next);
              if (next.length === 4) monthRef.current?.focus();
            }}
          />
          <span>{T.year}</span>
          <input
            ref={monthRef}
            inputMode="numeric"
            aria-label={T.monthName}
            list="mem-months"
            value={month}
            onChange={(e) => {
              const next = digitsOnly(e.target.value, 2);
              edited(setMonth)(next);
              if (next.length === 2 || (next.length === 1 && Number(next) > 1)) dayRef.current?.focus();
            }}
          />
          <span>{T.month}</span>
          <input
            ref={dayRef}
            inputMode="numeric"
            aria-label={T.dayName}
            list="mem-days"
            value={day}
            onChange={(e) => edited(setDay)(digitsOnly(e.target.value, 2))}
          />
          <span>{T.day}</span>
          <datalist id="mem-years">
            {Array.from({ length: thisYear - FIRST_YEAR + 1 }, (_, i) => (
              <option key={i} value={thisYear - i} />
            ))}
          </datalist>
          <datalist id="mem-months">
            {Array.from({ length: 12 }, (_, i) => (
              <option key={i} value={i + 1} />
            ))}
          </datalist>
          <datalist id="mem-days">
            {Array.from({ length: 31 }, (_, i) => (
              <option key={i} value={i + 1} />
            ))}
          </datalist>
        </fieldset>
        <fieldset className="mem-field mem-gender">
          <legend>{T.gender}</legend>
          {(["female", "male"] as const).map((g) => (
            <label key={g}>
              <input type="radio" name="mem-gender" checked={gender === g} onChange={() => edited(setGender)(g)} />
              {g === "female" ? T.female : T.male}
            </label>
          ))}
        </fieldset>
        {error ? (
          <p className="mem-error" role="alert">
            {error}
          </p>
        ) : null}
        <button type="submit" className="mem-submit" disabled={saving}>
          {saving ? T.saving : T.submit}
        </button>
      </form>
    </section>
  );
}

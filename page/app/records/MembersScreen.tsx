// The training subjects: search, list, and the form that creates one.
import type { Participant, Gender } from "../../shell/trainingData";
import type { SessionRecord } from "../../shell/records";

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

export function MembersScreen(props: MembersScreenProps) {
  return <section className="mem-screen" aria-label={String(props.subjects.length)} />;
}

// Weekly leaderboards over the training subjects of this device.
import type { ReactNode } from "react";
import type { SessionRecord } from "../../shell/records";

export interface BoardSubject {
  id: string;
  name: string;
  /** Whole years, or null when the birth date is unknown. */
  age: number | null;
}

export interface LeaderboardScreenProps {
  topBar?: ReactNode;
  /** All rhythm-application records of this device. */
  records: readonly SessionRecord[];
  /** The non-archived subjects with name and age. */
  subjects: readonly BoardSubject[];
  /** The current subject's id; empty when none. */
  currentSubjectId: string;
  now?: Date;
}

export function LeaderboardScreen(props: LeaderboardScreenProps) {
  return <section className="lb-screen">{props.topBar}</section>;
}

// The current subject's training records: overview, stage comparison, lists per game, recent runs, assessments, badges.
import type { ReactNode } from "react";
import type { SessionRecord } from "../../shell/records";

export interface RecordsScreenProps {
  /** The top bar in page mode, from the application. */
  topBar?: ReactNode;
  subjectName: string;
  /** The subject's rhythm-application records, assessments included. */
  records: readonly SessionRecord[];
  /** Opens a record: the result screen, or the assessment report for an assessment record. */
  onOpenRecord: (record: SessionRecord) => void;
  onOpenLeaderboard: () => void;
  now?: Date;
}

export function RecordsScreen(props: RecordsScreenProps) {
  return <section className="rec-screen">{props.topBar}</section>;
}

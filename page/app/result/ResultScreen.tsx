// The result of one run: headline, stars, score card, comparisons, trend, distribution and actions.
import type { ReactNode } from "react";
import type { SessionRecord } from "../../shell/records";
import type { OrgProfile } from "../orgProfile";

/** A next step offered above "再来一次" (next level, next colour level). */
export interface ResultExtraAction {
  label: string;
  onSelect: () => void;
}

export interface ResultScreenProps {
  subjectName: string;
  /** "双手带练" for guided two-hand records, else the catalogue title. */
  gameName: string;
  /** Parameter line (see `resultParameterLine`). */
  parameterLine: string;
  record: SessionRecord;
  /** The subject's rhythm-application records (the shown record may or may not be among them). */
  records: readonly SessionRecord[];
  saveFailed: boolean;
  /** Status line (see `resultStatusLine`); empty or absent for none. */
  statusLine?: string;
  extraAction?: ResultExtraAction | null;
  brainTag: string;
  /** Organisation profile for the share card. */
  org: OrgProfile;
  /** Replay; absent for tasks outside the catalogue. */
  onAgain?: () => void;
  /** Replay with the settings screen first; absent for tasks outside the catalogue. */
  onAdjust?: () => void;
  onHome: () => void;
  /** Current time, for streaks and "today" labels (tests). */
  now?: Date;
  children?: ReactNode;
}

export function ResultScreen(props: ResultScreenProps) {
  return <section className="rs-screen" aria-label={props.gameName} />;
}

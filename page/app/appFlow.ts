// The application's flow as one value: who is signed in, whose data is shown, the current
// training subject, the screen asked for, the set-up of the next run, the save of a finished
// run and the result it leads to, with the settings that outlive one screen. The transitions
// are pure: the root reads and writes the stores, then hands what came of it in here.
import type { PrescriptionItem } from "../assessment/prescription";
import type { ColorConfig } from "../games/color/types";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig } from "../games/dual/patterns";
import { isAssessmentProtocol, isBeatGame } from "../play/catalogue";
import type { AudioVolumes, SoundMode } from "../rhythm/soundSettings";
import { isStaff, type Account } from "../shell/auth";
import type { OrgProfile } from "../shell/orgProfile";
import type { StorageIssue } from "../shell/platform";
import { isRhythmRecordTask, type SessionRecord } from "../shell/records";
import { DATA_TEXTS, emptyTrainingData, type Participant, type TrainingData } from "../shell/trainingData";
import type { HomeSummary } from "./homeSummary";
import type { PlayMode } from "./preferences";
import { hasKeptTrials, owningAccount, storedRecord } from "./runSaving";
import { rhythmLevels, suggestTempo } from "./settings/levels";
import { openGame, openPrescribedItem, replayRun, startLevel, type TrainingSetup } from "./trainingFlow";

export type View =
  | "home"
  | "settings"
  | "training"
  | "result"
  | "records"
  | "leaderboard"
  | "members"
  | "accounts"
  | "assessment";

/** The settings of the game screens that outlive one screen. */
export interface PlaySettings {
  soundMode: SoundMode;
  volumes: AudioVolumes;
  dualConfig: DualRhythmConfig;
  playMode: PlayMode;
  smartTempo: boolean;
}

/** A game or prescribed item chosen while the home shows its summary. */
export type HeldOpen = { kind: "game"; task: string } | { kind: "item"; item: PrescriptionItem };

export interface FlowState extends PlaySettings {
  /** False until the start has read the account and its data. */
  ready: boolean;
  agreed: boolean;
  account: Account | null;
  accounts: Account[];
  data: TrainingData;
  /** Empty when there is no current subject. */
  subjectId: string;
  /** The screen asked for; `shownView` says which one the state allows. */
  view: View;
  setup: TrainingSetup;
  /** The last finished or opened record, shown by the result screen. */
  lastRecord: SessionRecord | null;
  saveFailed: boolean;
  saving: boolean;
  issue: StorageIssue | null;
  profile: OrgProfile;
  // The early home (see homeSummary): while set, the home shows this summary and the whole
  // data set is still being read. The full load always follows and takes its place
  // ("dataLoaded"); a failed start or a sign-out drops it. Meanwhile every other screen
  // waits on the home, and the last game or prescribed item chosen is held (`held`) and
  // opened by the root once the data is here, so that its set-up is made from the subject's
  // real records rather than from the summary.
  summary: HomeSummary | null;
  held: HeldOpen | null;
}

/** What the start reads from the page's stores before the first screen. */
export interface StoredAtStart extends Omit<PlaySettings, "dualConfig"> {
  agreed: boolean;
  colorConfig: ColorConfig;
  issue: StorageIssue | null;
  profile: OrgProfile;
}

export function initialFlow(stored: StoredAtStart): FlowState {
  return {
    ready: false,
    agreed: stored.agreed,
    account: null,
    accounts: [],
    data: emptyTrainingData(),
    subjectId: "",
    view: "home",
    setup: {
      task: "rhythm",
      level: 2,
      bpm: 54,
      durationSeconds: 60,
      levelBeingPlayed: null,
      hint: "",
      colorConfig: stored.colorConfig,
      driveReplay: null,
    },
    soundMode: stored.soundMode,
    volumes: stored.volumes,
    dualConfig: DEFAULT_DUAL_CONFIG,
    playMode: stored.playMode,
    smartTempo: stored.smartTempo,
    lastRecord: null,
    saveFailed: false,
    saving: false,
    issue: stored.issue,
    profile: stored.profile,
    summary: null,
    held: null,
  };
}

export type FlowAction =
  | { type: "agreementAccepted" }
  | { type: "signInStarted" }
  /** The start found a home summary that still matches the data file. */
  | { type: "summaryShown"; account: Account; accounts: Account[]; summary: HomeSummary; subjectId: string }
  /** The start read the whole data set. */
  | { type: "dataLoaded"; account: Account; accounts: Account[]; data: TrainingData; subjectId: string }
  | { type: "startFailed" }
  | { type: "startEnded" }
  | { type: "dataReloaded"; data: TrainingData }
  | { type: "accountsChanged"; accounts: Account[] }
  | { type: "signOutStarted" }
  | { type: "signedOut" }
  | { type: "subjectSelected"; subjectId: string }
  | { type: "subjectAdded"; subjectId: string }
  | { type: "navigated"; view: View }
  | { type: "gameOpened"; task: string }
  | { type: "itemOpened"; item: PrescriptionItem; hint: string }
  | { type: "levelStarted"; level: number; task?: string }
  | { type: "freeStarted" }
  | { type: "setupEdited"; changes: Partial<Pick<TrainingSetup, "level" | "bpm" | "durationSeconds" | "colorConfig">> }
  /** The next colour level, chosen on the result screen: its settings open. */
  | { type: "colorLevelOpened"; colorConfig: ColorConfig }
  | { type: "settingsChanged"; changes: Partial<PlaySettings> }
  | { type: "trainingCancelled" }
  | { type: "saveStarted"; record: SessionRecord }
  | { type: "saveFinished"; failed: boolean }
  | { type: "recordOpened"; record: SessionRecord }
  | { type: "replayed"; adjust: boolean }
  | { type: "issueRaised"; issue: StorageIssue }
  | { type: "issueClosed" }
  | { type: "profileChanged"; profile: OrgProfile };

/** Whether a notice warns of a save of the data file that failed. */
const isSaveWarning = (message: string): boolean =>
  message === DATA_TEXTS.fileSaveFailedIssue || message === DATA_TEXTS.fileChangedElsewhereIssue;

export const activeSubjects = (data: TrainingData): Participant[] => data.participants.filter((p) => !p.archived);

/** The stored subject when it is still active, else the first active subject, else none (""). */
export function chooseSubject(participants: readonly Participant[], stored: string): string {
  const active = participants.filter((p) => !p.archived);
  if (active.some((p) => p.id === stored)) return stored;
  return active[0]?.id ?? "";
}

/** The subject's records of the application's games. */
export const subjectRecordsOf = (data: TrainingData, subjectId: string): SessionRecord[] =>
  data.sessions.filter((s) => s.participantId === subjectId && isRhythmRecordTask(s.task));

export const currentSubject = (state: FlowState): Participant | undefined =>
  state.data.participants.find((p) => !p.archived && p.id === state.subjectId);

/** The accounts whose data is shown: staff see every account's subjects, merged. */
export function shownAccounts(account: Account, accounts: readonly Account[]): { ids: string[]; merge: boolean } {
  if (!isStaff(account)) return { ids: [account.id], merge: false };
  const ids = accounts.map((a) => a.id);
  return { ids: ids.includes(account.id) ? ids : [account.id, ...ids], merge: true };
}

/** The screen shown for the state: one asked for that cannot show gives the home. */
export function shownView(state: FlowState): View {
  const hasSubject = currentSubject(state) !== undefined;
  // Until the whole data set is here, every other screen waits on the home.
  const wanted = state.summary ? "home" : state.view;
  switch (wanted) {
    case "settings":
      // The drive game shows its own set-up.
      if (!hasSubject) return "home";
      return state.setup.task === "rhythmDrive" ? "training" : "settings";
    case "training":
    case "records":
    case "assessment":
      return hasSubject ? wanted : "home";
    case "result":
      return hasSubject && state.lastRecord ? "result" : "home";
    case "accounts":
      return isStaff(state.account) ? "accounts" : "home";
    default:
      return wanted;
  }
}

/** Whether entering `view` with `task` scrolls the window to its top. */
export const scrollsToTop = (view: View, task: string): boolean =>
  view === "settings" || (view === "training" && task === "rhythmDrive");

/** Whether a game or prescribed item chosen now is held until the data is here. */
export const holdsChoices = (state: FlowState): boolean => state.summary !== null;

/** The view a game's opening leads to: the drive game shows its own set-up in training. */
const openedView = (task: string): View => (task === "rhythmDrive" ? "training" : "settings");

export type RunSave =
  /** Nobody is signed in, or a save is still running. */
  | { kind: "ignored" }
  /** A run that kept no trial is not a run: finishing it is the same as cancelling. */
  | { kind: "cancelled" }
  | { kind: "save"; record: SessionRecord; owner: string };

/**
 * What a finished run's save does: the record as it is stored and the account it is written
 * to. `pausedMs` reads the engine's paused time, asked only for the beat games.
 */
export function planRunSave(state: FlowState, record: SessionRecord, pausedMs: () => number): RunSave {
  if (!state.account || state.saving) return { kind: "ignored" };
  if (!hasKeptTrials(record)) return { kind: "cancelled" };
  const beat = isBeatGame(record.task) && !isAssessmentProtocol(record);
  const stored = storedRecord(record, {
    pausedMs: beat ? pausedMs() : 0,
    levelBeingPlayed: beat ? state.setup.levelBeingPlayed : null,
  });
  const subject = state.data.participants.find((p) => p.id === stored.participantId) ?? currentSubject(state);
  return { kind: "save", record: stored, owner: owningAccount(subject, state.account.id) };
}

export function flowReducer(state: FlowState, action: FlowAction): FlowState {
  switch (action.type) {
    case "agreementAccepted":
      return { ...state, agreed: true };
    case "signInStarted":
      return { ...state, ready: false };
    case "summaryShown": {
      const { account, accounts, summary, subjectId } = action;
      const data = { ...emptyTrainingData(), participants: summary.participants };
      return { ...state, account, accounts, data, summary, subjectId, ready: true };
    }
    case "dataLoaded": {
      const { account, accounts, data, subjectId } = action;
      return { ...state, account, accounts, data, subjectId, summary: null, view: subjectId ? state.view : "members" };
    }
    case "startFailed":
      return { ...state, summary: null };
    case "startEnded":
      return { ...state, ready: true };
    case "dataReloaded":
      return { ...state, data: action.data };
    case "accountsChanged":
      return { ...state, accounts: action.accounts };
    case "signOutStarted":
      return { ...state, summary: null, held: null };
    case "signedOut":
      // The stored subject id stays for the next sign-in; the ready flag and the agreement stay.
      return { ...state, account: null, accounts: [], data: emptyTrainingData(), subjectId: "", lastRecord: null, view: "home" };
    case "subjectSelected":
      return { ...state, subjectId: action.subjectId, view: state.view === "result" ? "home" : state.view };
    case "subjectAdded":
      return { ...state, subjectId: action.subjectId, view: "home" };
    case "navigated":
      return { ...state, view: action.view };
    case "gameOpened": {
      if (holdsChoices(state)) return { ...state, held: { kind: "game", task: action.task } };
      const records = subjectRecordsOf(state.data, state.subjectId);
      const setup = openGame(state.setup, action.task, records, state.smartTempo, suggestTempo);
      return { ...state, setup, view: openedView(action.task), held: null };
    }
    case "itemOpened": {
      if (holdsChoices(state)) return { ...state, held: { kind: "item", item: action.item } };
      const records = subjectRecordsOf(state.data, state.subjectId);
      const setup = openPrescribedItem(state.setup, action.item, records, state.smartTempo, suggestTempo, action.hint);
      return { ...state, playMode: "free", setup, view: openedView(action.item.task), held: null };
    }
    case "levelStarted": {
      const setup = startLevel(state.setup, action.level, action.task ?? state.setup.task, rhythmLevels);
      return setup ? { ...state, setup, view: "training" } : state;
    }
    case "freeStarted":
      return { ...state, setup: { ...state.setup, levelBeingPlayed: null }, view: "training" };
    case "setupEdited":
      return { ...state, setup: { ...state.setup, ...action.changes } };
    case "colorLevelOpened":
      return { ...state, setup: { ...state.setup, colorConfig: action.colorConfig, task: "rhythmColor" }, view: "settings" };
    case "settingsChanged":
      return { ...state, ...action.changes };
    case "trainingCancelled":
      return { ...state, view: state.setup.task === "rhythmDrive" ? "home" : "settings" };
    case "saveStarted":
      return { ...state, lastRecord: action.record, saveFailed: false, saving: true };
    case "saveFinished": {
      // A failed save keeps the record on the result screen, flagged. One that succeeds
      // puts away the warning of an earlier failed save: the file takes saves again.
      const issue = !action.failed && state.issue && isSaveWarning(state.issue.message) ? null : state.issue;
      return { ...state, saveFailed: action.failed, saving: false, view: "result", issue };
    }
    case "recordOpened":
      return { ...state, lastRecord: action.record, saveFailed: false, view: "result" };
    case "replayed": {
      const plan = state.lastRecord && replayRun(state.setup, state.lastRecord, action.adjust, rhythmLevels);
      return plan ? { ...state, setup: plan.setup, view: plan.view } : state;
    }
    case "issueRaised":
      return { ...state, issue: action.issue };
    case "issueClosed":
      return { ...state, issue: null };
    case "profileChanged":
      return { ...state, profile: action.profile };
  }
}

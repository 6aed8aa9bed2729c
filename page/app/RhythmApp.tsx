// The training application: agreement, sign-in, the home screen and every view around
// it, with the settings that outlive one screen and the save of every finished run. The
// flow's state and its transitions live in `appFlow`; this root reads and writes the stores,
// runs the loads and the saves, hands their outcome to the flow and renders what it shows.
import { lazy, startTransition, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import { APP_ICON } from "../art";
import { totalPausedMs } from "../rhythm/engine";
import { learnOutputLatency } from "../rhythm/outputLatency";
import { loadAudioVolumes, loadSoundMode, saveAudioVolumes, saveSoundMode } from "../rhythm/soundSettings";
import { getCurrentAccount, isStaff, listAccounts, roleLabel, signOut, type Account } from "../shell/auth";
import { cleanName, nameTooLong, NAME_TEXTS, shortName } from "../shell/names";
import { pageRestartReason, subscribeStorageIssues, type StorageIssue } from "../shell/platform";
import { isRhythmRecordTask, type SessionRecord } from "../shell/records";
import type { ColorConfig } from "../games/color/types";
import { APP_VERSION } from "../shell/settings";
import {
  ageFromBirthDate,
  appendSession,
  createParticipant,
  fileSaveTimes,
  loadTrainingData,
  loadTrainingDataWithTimes,
  openDataFileAhead,
  restoreKeptRuns,
  saveTrainingData,
  setAsideDamagedDataFile,
  type Participant,
  type SaveTimes,
  type TrainingData,
} from "../shell/trainingData";
import { clearPendingRun, notePendingRun, openPendingRunsAhead, savePendingRuns } from "../shell/pendingRuns";
import { PrescriptionStrip } from "../assessment/PrescriptionStrip";
import { buildPrescription, prescriptionLabel, type PrescriptionItem } from "../assessment/prescription";
import { recordGameInPrescription, savePrescription } from "../assessment/prescriptionStore";
import { isAssessmentRecord } from "../assessment/record";
import { usePrescription } from "../assessment/usePrescription";
import { loadColorSettings, saveColorSettings } from "../games/color/config";
import { catalogueEntry, gameTitle, isAssessmentProtocol } from "../play/catalogue";
import {
  activeSubjects,
  chooseSubject,
  flowReducer,
  holdsChoices,
  initialFlow,
  planRunSave,
  scrollsToTop,
  shownAccounts,
  shownView,
  subjectRecordsOf,
  type PlaySettings,
  type View,
} from "./appFlow";
import { AgreementGate } from "./gates/AgreementGate";
import { SignInScreen } from "./gates/SignInScreen";
import { HomeScreen } from "./home/HomeScreen";
import { TopBar } from "./home/TopBar";
import { homeFigures, type HomeFigures } from "./homeFigures";
import { buildHomeSummary, entryOf, readHomeSummary, summaryMatches, writeHomeSummary, type HomeSummary } from "./homeSummary";
import { loadOrgProfile, ORG_PROFILE_EVENT, type OrgProfile } from "../shell/orgProfile";
import {
  loadAgreementAccepted,
  loadPlayMode,
  loadSelectedParticipant,
  loadSmartTempo,
  saveAgreementAccepted,
  savePlayMode,
  saveSelectedParticipant,
  saveSmartTempo,
} from "./preferences";
import { resultNextStep, resultParameterLine, resultStatusLine } from "./result/labels";
import { writeRun } from "./runSaving";
import { APP_TEXTS } from "./texts";
import type { NewSubject } from "./records/MembersScreen";
import { preloadedScreen } from "./preloadedScreen";
import { RestartNotice } from "./RestartNotice";
import { userErrorText } from "../shell/userError";
import "./app.css";

const GameSettingsScreen = lazy(() =>
  import("./settings/GameSettingsScreen").then((m) => ({ default: m.GameSettingsScreen })),
);
const TrainingView = lazy(() => import("./training/TrainingView").then((m) => ({ default: m.TrainingView })));
const ResultScreen = lazy(() => import("./result/ResultScreen").then((m) => ({ default: m.ResultScreen })));
// The records screen is the one most often opened from the home screen: its module is fetched
// while the start loads the data, so that the first switch to it shows it at once.
const recordsModule = () => import("./records/RecordsScreen");
const recordsScreen = preloadedScreen(() => recordsModule().then((m) => m.RecordsScreen));
const RecordsScreen = recordsScreen.Screen;
// How long after the data or the subject changed the records screen's figures are worked out
// ahead (the screen keeps the last ones), out of the way of what the change was for.
const RECORDS_AHEAD_MS = 600;
const LeaderboardScreen = lazy(() =>
  import("./records/LeaderboardScreen").then((m) => ({ default: m.LeaderboardScreen })),
);
const MembersScreen = lazy(() => import("./records/MembersScreen").then((m) => ({ default: m.MembersScreen })));
const AccountsView = lazy(() => import("./accounts/AccountsView"));
const RhythmAssessment = lazy(() =>
  import("../assessment/RhythmAssessment").then((m) => ({ default: m.RhythmAssessment })),
);
const RhythmAssessmentReport = lazy(() =>
  import("../assessment/RhythmAssessmentReport").then((m) => ({ default: m.RhythmAssessmentReport })),
);

export const SUBJECT_NAME_REQUIRED = "请输入姓名";
const SUBJECT_SAVE_FAILED = "训练对象保存失败。";

// Storage notices can be raised before the application is on screen (its own start
// reads the stores); the latest one is kept here until the banner can show it.
let pendingIssue: StorageIssue | null = null;
subscribeStorageIssues((issue) => {
  pendingIssue = issue;
});

async function loadShownData(account: Account, accounts: readonly Account[]) {
  const { ids, merge } = shownAccounts(account, accounts);
  return { ids, ...(await loadTrainingDataWithTimes(ids, merge)) };
}

/** The stored home summary of `account`, when the data file still holds what it was made from. */
async function matchingHomeSummary(account: Account, accounts: readonly Account[]): Promise<HomeSummary | null> {
  const summary = readHomeSummary(account.id);
  if (!summary) return null;
  const { ids } = shownAccounts(account, accounts);
  const times = await fileSaveTimes(ids);
  if (!times || !summaryMatches(summary, ids, times)) return null;
  return summary.participants.some((p) => !p.archived && entryOf(summary.figures, p.id)) ? summary : null;
}

// How long after a load the home summary is brought up to date: out of the way of the
// screen that the load was for.
const SUMMARY_DELAY_MS = 400;

const NO_FIGURES: HomeFigures = { count: 0, accuracy: 0, medianErrorMs: 0, tendency: "暂无数据", tapped: 0 };

export default function RhythmApp() {
  const [flow, dispatch] = useReducer(flowReducer, undefined, () =>
    initialFlow({
      agreed: loadAgreementAccepted(),
      colorConfig: loadColorSettings(),
      soundMode: loadSoundMode(),
      volumes: loadAudioVolumes(),
      playMode: loadPlayMode(),
      smartTempo: loadSmartTempo(),
      issue: pendingIssue,
      profile: loadOrgProfile(),
    }),
  );
  const { account, accounts, data, subjectId, setup, summary, lastRecord, saveFailed, profile } = flow;
  const mounted = useRef(true);
  // The page was loaded again after its process ended: the user is told once.
  const [restarted, setRestarted] = useState(() => pageRestartReason());
  // Each start and each sign-out takes a new number; a start that is no longer the latest
  // shows nothing of what it read.
  const generation = useRef(0);
  const summaryTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    mounted.current = true;
    void learnOutputLatency();
    if (pendingIssue) dispatch({ type: "issueRaised", issue: pendingIssue });
    const stop = subscribeStorageIssues((issue) => dispatch({ type: "issueRaised", issue }));
    const reloadProfile = () => dispatch({ type: "profileChanged", profile: loadOrgProfile() });
    window.addEventListener(ORG_PROFILE_EVENT, reloadProfile);
    return () => {
      mounted.current = false;
      clearTimeout(summaryTimer.current);
      stop();
      window.removeEventListener(ORG_PROFILE_EVENT, reloadProfile);
    };
  }, []);

  /** Brings the stored home summary up to date with `shown`, a little later. */
  const keepHomeSummary = useCallback((accountId: string, ids: string[], shown: TrainingData, times: SaveTimes) => {
    clearTimeout(summaryTimer.current);
    const stored = readHomeSummary(accountId);
    if (stored && summaryMatches(stored, ids, times)) return;
    summaryTimer.current = setTimeout(() => {
      const made = buildHomeSummary(shown, ids, times);
      if (made) writeHomeSummary(accountId, made);
    }, SUMMARY_DELAY_MS);
  }, []);

  /** Start: the signed-in account, its data and the current subject. Always ends ready. */
  const start = useCallback(async (signedIn?: Account) => {
    const run = ++generation.current;
    const stillLatest = () => mounted.current && run === generation.current;
    try {
      openDataFileAhead();
      openPendingRunsAhead();
      // Runs that ended without reaching the data file (the page's process or the program
      // ended first, or the file refused them) are written into it before anything is shown.
      await savePendingRuns({ loadTrainingData, appendSession });
      await restoreKeptRuns();
      const current = signedIn ?? (await getCurrentAccount());
      if (!current) return;
      recordsScreen.preload();
      const list = await listAccounts();
      // The early home. Reading the whole data set of a busy device takes a while; the home
      // and its figures show at once from the summary kept by the last load, when the data
      // file still holds exactly what that summary was made from (each shown account's save
      // time in the file equals the one recorded in it). The full load below then always
      // follows and takes its place; until it does, choices that need the records are held
      // (see `held` in appFlow). After every full load the summary is made again from what
      // was read, unless it still matches (`keepHomeSummary`).
      const early = await matchingHomeSummary(current, list);
      if (early && stillLatest()) {
        const chosen = chooseSubject(early.participants, loadSelectedParticipant());
        dispatch({ type: "summaryShown", account: current, accounts: list, summary: early, subjectId: chosen });
      }
      const loaded = await loadShownData(current, list);
      let shown = loaded.data;
      if (current.role === "student" && shown.participants.length === 0) {
        const subject = createParticipant(current.name, null, "unspecified", current.id);
        const own = { ...shown, participants: [subject] };
        try {
          await saveTrainingData(own, current.id);
          shown = own;
        } catch {
          // The data file refused the write; the banner tells why and the subject form stays open.
        }
      }
      if (!stillLatest()) return;
      const chosen = chooseSubject(shown.participants, loadSelectedParticipant());
      if (chosen) saveSelectedParticipant(chosen);
      dispatch({ type: "dataLoaded", account: current, accounts: list, data: shown, subjectId: chosen });
      keepHomeSummary(current.id, loaded.ids, shown, loaded.savedAt);
    } catch {
      // Nothing more to show than the sign-in screen; the stores report their own problems.
      if (stillLatest()) dispatch({ type: "startFailed" });
    } finally {
      if (stillLatest()) dispatch({ type: "startEnded" });
    }
  }, [keepHomeSummary]);

  useEffect(() => {
    void start();
  }, [start]);

  const reloadShown = useCallback(
    async (current: Account, list: readonly Account[]) => {
      const { ids, data: shown, savedAt } = await loadShownData(current, list);
      if (mounted.current) {
        dispatch({ type: "dataReloaded", data: shown });
        keepHomeSummary(current.id, ids, shown, savedAt);
      }
      return shown;
    },
    [keepHomeSummary],
  );

  const subjects = useMemo(() => activeSubjects(data), [data]);
  const subject = subjects.find((p) => p.id === subjectId);
  const subjectRecords = useMemo(() => subjectRecordsOf(data, subjectId), [data, subjectId]);
  // Kept here so that coming back to the home screen does not sum the whole history again.
  const figures = useMemo(
    () => (summary ? (entryOf(summary.figures, subjectId) ?? NO_FIGURES) : homeFigures(subjectRecords)),
    [summary, subjectId, subjectRecords],
  );
  const stripRecords = summary ? (entryOf(summary.today, subjectId) ?? []) : subjectRecords;
  const rhythmRecords = useMemo(() => data.sessions.filter((s) => isRhythmRecordTask(s.task)), [data]);
  useEffect(() => {
    if (summary || !subjectId) return;
    const timer = setTimeout(() => {
      recordsModule()
        .then((m) => m.recordsView(subjectRecords, new Date()))
        .catch(() => undefined);
    }, RECORDS_AHEAD_MS);
    return () => clearTimeout(timer);
  }, [summary, subjectId, subjectRecords]);
  const staff = isStaff(account);
  const prescription = usePrescription(subject?.id);

  // On entering a view that starts at its top.
  useLayoutEffect(() => {
    if (scrollsToTop(flow.view, flow.setup.task)) window.scrollTo?.(0, 0);
  }, [flow.view]); // eslint-disable-line react-hooks/exhaustive-deps

  const navigate = (view: View) => dispatch({ type: "navigated", view });

  const selectSubject = (id: string) => {
    saveSelectedParticipant(id);
    dispatch({ type: "subjectSelected", subjectId: id });
  };

  const openGame = (task: string) => dispatch({ type: "gameOpened", task });

  const openItem = (item: PrescriptionItem) => {
    if (!holdsChoices(flow)) savePlayMode("free");
    dispatch({ type: "itemOpened", item, hint: prescriptionLabel(prescription, item) });
  };

  // A choice held while the home showed its summary is opened once the data is here.
  useEffect(() => {
    const { held } = flow;
    if (holdsChoices(flow) || !held) return;
    if (held.kind === "game") openGame(held.task);
    else openItem(held.item);
  }, [flow.summary, flow.held]); // eslint-disable-line react-hooks/exhaustive-deps

  const startLevel = (level: number, task?: string) => dispatch({ type: "levelStarted", level, task });

  const changeColorConfig = (config: ColorConfig) => {
    saveColorSettings(config);
    dispatch({ type: "setupEdited", changes: { colorConfig: config } });
  };
  /** Changes the play settings; all but the two-hand configuration are stored. */
  const changeSettings = (changes: Partial<PlaySettings>) => {
    if (changes.soundMode !== undefined) saveSoundMode(changes.soundMode);
    if (changes.volumes !== undefined) saveAudioVolumes(changes.volumes);
    if (changes.playMode !== undefined) savePlayMode(changes.playMode);
    if (changes.smartTempo !== undefined) saveSmartTempo(changes.smartTempo);
    dispatch({ type: "settingsChanged", changes });
  };

  const saveRun = async (record: SessionRecord) => {
    const plan = planRunSave(flow, record, totalPausedMs);
    if (plan.kind === "cancelled") dispatch({ type: "trainingCancelled" });
    if (plan.kind !== "save" || !account) return;
    // The run is on its way to the disk at once, alone; the data file takes it after.
    const noted = notePendingRun(plan.record, plan.owner).then(
      () => true,
      () => false,
    );
    dispatch({ type: "saveStarted", record: plan.record });
    const failure = await writeRun(plan.record, plan.owner, { loadTrainingData, appendSession });
    if (failure === null)
      void noted.then((ok) => {
        if (ok) void clearPendingRun(plan.record.id).catch(() => undefined);
      });
    if (!mounted.current) return;
    if (failure === null) {
      try {
        await reloadShown(account, accounts);
      } catch {
        // the record is written; the next start shows it
      }
      if (!isAssessmentProtocol(plan.record)) recordGameInPrescription(plan.record);
    }
    dispatch({ type: "saveFinished", failed: failure !== null });
  };

  const retrySave = () => {
    if (lastRecord) void saveRun(lastRecord);
  };

  const addSubject = async (input: NewSubject): Promise<string | void> => {
    if (!account) return SUBJECT_SAVE_FAILED;
    const name = cleanName(input.name);
    if (!name) return SUBJECT_NAME_REQUIRED;
    if (nameTooLong(name)) return NAME_TEXTS.tooLong;
    try {
      const created = createParticipant(name, input.birthDate, input.gender, account.id);
      const own = await loadTrainingData(account.id);
      await saveTrainingData({ ...own, participants: [...own.participants, created] }, account.id);
      await reloadShown(account, accounts);
      saveSelectedParticipant(created.id);
      dispatch({ type: "subjectAdded", subjectId: created.id });
    } catch (error) {
      return userErrorText(error, SUBJECT_SAVE_FAILED);
    }
  };

  const logOut = async () => {
    generation.current += 1;
    dispatch({ type: "signOutStarted" });
    try {
      await signOut();
    } catch {
      // signing out only clears the current account; a failed save is reported by the store
    }
    dispatch({ type: "signedOut" });
  };

  // Storage notices reach the user on every screen, the gates and the sign-in included.
  const setAsideDataFile = async () => {
    await setAsideDamagedDataFile(account ? shownAccounts(account, accounts).ids : []);
    if (account) await reloadShown(account, accounts);
  };
  const banner = (
    <>
      {flow.issue && (
        <StorageBanner
          key={flow.issue.id}
          issue={flow.issue}
          onClose={() => dispatch({ type: "issueClosed" })}
          onSetAside={setAsideDataFile}
        />
      )}
      {restarted !== undefined && <RestartNotice reason={restarted} onClose={() => setRestarted(undefined)} />}
    </>
  );
  if (!flow.ready) return <LoadingPanel text={APP_TEXTS.loadingData} />;
  if (!flow.agreed) {
    return (
      <>
        {banner}
        <AgreementGate
          onAccept={() => {
            saveAgreementAccepted();
            dispatch({ type: "agreementAccepted" });
          }}
        />
      </>
    );
  }
  if (!account) {
    return (
      <>
        {banner}
        <SignInScreen
          onSignedIn={(signedIn) => {
            dispatch({ type: "signInStarted" });
            void start(signedIn);
          }}
        />
      </>
    );
  }

  const topBar = (mode: "home" | "page") => (
    <TopBar
      mode={mode}
      profile={profile}
      subjects={subjects}
      subject={subject}
      staff={staff}
      accountName={shortName(account.name)}
      onSelectSubject={selectSubject}
      onMembers={() => navigate("members")}
      onAccounts={() => navigate("accounts")}
      onSignOut={() => void logOut()}
      onBack={() => navigate("home")}
    />
  );

  const homeScreen = (
    <HomeScreen
      topBar={topBar("home")}
      hasSubject={!!subject}
      figures={figures}
      version={APP_VERSION}
      prescriptionStrip={
        prescription && (
          <PrescriptionStrip
            prescription={prescription}
            records={stripRecords}
            onOpenItem={openItem}
            onReassess={() => navigate("assessment")}
          />
        )
      }
      onOpenGame={openGame}
      onAssessment={() => navigate("assessment")}
      onRecords={() => {
        // Once its module is here the records screen shows at once. Should it still be on the
        // way, the home stays until the screen can show: no loading panel flashes up between.
        if (recordsScreen.ready()) navigate("records");
        else startTransition(() => navigate("records"));
      }}
      onLeaderboard={() => navigate("leaderboard")}
      onMembers={() => navigate("members")}
    />
  );

  const shown = shownView(flow);
  let content: ReactNode = homeScreen;
  // The screens of the current subject.
  if (subject) {
    if (shown === "settings") {
      content = (
        <GameSettingsScreen
          subject={subject}
          records={subjectRecords}
          task={setup.task}
          level={setup.level}
          bpm={setup.bpm}
          durationSeconds={setup.durationSeconds}
          soundMode={flow.soundMode}
          volumes={flow.volumes}
          colorConfig={setup.colorConfig}
          dualConfig={flow.dualConfig}
          playMode={flow.playMode}
          smartTempo={flow.smartTempo}
          hint={setup.hint}
          topBar={topBar("page")}
          onLevelChange={(level) => dispatch({ type: "setupEdited", changes: { level } })}
          onBpmChange={(bpm) => dispatch({ type: "setupEdited", changes: { bpm } })}
          onDurationChange={(durationSeconds) => dispatch({ type: "setupEdited", changes: { durationSeconds } })}
          onSoundModeChange={(soundMode) => changeSettings({ soundMode })}
          onVolumesChange={(volumes) => changeSettings({ volumes })}
          onColorConfigChange={changeColorConfig}
          onDualConfigChange={(dualConfig) => changeSettings({ dualConfig })}
          onPlayModeChange={(playMode) => changeSettings({ playMode })}
          onSmartTempoChange={(smartTempo) => changeSettings({ smartTempo })}
          onBack={() => navigate("home")}
          onStart={() => dispatch({ type: "freeStarted" })}
          onStartLevel={(n) => startLevel(n)}
        />
      );
    } else if (shown === "training") {
      content = (
        <TrainingView
          task={setup.task}
          participantId={subject.id}
          level={setup.level}
          bpm={setup.bpm}
          durationSeconds={setup.durationSeconds}
          soundMode={flow.soundMode}
          musicVolume={flow.volumes.music}
          effectsVolume={flow.volumes.effects}
          colorConfig={setup.colorConfig}
          dualConfig={flow.dualConfig}
          driveReplayConfig={setup.driveReplay}
          onCancel={() => dispatch({ type: "trainingCancelled" })}
          onSave={(record) => void saveRun(record)}
        />
      );
    } else if (shown === "result" && lastRecord) {
      content = isAssessmentRecord(lastRecord) ? (
        <RhythmAssessmentReport
          participant={subject}
          session={lastRecord}
          saveFailed={saveFailed}
          onRetrySave={retrySave}
          onRetry={() => navigate("assessment")}
          onDone={() => navigate("home")}
          onPrescribe={(assessed) => {
            savePrescription(buildPrescription(subject.id, assessed));
            navigate("home");
          }}
        />
      ) : (
        <ResultView
          record={lastRecord}
          subject={subject}
          records={subjectRecords}
          saveFailed={saveFailed}
          profile={profile}
          onAgain={() => dispatch({ type: "replayed", adjust: false })}
          onAdjust={() => dispatch({ type: "replayed", adjust: true })}
          onHome={() => navigate("home")}
          onNextLevel={(n, task) => startLevel(n, task)}
          onNextColorLevel={(level) => {
            const colorConfig = { ...setup.colorConfig, level };
            saveColorSettings(colorConfig);
            dispatch({ type: "colorLevelOpened", colorConfig });
          }}
        />
      );
    } else if (shown === "records") {
      content = (
        <RecordsScreen
          topBar={topBar("page")}
          subjectName={shortName(subject.name)}
          records={subjectRecords}
          onOpenRecord={(record) => dispatch({ type: "recordOpened", record })}
          onOpenLeaderboard={() => navigate("leaderboard")}
        />
      );
    } else if (shown === "assessment") {
      content = (
        <RhythmAssessment
          participant={{ id: subject.id, name: shortName(subject.name) }}
          soundMode={flow.soundMode}
          volume={flow.volumes.music}
          initialAssessment={
            isAssessmentRecord(lastRecord) && lastRecord.participantId === subject.id ? lastRecord.rhythmAssessment : undefined
          }
          onComplete={(record) => void saveRun(record)}
          onCancel={() => navigate("home")}
        />
      );
    }
  }
  if (shown === "leaderboard") {
    content = (
      <LeaderboardScreen
        topBar={topBar("page")}
        records={rhythmRecords}
        subjects={subjects.map((p) => ({ id: p.id, name: shortName(p.name), age: ageFromBirthDate(p.birthDate) }))}
        currentSubjectId={subjectId}
      />
    );
  } else if (shown === "members") {
    content = (
      <MembersScreen
        subjects={subjects}
        records={rhythmRecords.filter((r) => !isAssessmentProtocol(r))}
        currentSubjectId={subjectId}
        onSelect={(id) => {
          selectSubject(id);
          navigate("home");
        }}
        onAddSubject={addSubject}
      />
    );
  } else if (shown === "accounts") {
    content = (
      <AccountsView
        profile={profile}
        accounts={accounts}
        currentAccount={account}
        onAccountsChanged={(list) => dispatch({ type: "accountsChanged", accounts: list })}
      />
    );
  }

  const withHeader = shown === "members" || shown === "accounts" || shown === "result";
  return (
    <div className="app-frame" data-view={shown} aria-busy={summary ? true : undefined}>
      {banner}
      {withHeader && (
        <AppHeader
          view={shown}
          account={account}
          subjects={subjects}
          subjectId={subjectId}
          onSelectSubject={selectSubject}
          onNavigate={navigate}
          onSignOut={() => void logOut()}
        />
      )}
      <Suspense fallback={<LoadingPanel text={APP_TEXTS.openingScene} />}>{content}</Suspense>
    </div>
  );
}

function LoadingPanel({ text }: { text: string }) {
  return (
    <div className="app-loading" role="status" aria-live="polite">
      <img src={APP_ICON} alt="" />
      <p>{text}</p>
    </div>
  );
}

interface StorageBannerProps {
  issue: StorageIssue;
  onClose: () => void;
  onSetAside: () => Promise<void>;
}

/** A storage notice; one that offers setting the data file aside asks once more before it does. */
function StorageBanner({ issue, onClose, onSetAside }: StorageBannerProps) {
  const [stage, setStage] = useState<"notice" | "confirm" | "working">("notice");
  const confirm = () => {
    setStage("working");
    // A failure brings a notice of its own, which takes this one's place.
    onSetAside().catch(() => setStage("notice"));
  };
  return (
    <div className="app-banner" role="alert">
      <strong>{APP_TEXTS.bannerTitle}</strong>
      <span>{stage === "notice" ? issue.message : APP_TEXTS.bannerSetAsideConfirm}</span>
      {issue.wayOut === "setAsideDataFile" && stage === "notice" && (
        <button type="button" onClick={() => setStage("confirm")}>
          {APP_TEXTS.bannerSetAside}
        </button>
      )}
      {stage !== "notice" && (
        <>
          <button type="button" className="app-banner-confirm" disabled={stage === "working"} onClick={confirm}>
            {stage === "working" ? APP_TEXTS.bannerWorking : APP_TEXTS.bannerConfirm}
          </button>
          <button type="button" disabled={stage === "working"} onClick={() => setStage("notice")}>
            {APP_TEXTS.bannerCancel}
          </button>
        </>
      )}
      {stage === "notice" && (
        <button type="button" onClick={onClose}>
          {APP_TEXTS.bannerClose}
        </button>
      )}
    </div>
  );
}

interface AppHeaderProps {
  view: View;
  account: Account;
  subjects: readonly Participant[];
  subjectId: string;
  onSelectSubject: (id: string) => void;
  onNavigate: (view: View) => void;
  onSignOut: () => void;
}

function AppHeader({ view, account, subjects, subjectId, onSelectSubject, onNavigate, onSignOut }: AppHeaderProps) {
  const nav = (target: View, label: string, disabled = false) => (
    <button
      type="button"
      className="app-nav"
      aria-current={view === target ? "page" : undefined}
      disabled={disabled}
      onClick={() => onNavigate(target)}
    >
      {label}
    </button>
  );
  return (
    <header className="app-header">
      <button type="button" className="app-brand" onClick={() => onNavigate("home")}>
        <img src={APP_ICON} alt="" />
        <span>{APP_TEXTS.brand}</span>
      </button>
      <nav className="app-navs">
        {nav("home", APP_TEXTS.navHome)}
        {nav("assessment", APP_TEXTS.navAssessment, subjects.length === 0 || !subjectId)}
        {nav("members", APP_TEXTS.navMembers)}
        {isStaff(account) && nav("accounts", APP_TEXTS.navAccounts)}
      </nav>
      <select
        className="app-subject"
        aria-label={APP_TEXTS.subjectSelector}
        value={subjectId}
        disabled={subjects.length === 0}
        onChange={(e) => onSelectSubject(e.target.value)}
      >
        {subjects.length === 0 ? (
          <option value="">{APP_TEXTS.noSubjectOption}</option>
        ) : (
          subjects.map((p) => (
            <option key={p.id} value={p.id}>
              {shortName(p.name)}
            </option>
          ))
        )}
      </select>
      <span className="app-account">
        {shortName(account.name)}
        <small>{roleLabel(account.role)}</small>
      </span>
      <button type="button" className="app-signout" onClick={onSignOut}>
        {APP_TEXTS.signOut}
      </button>
    </header>
  );
}

interface ResultViewProps {
  record: SessionRecord;
  subject: Participant;
  records: readonly SessionRecord[];
  saveFailed: boolean;
  profile: OrgProfile;
  onAgain: () => void;
  onAdjust: () => void;
  onHome: () => void;
  onNextLevel: (level: number, task: string) => void;
  onNextColorLevel: (level: number) => void;
}

function ResultView(props: ResultViewProps) {
  const { record } = props;
  const step = resultNextStep(record, props.saveFailed);
  const catalogue = catalogueEntry(record.task);
  const extraAction = step
    ? {
        label: step.label,
        onSelect: () =>
          step.kind === "level" ? props.onNextLevel(step.level, step.task) : props.onNextColorLevel(step.level),
      }
    : null;
  return (
    <ResultScreen
      subjectName={shortName(props.subject.name)}
      gameName={gameTitle(record.task, record)}
      parameterLine={resultParameterLine(record)}
      record={record}
      records={props.records}
      saveFailed={props.saveFailed}
      statusLine={resultStatusLine(record)}
      extraAction={extraAction}
      brainTag={catalogue?.tag ?? ""}
      org={props.profile}
      onAgain={catalogue ? props.onAgain : undefined}
      onAdjust={catalogue ? props.onAdjust : undefined}
      onHome={props.onHome}
    />
  );
}


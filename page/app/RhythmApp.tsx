// The training application: agreement, sign-in, the home screen and every view around
// it, with the settings that outlive one screen and the save of every finished run.
import { lazy, startTransition, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { APP_ICON } from "../art";
import { totalPausedMs } from "../rhythm/engine";
import { learnOutputLatency } from "../rhythm/outputLatency";
import {
  loadAudioVolumes,
  loadSoundMode,
  saveAudioVolumes,
  saveSoundMode,
  type AudioVolumes,
  type SoundMode,
} from "../rhythm/soundSettings";
import { getCurrentAccount, isStaff, listAccounts, roleLabel, signOut, type Account } from "../shell/auth";
import { subscribeStorageIssues, type StorageIssue } from "../shell/platform";
import { isRhythmRecordTask, type SessionRecord } from "../shell/records";
import type { ColorConfig } from "../games/color/types";
import { DEFAULT_DUAL_CONFIG, type DualRhythmConfig } from "../games/dual/patterns";
import { APP_VERSION } from "../shell/settings";
import {
  ageFromBirthDate,
  appendSession,
  createParticipant,
  emptyTrainingData,
  fileSaveTimes,
  loadTrainingData,
  loadTrainingDataWithTimes,
  openDataFileAhead,
  saveTrainingData,
  setAsideDamagedDataFile,
  type Participant,
  type SaveTimes,
  type TrainingData,
} from "../shell/trainingData";
import { PrescriptionStrip } from "../assessment/PrescriptionStrip";
import { buildPrescription, prescriptionLabel, type PrescriptionItem } from "../assessment/prescription";
import { recordGameInPrescription, savePrescription } from "../assessment/prescriptionStore";
import { isAssessmentRecord } from "../assessment/record";
import { usePrescription } from "../assessment/usePrescription";
import { loadColorSettings, saveColorSettings } from "../games/color/config";
import { catalogueEntry, gameTitle, isAssessmentProtocol, isBeatGame } from "../play/catalogue";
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
  type PlayMode,
} from "./preferences";
import { resultNextStep, resultParameterLine, resultStatusLine } from "./result/labels";
import { hasKeptTrials, owningAccount, storedRecord, writeRun } from "./runSaving";
import { rhythmLevels, suggestTempo } from "./settings/levels";
import { APP_TEXTS } from "./texts";
import {
  openGame as openGameSetup,
  openPrescribedItem,
  replayRun,
  startLevel as startLevelSetup,
  type TrainingSetup,
} from "./trainingFlow";
import type { NewSubject } from "./records/MembersScreen";
import { preloadedScreen } from "./preloadedScreen";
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

export const SUBJECT_NAME_REQUIRED = "请输入姓名";
const SUBJECT_SAVE_FAILED = "训练对象保存失败。";

// Storage notices can be raised before the application is on screen (its own start
// reads the stores); the latest one is kept here until the banner can show it.
let pendingIssue: StorageIssue | null = null;
subscribeStorageIssues((issue) => {
  pendingIssue = issue;
});

function initialSetup(): TrainingSetup {
  return {
    task: "rhythm",
    level: 2,
    bpm: 54,
    durationSeconds: 60,
    levelBeingPlayed: null,
    hint: "",
    colorConfig: loadColorSettings(),
    driveReplay: null,
  };
}

/** The accounts whose data is shown: staff see every account's subjects, merged. */
function shownAccounts(account: Account, accounts: readonly Account[]): { ids: string[]; merge: boolean } {
  if (!isStaff(account)) return { ids: [account.id], merge: false };
  const ids = accounts.map((a) => a.id);
  return { ids: ids.includes(account.id) ? ids : [account.id, ...ids], merge: true };
}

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

const activeSubjects = (data: TrainingData) => data.participants.filter((p) => !p.archived);

function chooseSubject(data: TrainingData, stored: string): string {
  const active = activeSubjects(data);
  if (active.some((p) => p.id === stored)) return stored;
  return active[0]?.id ?? "";
}

const errorText = (error: unknown, fallback: string) =>
  (error instanceof Error ? error.message : typeof error === "string" ? error : "") || fallback;

export default function RhythmApp() {
  const [ready, setReady] = useState(false);
  const [agreed, setAgreed] = useState(loadAgreementAccepted);
  const [account, setAccount] = useState<Account | null>(null);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [data, setData] = useState<TrainingData>(emptyTrainingData);
  const [subjectId, setSubjectId] = useState("");
  const [view, setView] = useState<View>("home");
  const [setup, setSetup] = useState<TrainingSetup>(initialSetup);
  const [soundMode, setSoundModeState] = useState<SoundMode>(loadSoundMode);
  const [volumes, setVolumesState] = useState<AudioVolumes>(loadAudioVolumes);
  const [dualConfig, setDualConfig] = useState<DualRhythmConfig>(DEFAULT_DUAL_CONFIG);
  const [playMode, setPlayModeState] = useState<PlayMode>(loadPlayMode);
  const [smartTempo, setSmartTempoState] = useState(loadSmartTempo);
  const [lastRecord, setLastRecord] = useState<SessionRecord | null>(null);
  const [saveFailed, setSaveFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [issue, setIssue] = useState<StorageIssue | null>(() => pendingIssue);
  const [profile, setProfile] = useState<OrgProfile>(loadOrgProfile);
  // While set, the home shows this summary and the whole data set is still on its way:
  // other screens wait on the home until the data is here, and so does opening a game.
  const [summary, setSummary] = useState<HomeSummary | null>(null);
  const mounted = useRef(true);
  // Each start and each sign-out takes a new number; a start that is no longer the latest
  // shows nothing of what it read.
  const generation = useRef(0);
  const summaryTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // A game or prescribed item chosen while the data is on its way, opened once it is here.
  const pendingOpen = useRef<(() => void) | null>(null);

  useEffect(() => {
    mounted.current = true;
    void learnOutputLatency();
    if (pendingIssue) setIssue(pendingIssue);
    const stop = subscribeStorageIssues(setIssue);
    const reloadProfile = () => setProfile(loadOrgProfile());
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
      const current = signedIn ?? (await getCurrentAccount());
      if (!current) return;
      recordsScreen.preload();
      const list = await listAccounts();
      // With a summary that still matches the file, the home shows at once; the whole data
      // set follows.
      const early = await matchingHomeSummary(current, list);
      if (early && stillLatest()) {
        const chosen = chooseSubject({ ...emptyTrainingData(), participants: early.participants }, loadSelectedParticipant());
        setAccount(current);
        setAccounts(list);
        setData({ ...emptyTrainingData(), participants: early.participants });
        setSummary(early);
        setSubjectId(chosen);
        setReady(true);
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
      const chosen = chooseSubject(shown, loadSelectedParticipant());
      if (chosen) saveSelectedParticipant(chosen);
      setAccount(current);
      setAccounts(list);
      setData(shown);
      setSummary(null);
      setSubjectId(chosen);
      if (!chosen) setView("members");
      keepHomeSummary(current.id, loaded.ids, shown, loaded.savedAt);
    } catch {
      // Nothing more to show than the sign-in screen; the stores report their own problems.
      if (stillLatest()) setSummary(null);
    } finally {
      if (stillLatest()) setReady(true);
    }
  }, [keepHomeSummary]);

  useEffect(() => {
    void start();
  }, [start]);

  const reloadShown = useCallback(
    async (current: Account, list: readonly Account[]) => {
      const { ids, data: shown, savedAt } = await loadShownData(current, list);
      if (mounted.current) {
        setData(shown);
        keepHomeSummary(current.id, ids, shown, savedAt);
      }
      return shown;
    },
    [keepHomeSummary],
  );

  const subjects = useMemo(() => activeSubjects(data), [data]);
  const subject = subjects.find((p) => p.id === subjectId);
  const subjectRecords = useMemo(
    () => data.sessions.filter((s) => s.participantId === subjectId && isRhythmRecordTask(s.task)),
    [data, subjectId],
  );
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

  const switchView = useCallback((next: View, task?: string) => {
    setView(next);
    if (next === "settings" || (next === "training" && task === "rhythmDrive")) window.scrollTo?.(0, 0);
  }, []);

  const selectSubject = (id: string) => {
    setSubjectId(id);
    saveSelectedParticipant(id);
    if (view === "result") setView("home");
  };

  const openGame = (task: string) => {
    if (summary) {
      pendingOpen.current = () => latest.current.openGame(task);
      return;
    }
    const next = openGameSetup(setup, task, subjectRecords, smartTempo, suggestTempo);
    setSetup(next);
    switchView(task === "rhythmDrive" ? "training" : "settings", task);
  };

  const startLevel = (n: number, task: string = setup.task) => {
    if (!startLevelSetup(setup, n, task, rhythmLevels)) return;
    setSetup((s) => startLevelSetup(s, n, task, rhythmLevels) ?? s);
    switchView("training", task);
  };

  const openItem = (item: PrescriptionItem) => {
    if (summary) {
      pendingOpen.current = () => latest.current.openItem(item);
      return;
    }
    changePlayMode("free");
    const next = openPrescribedItem(setup, item, subjectRecords, smartTempo, suggestTempo, prescriptionLabel(prescription, item));
    setSetup(next);
    switchView(item.task === "rhythmDrive" ? "training" : "settings", item.task);
  };

  // The handlers of this render, for a choice made before the data was here.
  const latest = useRef({ openGame, openItem });
  latest.current = { openGame, openItem };
  useEffect(() => {
    if (summary) return;
    const open = pendingOpen.current;
    pendingOpen.current = null;
    open?.();
  }, [summary]);

  const startFree = () => {
    // From the latest set-up: a change made just before (a duration choice) must not be lost.
    setSetup((s) => ({ ...s, levelBeingPlayed: null }));
    switchView("training", setup.task);
  };

  const changeColorConfig = (config: ColorConfig) => {
    saveColorSettings(config);
    setSetup((s) => ({ ...s, colorConfig: config }));
  };
  const changeSoundMode = (mode: SoundMode) => {
    saveSoundMode(mode);
    setSoundModeState(mode);
  };
  const changeVolumes = (next: AudioVolumes) => {
    saveAudioVolumes(next);
    setVolumesState(next);
  };
  const changePlayMode = (mode: PlayMode) => {
    savePlayMode(mode);
    setPlayModeState(mode);
  };
  const changeSmartTempo = (on: boolean) => {
    saveSmartTempo(on);
    setSmartTempoState(on);
  };

  const cancelTraining = () => switchView(setup.task === "rhythmDrive" ? "home" : "settings");

  const saveRun = async (record: SessionRecord) => {
    if (!account || saving) return;
    // A run that kept no trial is not a run: finishing it is the same as cancelling.
    if (!hasKeptTrials(record)) {
      cancelTraining();
      return;
    }
    const beat = isBeatGame(record.task) && !isAssessmentProtocol(record);
    const stored = storedRecord(record, {
      pausedMs: beat ? totalPausedMs() : 0,
      levelBeingPlayed: beat ? setup.levelBeingPlayed : null,
    });
    setLastRecord(stored);
    setSaveFailed(false);
    setSaving(true);
    const owner = owningAccount(
      data.participants.find((p) => p.id === stored.participantId) ?? subject,
      account.id,
    );
    const failure = await writeRun(stored, owner, { loadTrainingData, appendSession });
    if (!mounted.current) return;
    if (failure !== null) setSaveFailed(true);
    else {
      try {
        await reloadShown(account, accounts);
      } catch {
        // the record is written; the next start shows it
      }
      if (!isAssessmentProtocol(stored)) recordGameInPrescription(stored);
    }
    setSaving(false);
    switchView("result");
  };

  const retrySave = () => {
    if (lastRecord) void saveRun(lastRecord);
  };

  const replay = (adjust: boolean) => {
    if (!lastRecord) return;
    const plan = replayRun(setup, lastRecord, adjust, rhythmLevels);
    if (!plan) return;
    setSetup(plan.setup);
    switchView(plan.view, plan.setup.task);
  };

  const addSubject = async (input: NewSubject): Promise<string | void> => {
    if (!account) return SUBJECT_SAVE_FAILED;
    const name = input.name.trim();
    if (!name) return SUBJECT_NAME_REQUIRED;
    try {
      const created = createParticipant(name, input.birthDate, input.gender, account.id);
      const own = await loadTrainingData(account.id);
      await saveTrainingData({ ...own, participants: [...own.participants, created] }, account.id);
      await reloadShown(account, accounts);
      setSubjectId(created.id);
      saveSelectedParticipant(created.id);
      switchView("home");
    } catch (error) {
      return errorText(error, SUBJECT_SAVE_FAILED);
    }
  };

  const logOut = async () => {
    generation.current += 1;
    pendingOpen.current = null;
    setSummary(null);
    try {
      await signOut();
    } catch {
      // signing out only clears the current account; a failed save is reported by the store
    }
    setAccount(null);
    setAccounts([]);
    setData(emptyTrainingData());
    setSubjectId("");
    setLastRecord(null);
    setView("home");
  };

  // Storage notices reach the user on every screen, the gates and the sign-in included.
  const setAsideDataFile = async () => {
    await setAsideDamagedDataFile(account ? shownAccounts(account, accounts).ids : []);
    if (account) await reloadShown(account, accounts);
  };
  const banner = issue && <StorageBanner key={issue.id} issue={issue} onClose={() => setIssue(null)} onSetAside={setAsideDataFile} />;
  if (!ready) return <LoadingPanel text={APP_TEXTS.loadingData} />;
  if (!agreed) {
    return (
      <>
        {banner}
        <AgreementGate
          onAccept={() => {
            saveAgreementAccepted();
            setAgreed(true);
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
            setReady(false);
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
      accountName={account.name}
      onSelectSubject={selectSubject}
      onMembers={() => switchView("members")}
      onAccounts={() => switchView("accounts")}
      onSignOut={() => void logOut()}
      onBack={() => switchView("home")}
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
            onReassess={() => switchView("assessment")}
          />
        )
      }
      onOpenGame={openGame}
      onAssessment={() => switchView("assessment")}
      onRecords={() => {
        // Once its module is here the records screen shows at once. Should it still be on the
        // way, the home stays until the screen can show: no loading panel flashes up between.
        if (recordsScreen.ready()) switchView("records");
        else startTransition(() => switchView("records"));
      }}
      onLeaderboard={() => switchView("leaderboard")}
      onMembers={() => switchView("members")}
    />
  );

  let content: ReactNode = homeScreen;
  let shown: View = "home";
  // Until the whole data set is here, every other screen waits on the home.
  const wanted: View = summary ? "home" : view;
  if (wanted === "settings" && subject && setup.task !== "rhythmDrive") {
    shown = "settings";
    content = (
      <GameSettingsScreen
        subject={subject}
        records={subjectRecords}
        task={setup.task}
        level={setup.level}
        bpm={setup.bpm}
        durationSeconds={setup.durationSeconds}
        soundMode={soundMode}
        volumes={volumes}
        colorConfig={setup.colorConfig}
        dualConfig={dualConfig}
        playMode={playMode}
        smartTempo={smartTempo}
        hint={setup.hint}
        topBar={topBar("page")}
        onLevelChange={(level) => setSetup((s) => ({ ...s, level }))}
        onBpmChange={(bpm) => setSetup((s) => ({ ...s, bpm }))}
        onDurationChange={(durationSeconds) => setSetup((s) => ({ ...s, durationSeconds }))}
        onSoundModeChange={changeSoundMode}
        onVolumesChange={changeVolumes}
        onColorConfigChange={changeColorConfig}
        onDualConfigChange={setDualConfig}
        onPlayModeChange={changePlayMode}
        onSmartTempoChange={changeSmartTempo}
        onBack={() => switchView("home")}
        onStart={startFree}
        onStartLevel={(n) => startLevel(n)}
      />
    );
  } else if ((wanted === "training" || (wanted === "settings" && setup.task === "rhythmDrive")) && subject) {
    shown = "training";
    content = (
      <TrainingView
        task={setup.task}
        participantId={subject.id}
        level={setup.level}
        bpm={setup.bpm}
        durationSeconds={setup.durationSeconds}
        soundMode={soundMode}
        musicVolume={volumes.music}
        effectsVolume={volumes.effects}
        colorConfig={setup.colorConfig}
        dualConfig={dualConfig}
        driveReplayConfig={setup.driveReplay}
        onCancel={cancelTraining}
        onSave={(record) => void saveRun(record)}
      />
    );
  } else if (wanted === "result" && subject && lastRecord) {
    shown = "result";
    content = isAssessmentRecord(lastRecord) ? (
      <RhythmAssessmentReport
        participant={subject}
        session={lastRecord}
        saveFailed={saveFailed}
        onRetrySave={retrySave}
        onRetry={() => switchView("assessment")}
        onDone={() => switchView("home")}
        onPrescribe={(assessed) => {
          savePrescription(buildPrescription(subject.id, assessed));
          switchView("home");
        }}
      />
    ) : (
      <ResultView
        record={lastRecord}
        subject={subject}
        records={subjectRecords}
        saveFailed={saveFailed}
        profile={profile}
        onAgain={() => replay(false)}
        onAdjust={() => replay(true)}
        onHome={() => switchView("home")}
        onNextLevel={(n, task) => startLevel(n, task)}
        onNextColorLevel={(level) => {
          changeColorConfig({ ...setup.colorConfig, level });
          setSetup((s) => ({ ...s, task: "rhythmColor" }));
          switchView("settings");
        }}
      />
    );
  } else if (wanted === "records" && subject) {
    shown = "records";
    content = (
      <RecordsScreen
        topBar={topBar("page")}
        subjectName={subject.name}
        records={subjectRecords}
        onOpenRecord={(record) => {
          setLastRecord(record);
          setSaveFailed(false);
          switchView("result");
        }}
        onOpenLeaderboard={() => switchView("leaderboard")}
      />
    );
  } else if (wanted === "leaderboard") {
    shown = "leaderboard";
    content = (
      <LeaderboardScreen
        topBar={topBar("page")}
        records={rhythmRecords}
        subjects={subjects.map((p) => ({ id: p.id, name: p.name, age: ageFromBirthDate(p.birthDate) }))}
        currentSubjectId={subjectId}
      />
    );
  } else if (wanted === "members") {
    shown = "members";
    content = (
      <MembersScreen
        subjects={subjects}
        records={rhythmRecords.filter((r) => !isAssessmentProtocol(r))}
        currentSubjectId={subjectId}
        onSelect={(id) => {
          selectSubject(id);
          switchView("home");
        }}
        onAddSubject={addSubject}
      />
    );
  } else if (wanted === "accounts" && staff) {
    shown = "accounts";
    content = (
      <AccountsView profile={profile} accounts={accounts} currentAccount={account} onAccountsChanged={setAccounts} />
    );
  } else if (wanted === "assessment" && subject) {
    shown = "assessment";
    content = (
      <RhythmAssessment
        participant={{ id: subject.id, name: subject.name }}
        soundMode={soundMode}
        volume={volumes.music}
        initialAssessment={
          isAssessmentRecord(lastRecord) && lastRecord.participantId === subject.id ? lastRecord.rhythmAssessment : undefined
        }
        onComplete={(record) => void saveRun(record)}
        onCancel={() => switchView("home")}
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
          onNavigate={switchView}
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
              {p.name}
            </option>
          ))
        )}
      </select>
      <span className="app-account">
        {account.name}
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
      subjectName={props.subject.name}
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


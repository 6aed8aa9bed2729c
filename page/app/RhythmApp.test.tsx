// @vitest-environment jsdom
// The application root over the real account and data stores, inside a fake shell. The
// screens of other modules are replaced by stand-ins that hand their props to the test,
// so that each test can press what the user would press on them.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../rhythm/testing/render";
import { AUTH_FILE, AUTH_KEY, AUTH_TEXTS, type Account } from "../shell/auth";
import { reportStorageIssue } from "../shell/platform";
import type { SessionRecord } from "../shell/records";
import { FakeShell, installFakeShell, removeFakeShell } from "../shell/testing/fakeShell";
import { FakeStorage } from "../shell/testing/fakeStorage";
import { DATA_FILE, DATA_TEXTS, emptyTrainingData, saveTrainingData, type Participant } from "../shell/trainingData";
import { AGREEMENT_KEY, SELECTED_PARTICIPANT_KEY } from "./preferences";
import RhythmApp, { SUBJECT_NAME_REQUIRED } from "./RhythmApp";
import { APP_TEXTS } from "./texts";

const seen = vi.hoisted(() => ({ props: {} as Record<string, Record<string, unknown>> }));

vi.mock("./settings/GameSettingsScreen", () => ({
  GameSettingsScreen: (props: Record<string, unknown>) => {
    seen.props.settings = props;
    return <div data-screen="settings">{String(props.task)}</div>;
  },
}));
vi.mock("./training/TrainingView", () => ({
  TrainingView: (props: Record<string, unknown>) => {
    seen.props.training = props;
    return <div data-screen="training">{String(props.task)}</div>;
  },
}));
vi.mock("./result/ResultScreen", () => ({
  ResultScreen: (props: Record<string, unknown>) => {
    seen.props.result = props;
    return <div data-screen="result" />;
  },
}));
vi.mock("./records/RecordsScreen", () => ({
  RecordsScreen: (props: Record<string, unknown>) => {
    seen.props.records = props;
    return <div data-screen="records" />;
  },
}));
vi.mock("./records/MembersScreen", () => ({
  MembersScreen: (props: Record<string, unknown>) => {
    seen.props.members = props;
    return <div data-screen="members" />;
  },
}));

let shell: FakeShell;
let storage: FakeStorage;
let app: Rendered | undefined;
let serial = 0;

beforeEach(() => {
  seen.props = {};
  storage = new FakeStorage();
  vi.stubGlobal("localStorage", storage);
  storage.data.set(AGREEMENT_KEY, "1");
  shell = installFakeShell(new FakeShell());
  window.scrollTo = () => {};
});

afterEach(() => {
  app?.unmount();
  app = undefined;
  removeFakeShell();
  vi.unstubAllGlobals();
});

// Every test has its own ids: the data store remembers unreadable accounts for a page load.
function account(role: Account["role"], name: string): Account {
  serial += 1;
  return { id: `acc-${serial}`, name, role, phone: `1380000${String(serial).padStart(4, "0")}`, createdAt: "2026-01-01T00:00:00.000Z" };
}

function subject(owner: Account, name: string, fields: Partial<Participant> = {}): Participant {
  serial += 1;
  return {
    id: `sub-${serial}`,
    accountId: owner.id,
    name,
    gender: "female",
    notes: "",
    archived: false,
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    ...fields,
  };
}

function seed(accounts: Account[], signedIn: Account, data: Record<string, Participant[]>) {
  shell.seedFile(AUTH_FILE, AUTH_KEY, { accounts, currentAccountId: signedIn.id });
  for (const [accountId, participants] of Object.entries(data)) {
    shell.seedFile(DATA_FILE, `primary:${accountId}`, { participants, sessions: [] });
  }
}

function run(participantId: string, task = "rhythm", fields: Partial<SessionRecord> = {}): SessionRecord {
  serial += 1;
  return {
    id: `run-${serial}`,
    participantId,
    task,
    protocolVersion: "rhythm-v2",
    startedAt: new Date(Date.now() - 60_000).toISOString(),
    endedAt: new Date().toISOString(),
    durationSeconds: 30,
    configuredDurationSeconds: 30,
    bpm: 54,
    startLevel: 1,
    mode: "practice",
    trials: [{ id: "t", expectedAtMs: 0, tapAtMs: 5, timingErrorMs: 5, correct: true, reactionTimeMs: 5, answeredAt: "", inputSource: "screen" }],
    ...fields,
  };
}

async function until(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 200; i += 1) {
    if (check()) return;
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
    });
  }
  throw new Error(`timed out waiting for ${what}`);
}

const fileWrites = () => shell.callsOf("plugin:store|set").length + shell.callsOf("plugin:store|commit").length;
const screen = () => app!.container.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null;
const frameView = () => app!.container.querySelector(".app-frame")?.getAttribute("data-view") ?? null;
const text = () => app!.container.textContent ?? "";
const sessionsOf = (accountId: string) =>
  ((shell.fileValue(DATA_FILE, `primary:${accountId}`) as { sessions?: SessionRecord[] } | undefined)?.sessions ?? []);

async function start(): Promise<void> {
  app = render(<RhythmApp />);
  await until(() => !text().includes("正在读取账号和节奏训练数据…"), "the start");
}

function click(label: string): void {
  const button = [...app!.container.querySelectorAll("button")].find((b) => b.textContent?.includes(label));
  if (!button) throw new Error(`no button ${label}`);
  act(() => button.click());
}

async function call(screenName: string, handler: string, ...args: unknown[]): Promise<unknown> {
  let result: unknown;
  await act(async () => {
    result = await (seen.props[screenName]![handler] as (...a: unknown[]) => unknown)(...args);
  });
  return result;
}

describe("start", () => {
  it("an archived or unknown stored subject falls back to the first active one", async () => {
    const staff = account("staff", "老师");
    const archived = subject(staff, "旧", { archived: true });
    const first = subject(staff, "小明");
    seed([staff], staff, { [staff.id]: [archived, first, subject(staff, "小红")] });
    storage.data.set(SELECTED_PARTICIPANT_KEY, archived.id);
    await start();
    expect(frameView()).toBe("home");
    expect(storage.data.get(SELECTED_PARTICIPANT_KEY)).toBe(first.id);
    expect((app!.container.querySelector(".topbar select") as HTMLSelectElement).value).toBe(first.id);
  });

  it("without an active subject the application opens on the subjects", async () => {
    const staff = account("staff", "老师");
    seed([staff], staff, { [staff.id]: [subject(staff, "旧", { archived: true })] });
    await start();
    await until(() => screen() === "members", "the members screen");
  });

  it("a student without subjects gets one named after the account", async () => {
    const student = account("student", "小刚");
    seed([account("staff", "老师"), student], student, {});
    await start();
    const saved = shell.fileValue(DATA_FILE, `primary:${student.id}`) as { participants: Participant[] };
    expect(saved.participants).toEqual([expect.objectContaining({ name: "小刚", accountId: student.id, gender: "unspecified" })]);
    expect(frameView()).toBe("home");
  });

  it("an unreadable data file never keeps the loading panel: the application opens with the storage banner", async () => {
    const student = account("student", "小刚");
    seed([student], student, {});
    shell.unreadableFiles.add(DATA_FILE);
    await start();
    await until(() => screen() === "members", "the members screen");
    const banner = app!.container.querySelector("[role=alert]");
    expect(banner?.textContent).toContain("数据保存提醒");
    expect(banner?.textContent).toContain(DATA_TEXTS.saveBlockedIssue);

    // The way out, confirmed once: the file is set aside and the subject kept in the recovery
    // copy lands in a fresh one.
    click("另存损坏文件并新建");
    expect(app!.container.querySelector("[role=alert]")?.textContent).toContain("原文件不会被删除");
    click("取消");
    expect(app!.container.querySelector("[role=alert]")?.textContent).toContain(DATA_TEXTS.saveBlockedIssue);
    click("另存损坏文件并新建");
    click("确认另存");
    await until(() => text().includes("已将无法读取的数据文件改名为"), "the notice of the fresh file");
    const saved = shell.fileValue(DATA_FILE, `primary:${student.id}`) as { participants: Participant[] };
    expect(saved.participants).toEqual([expect.objectContaining({ name: "小刚" })]);
  });

  it("storage notices are shown above the agreement and sign-in screens too", async () => {
    // A damaged account file and no recovery copy: registration would fail every time, and
    // only the notice says why.
    shell.unreadableFiles.add(AUTH_FILE);
    localStorage.removeItem("vx-rhythm-agreement");
    await start();
    await until(() => app!.container.querySelector(".gate") !== null, "the agreement gate");
    expect(app!.container.querySelector("[role=alert]")?.textContent).toContain(AUTH_TEXTS.fileUnreadable);
    localStorage.setItem("vx-rhythm-agreement", "1");
    app!.unmount();
    await start();
    await until(() => text().includes("进入Tempodeck"), "the sign-in screen");
    expect(app!.container.querySelector("[role=alert]")?.textContent).toContain(AUTH_TEXTS.fileUnreadable);
  });

  it("a storage notice raised before the application is on screen is shown", async () => {
    const staff = account("staff", "老师");
    seed([staff], staff, { [staff.id]: [subject(staff, "小明")] });
    reportStorageIssue("早先的提醒");
    await start();
    expect(app!.container.querySelector("[role=alert]")?.textContent).toContain("早先的提醒");
    click("关闭");
    expect(app!.container.querySelector("[role=alert]")).toBeNull();
  });
});

describe("a page loaded again after its process ended", () => {
  afterEach(() => {
    delete window.__WEXEL_PAGE_RESTARTED__;
  });

  it.each([
    ["crashed", APP_TEXTS.restartedTitle, APP_TEXTS.restartedText],
    ["soundOutput", APP_TEXTS.soundRestartedTitle, APP_TEXTS.soundRestartedText],
  ])("opens signed in on the home with a notice saying why it was loaded again (%s), which the user closes", async (reason, title, said) => {
    const staff = account("staff", "老师");
    seed([staff], staff, { [staff.id]: [subject(staff, "小明")] });
    window.__WEXEL_PAGE_RESTARTED__ = { reason };
    await start();
    expect(frameView()).toBe("home");
    expect(app!.container.querySelector("[role=status].app-banner")?.textContent).toContain(said);
    click(APP_TEXTS.restartedClose);
    expect(text()).not.toContain(title);
  });

  it("a page loaded as usual shows no such notice", async () => {
    const staff = account("staff", "老师");
    seed([staff], staff, { [staff.id]: [subject(staff, "小明")] });
    await start();
    expect(frameView()).toBe("home");
    expect(text()).not.toContain(APP_TEXTS.restartedTitle);
  });
});

describe("start from the home summary", () => {
  // Held reads are let go after each test: the data store's queue is shared by the page.
  let releases: Array<() => void> = [];
  afterEach(() => {
    for (const release of releases) release();
    releases = [];
  });

  // Holds the reads of every account's training data until the returned function is called.
  function holdDataReads(): () => void {
    const read = shell.handlers.get("plugin:store|get")!;
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    releases.push(release);
    shell.handlers.set("plugin:store|get", async (args, raw, headers) => {
      if (String(args.key).startsWith("primary:")) await gate;
      return read(args, raw, headers);
    });
    return release;
  }

  const busy = () => app!.container.querySelector(".app-frame")?.getAttribute("aria-busy") === "true";
  const figure = (label: string) =>
    [...app!.container.querySelectorAll(".home-figure")].find((f) => f.querySelector("dt")?.textContent === label)?.querySelector("dd")
      ?.textContent;

  // The next start is a new page load: a new bridge to the same files and local storage.
  function newPageLoad() {
    const files = shell.files;
    shell = installFakeShell(new FakeShell());
    for (const [path, entries] of files) shell.files.set(path, entries);
  }

  async function startedOnce() {
    const staff = account("staff", "老师");
    const own = subject(staff, "小明");
    seed([staff], staff, { [staff.id]: [own] });
    shell.seedFile(DATA_FILE, `primary:${staff.id}`, { participants: [own], sessions: [run(own.id), run(own.id), run(own.id, "rhythmDrum")] });
    shell.seedFile(DATA_FILE, `lastSavedAt:${staff.id}`, "2026-12-01T08:00:00.000Z");
    await start();
    await until(() => storage.data.has(`homeSummary:${staff.id}`), "the home summary");
    app!.unmount();
    app = undefined;
    newPageLoad();
    return { staff, own };
  }

  it("shows the home and its figures before the data set is read; a game chosen meanwhile opens once it is", async () => {
    const { own } = await startedOnce();
    const release = holdDataReads();
    await start();
    expect(frameView()).toBe("home");
    expect(busy()).toBe(true);
    expect(figure("累计训练")).toBe("3");
    // Screens that need the records wait on the home.
    click("训练记录");
    click("节奏鼓阵");
    expect(frameView()).toBe("home");
    expect(screen()).toBeNull();
    release();
    await until(() => screen() === "settings", "the settings screen");
    expect(busy()).toBe(false);
    expect((seen.props.settings!.records as SessionRecord[]).length).toBe(3);
    expect((seen.props.settings!.subject as Participant).id).toBe(own.id);
  });

  it("is not used once the data file was saved after it", async () => {
    const { staff, own } = await startedOnce();
    await saveTrainingData({ ...emptyTrainingData(), participants: [own] }, staff.id);
    newPageLoad();
    const release = holdDataReads();
    app = render(<RhythmApp />);
    await until(() => text().includes("正在读取账号和节奏训练数据…"), "the loading panel");
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(frameView()).toBeNull();
    release();
    await until(() => frameView() === "home", "the home");
    expect(busy()).toBe(false);
  });

  it("signing out while the data set is on its way keeps the sign-in screen", async () => {
    await startedOnce();
    const release = holdDataReads();
    await start();
    expect(busy()).toBe(true);
    act(() => (app!.container.querySelector("button[aria-label='菜单']") as HTMLButtonElement).click());
    click("退出登录");
    await until(() => frameView() === null, "the sign-in screen");
    release();
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(frameView()).toBeNull();
  });
});

describe("saving a run", () => {
  async function staffWithStudentsSubject() {
    const staff = account("staff", "老师");
    const student = account("student", "小刚");
    const theirs = subject(student, "小刚");
    const ours = subject(staff, "小明");
    seed([staff, student], staff, { [staff.id]: [ours], [student.id]: [theirs] });
    storage.data.set(SELECTED_PARTICIPANT_KEY, theirs.id);
    await start();
    return { staff, student, theirs };
  }

  it("a staff member's run of a student's subject goes to the student's account, with the level fields", async () => {
    const { staff, student, theirs } = await staffWithStudentsSubject();
    click("节奏鼓阵");
    await until(() => screen() === "settings", "the settings screen");
    await call("settings", "onStartLevel", 3);
    await until(() => screen() === "training", "the training view");
    expect(seen.props.training).toMatchObject({ task: "rhythmDrum", bpm: 66, level: 1, durationSeconds: 45 });
    const finished = run(theirs.id, "rhythmDrum", { protocolVersion: "rhythm-drum-v1" });
    await call("training", "onSave", finished);
    await until(() => screen() === "result", "the result screen");

    expect(sessionsOf(student.id)).toEqual([
      expect.objectContaining({ id: finished.id, rhythmLevel: 3, timingToleranceMs: 150, buttonLatencyMs: 39, recordKind: "participant", appVersion: "0.159.0" }),
    ]);
    // Nothing merged was written into the staff member's account.
    const staffData = shell.fileValue(DATA_FILE, `primary:${staff.id}`) as { participants: Participant[]; sessions: unknown[] };
    expect(staffData.sessions).toEqual([]);
    expect(staffData.participants.map((p) => p.accountId)).toEqual([staff.id]);
    expect(seen.props.result).toMatchObject({ saveFailed: false, subjectName: "小刚", gameName: "节奏鼓阵" });
    expect((seen.props.result!.records as SessionRecord[]).map((r) => r.id)).toContain(finished.id);
  });

  it("a run with no kept trial is not saved: finishing it returns like cancelling", async () => {
    const { student, theirs } = await staffWithStudentsSubject();
    click("节拍命中");
    await until(() => screen() === "settings", "the settings screen");
    await call("settings", "onStart");
    await until(() => screen() === "training", "the training view");
    const writes = fileWrites();
    await call("training", "onSave", run(theirs.id, "rhythm", { trials: [] }));
    await until(() => screen() === "settings", "the settings screen again");
    expect(fileWrites()).toBe(writes);
    expect(sessionsOf(student.id)).toEqual([]);
  });

  it("a failed save keeps the result on screen with the failure flag", async () => {
    const { theirs } = await staffWithStudentsSubject();
    click("节拍命中");
    await until(() => screen() === "settings", "the settings screen");
    await call("settings", "onStart");
    await until(() => screen() === "training", "the training view");
    shell.fail("plugin:store|commit");
    await call("training", "onSave", run(theirs.id));
    await until(() => screen() === "result", "the result screen");
    expect(seen.props.result).toMatchObject({ saveFailed: true });
    expect(app!.container.querySelector("[role=alert]")?.textContent).toContain(DATA_TEXTS.fileSaveFailedIssue);
  });

  it("the next level of an opened record is a level of that record's game", async () => {
    const { theirs } = await staffWithStudentsSubject();
    click("训练记录");
    await until(() => screen() === "records", "the records screen");
    await call("records", "onOpenRecord", run(theirs.id, "rhythmFruit", { protocolVersion: "rhythm-fruit-v1", rhythmLevel: 2 }));
    await until(() => screen() === "result", "the result screen");
    const extra = seen.props.result!.extraAction as { label: string; onSelect: () => void };
    expect(extra.label).toContain("第 3 关");
    act(() => extra.onSelect());
    await until(() => screen() === "training", "the training view");
    expect(seen.props.training).toMatchObject({ task: "rhythmFruit", bpm: 66, level: 1, durationSeconds: 45 });
  });
});

describe("the prescription", () => {
  it("an item opens its game in free practice with its settings and hint; a matching saved run adjusts it", async () => {
    const staff = account("staff", "老师");
    const mine = subject(staff, "小明");
    seed([staff], staff, { [staff.id]: [mine] });
    const item = (task: string) => ({ task, bpm: 60, level: 2, seconds: 45, why: "同一速度反复稳拍，先求不乱" });
    const prescription = {
      participantId: mine.id,
      type: "unsteady",
      createdAt: new Date(Date.now() - 3_600_000).toISOString(),
      items: [item("rhythm"), item("rhythmDrum"), item("rhythmCannon")],
      basis: { medianMs: -30, sdMs: 40, missRate: 5, band: "adult", predicted: 60 },
    };
    storage.data.set("vx-rhythm-prescription-v1", JSON.stringify({ [mine.id]: prescription }));
    await start();
    expect(text()).toContain("今日处方");
    const strip = app!.container.querySelector('.rx-strip button[data-task="rhythmDrum"]') as HTMLButtonElement;
    act(() => strip.click());
    await until(() => screen() === "settings", "the settings screen");
    expect(seen.props.settings).toMatchObject({ task: "rhythmDrum", bpm: 60, level: 2, durationSeconds: 45, playMode: "free" });
    expect(String(seen.props.settings!.hint)).toMatch(/^训练处方：同一速度反复稳拍，先求不乱 · 评估多数提前 30 毫秒 · /);
    expect(storage.data.get("vx-rhythm-play-mode")).toBe("free");

    await call("settings", "onStart");
    await until(() => screen() === "training", "the training view");
    await call("training", "onSave", run(mine.id, "rhythmDrum", { protocolVersion: "rhythm-drum-v1", bpm: 60, startLevel: 2 }));
    await until(() => screen() === "result", "the result screen");
    const stored = JSON.parse(storage.data.get("vx-rhythm-prescription-v1")!)[mine.id];
    expect(stored.items[1]).toMatchObject({ task: "rhythmDrum", level: 3, bpm: 60, lastAccuracy: 100 });
    expect(stored.items[0]).toEqual(item("rhythm"));
  });
});

describe("subjects", () => {
  it("a name of only white space is refused and nothing is written", async () => {
    const staff = account("staff", "老师");
    seed([staff], staff, { [staff.id]: [] });
    await start();
    await until(() => screen() === "members", "the members screen");
    const writes = fileWrites();
    expect(await call("members", "onAddSubject", { name: " \t　", birthDate: null, gender: "female" })).toBe(SUBJECT_NAME_REQUIRED);
    expect(fileWrites()).toBe(writes);
  });

  it("a new subject is saved to the signed-in account, selected, and the home screen opens", async () => {
    const staff = account("staff", "老师");
    seed([staff], staff, { [staff.id]: [] });
    await start();
    await until(() => screen() === "members", "the members screen");
    expect(await call("members", "onAddSubject", { name: " 小美 ", birthDate: "2018-05-06", gender: "female" })).toBeUndefined();
    await until(() => frameView() === "home", "the home screen");
    const saved = (shell.fileValue(DATA_FILE, `primary:${staff.id}`) as { participants: Participant[] }).participants;
    expect(saved).toEqual([expect.objectContaining({ name: "小美", birthDate: "2018-05-06", accountId: staff.id })]);
    expect(storage.data.get(SELECTED_PARTICIPANT_KEY)).toBe(saved[0]!.id);
  });
});

import { describe, expect, it } from "vitest";
import { defaultColorConfig } from "../games/color/config";
import type { Account } from "../shell/auth";
import type { SessionRecord } from "../shell/records";
import { createParticipant, DATA_TEXTS, emptyTrainingData, type Participant, type TrainingData } from "../shell/trainingData";
import {
  chooseSubject,
  flowReducer,
  initialFlow,
  planRunSave,
  shownView,
  type FlowAction,
  type FlowState,
  type View,
} from "./appFlow";
import type { HomeSummary } from "./homeSummary";

const staff: Account = { id: "acc-staff", name: "老师", role: "staff", createdAt: "2026-01-01T00:00:00.000Z" };
const student: Account = { id: "acc-student", name: "小刚", role: "student", createdAt: "2026-01-01T00:00:00.000Z" };

const person = (name: string, accountId: string, fields: Partial<Participant> = {}): Participant => ({
  ...createParticipant(name, null, "female", accountId),
  ...fields,
});

const ours = person("小明", staff.id);
const theirs = person("小刚", student.id);

const run = (participantId: string, task = "rhythm", fields: Partial<SessionRecord> = {}): SessionRecord => ({
  id: `run-${participantId}-${task}`,
  participantId,
  task,
  protocolVersion: "rhythm-v2",
  startedAt: "2026-03-03T10:00:00.000Z",
  endedAt: "2026-03-03T10:01:00.000Z",
  durationSeconds: 60,
  startLevel: 1,
  mode: "practice",
  trials: [{ id: "t", expectedAtMs: 0, tapAtMs: 5, timingErrorMs: 5, correct: true, reactionTimeMs: 5, answeredAt: "", inputSource: "screen" }],
  ...fields,
});

const dataOf = (participants: Participant[], sessions: SessionRecord[] = []): TrainingData => ({
  ...emptyTrainingData(),
  participants,
  sessions,
});

const fresh = (): FlowState =>
  initialFlow({
    agreed: true,
    colorConfig: defaultColorConfig(),
    soundMode: "classic",
    volumes: { music: 1, effects: 1 },
    playMode: "levels",
    smartTempo: false,
    issue: null,
    profile: { name: "" },
  });

const apply = (state: FlowState, ...actions: FlowAction[]) => actions.reduce(flowReducer, state);

/** Staff signed in with two subjects, the student's one current, on the home screen. */
const signedIn = (): FlowState =>
  apply(
    fresh(),
    { type: "signInStarted" },
    { type: "dataLoaded", account: staff, accounts: [staff, student], data: dataOf([ours, theirs]), subjectId: theirs.id },
    { type: "startEnded" },
  );

const summary: HomeSummary = {
  accounts: [staff.id],
  savedAt: { [staff.id]: "2026-12-01T08:00:00.000Z" },
  participants: [ours],
  figures: { [ours.id]: { count: 3, accuracy: 100, medianErrorMs: 5, tendency: "偏慢", tapped: 3 } },
  today: { [ours.id]: [] },
};

describe("the road of one run", () => {
  it("sign-in, home, settings, training, save, result and back home", () => {
    let state = fresh();
    expect(state.ready).toBe(false);
    state = signedIn();
    expect(state).toMatchObject({ ready: true, account: staff, subjectId: theirs.id });
    expect(shownView(state)).toBe("home");

    state = apply(state, { type: "gameOpened", task: "rhythmDrum" });
    expect(shownView(state)).toBe("settings");
    expect(state.setup).toMatchObject({ task: "rhythmDrum", level: 2, levelBeingPlayed: null });
    state = apply(state, { type: "levelStarted", level: 3 });
    expect(shownView(state)).toBe("training");
    expect(state.setup).toMatchObject({ task: "rhythmDrum", bpm: 66, levelBeingPlayed: 3 });

    // The student's subject: the run is written to the student's account, with the level played.
    const plan = planRunSave(state, run(theirs.id, "rhythmDrum"), () => 0);
    expect(plan).toMatchObject({ kind: "save", owner: student.id, record: { participantId: theirs.id, rhythmLevel: 3 } });
    if (plan.kind !== "save") throw new Error("not saved");
    state = apply(state, { type: "saveStarted", record: plan.record });
    expect(state).toMatchObject({ saving: true, lastRecord: plan.record, saveFailed: false });
    // A second finish while the first save runs is not saved again.
    expect(planRunSave(state, run(theirs.id, "rhythmDrum"), () => 0)).toEqual({ kind: "ignored" });

    state = apply(state, { type: "saveFinished", failed: false });
    expect(state).toMatchObject({ saving: false, saveFailed: false });
    expect(shownView(state)).toBe("result");
    state = apply(state, { type: "navigated", view: "home" });
    expect(shownView(state)).toBe("home");
  });

  it("a failed save still shows the result, flagged; a retry clears the flag until it ends", () => {
    let state = apply(signedIn(), { type: "gameOpened", task: "rhythm" }, { type: "freeStarted" });
    const first = planRunSave(state, run(theirs.id), () => 0);
    if (first.kind !== "save") throw new Error("not saved");
    state = apply(state, { type: "saveStarted", record: first.record }, { type: "saveFinished", failed: true });
    expect(shownView(state)).toBe("result");
    expect(state).toMatchObject({ saveFailed: true, saving: false, lastRecord: first.record });

    state = apply(state, { type: "saveStarted", record: first.record });
    expect(state).toMatchObject({ saveFailed: false, saving: true });
    state = apply(state, { type: "saveFinished", failed: false });
    expect(state).toMatchObject({ saveFailed: false, lastRecord: first.record });
  });

  it("a save tried again stores the record as the first try did: the paused time is taken off once", () => {
    let state = apply(signedIn(), { type: "gameOpened", task: "rhythm" }, { type: "freeStarted" });
    const first = planRunSave(state, run(theirs.id), () => 12_340);
    if (first.kind !== "save") throw new Error("not saved");
    expect(first.record).toMatchObject({ durationSeconds: 47.7, pausedDurationMs: 12_340 });
    state = apply(state, { type: "saveStarted", record: first.record }, { type: "saveFinished", failed: true });
    const again = planRunSave(state, state.lastRecord!, () => 12_340);
    expect(again).toEqual(first);
  });

  it("a save that succeeds puts away the warning of an earlier failed save, and only that warning", () => {
    const warned = (message: string) =>
      apply(signedIn(), { type: "issueRaised", issue: { id: "i", message, occurredAt: "" } }, { type: "saveStarted", record: run(theirs.id) });
    expect(apply(warned(DATA_TEXTS.fileSaveFailedIssue), { type: "saveFinished", failed: false }).issue).toBeNull();
    expect(apply(warned(DATA_TEXTS.fileSaveFailedIssue), { type: "saveFinished", failed: true }).issue).not.toBeNull();
    expect(apply(warned(DATA_TEXTS.cacheWriteFailed), { type: "saveFinished", failed: false }).issue).not.toBeNull();
  });

  it.each([
    ["a beat game", "rhythm", "settings"],
    ["the drive game", "rhythmDrive", "home"],
  ])("a run of %s without a kept trial is not saved: it returns like cancelling", (_name, task, back) => {
    const state = apply(signedIn(), { type: "gameOpened", task }, { type: "freeStarted" });
    expect(shownView(state)).toBe("training");
    expect(planRunSave(state, run(theirs.id, task, { trials: [] }), () => 0)).toEqual({ kind: "cancelled" });
    expect(shownView(apply(state, { type: "trainingCancelled" }))).toBe(back);
  });

  it("the paused time and the level played count only for the beat games", () => {
    const state = apply(signedIn(), { type: "levelStarted", level: 4, task: "rhythm" });
    const paused = () => 12_340;
    const beat = planRunSave(state, run(theirs.id), paused);
    expect(beat).toMatchObject({ record: { pausedDurationMs: 12_340, rhythmLevel: 4 } });
    const assessment = planRunSave(state, run(theirs.id, "rhythm", { protocolVersion: "rhythm-assessment-v1", mode: "assessment" }), paused);
    if (assessment.kind !== "save") throw new Error("not saved");
    expect(assessment.record).not.toHaveProperty("rhythmLevel");
    expect(assessment.record).not.toHaveProperty("pausedDurationMs");
    // A subject without an owning account is the signed-in account's.
    const unowned = { ...state, data: dataOf([ours, { ...theirs, accountId: "" }]) };
    expect(planRunSave(unowned, run(theirs.id), paused)).toMatchObject({ owner: staff.id });
  });
});

describe("subjects and signing out", () => {
  const old = person("旧", staff.id, { archived: true });
  it.each([
    ["the stored subject when it is active", [ours, theirs], theirs.id, theirs.id],
    ["the first active one when the stored one is archived", [old, ours], old.id, ours.id],
    ["the first active one when the stored one is unknown", [ours, theirs], "gone", ours.id],
    ["none when no subject is active", [old], old.id, ""],
  ])("the start chooses %s", (_name, participants, stored, chosen) => {
    expect(chooseSubject(participants, stored)).toBe(chosen);
  });

  it("a start without an active subject opens on the subjects; adding one returns home with it", () => {
    let state = apply(
      fresh(),
      { type: "dataLoaded", account: staff, accounts: [staff], data: dataOf([]), subjectId: "" },
      { type: "startEnded" },
    );
    expect(shownView(state)).toBe("members");
    state = apply(state, { type: "dataReloaded", data: dataOf([ours]) }, { type: "subjectAdded", subjectId: ours.id });
    expect(shownView(state)).toBe("home");
    expect(state.subjectId).toBe(ours.id);
  });

  it("choosing another subject leaves the result for the home, any other screen stays", () => {
    const result = apply(signedIn(), { type: "recordOpened", record: run(theirs.id) });
    expect(shownView(result)).toBe("result");
    expect(shownView(apply(result, { type: "subjectSelected", subjectId: ours.id }))).toBe("home");
    const records = apply(signedIn(), { type: "navigated", view: "records" }, { type: "subjectSelected", subjectId: ours.id });
    expect(shownView(records)).toBe("records");
  });

  it("signing out clears the account, its data, the subject and the last record; ready and agreement stay", () => {
    const state = apply(
      signedIn(),
      { type: "recordOpened", record: run(theirs.id) },
      { type: "signOutStarted" },
      { type: "signedOut" },
    );
    expect(state).toMatchObject({ ready: true, agreed: true, account: null, accounts: [], subjectId: "", lastRecord: null, view: "home" });
    expect(state.data).toEqual(emptyTrainingData());
  });
});

describe("the screen shown", () => {
  const withSubject = (view: View, fields: Partial<FlowState> = {}) => ({ ...signedIn(), view, ...fields });
  const withoutSubject = (view: View) => ({ ...signedIn(), view, subjectId: "" });
  const asStudent = (view: View) => ({ ...signedIn(), view, account: student });
  const archived = (view: View) => ({ ...withSubject(view), data: dataOf([ours, { ...theirs, archived: true }]) });
  const record = run(theirs.id);

  it.each<[string, FlowState, View]>([
    ["settings", withSubject("settings"), "settings"],
    ["settings of the drive game: its own set-up", withSubject("settings", { setup: { ...fresh().setup, task: "rhythmDrive" } }), "training"],
    ["settings without a subject", withoutSubject("settings"), "home"],
    ["settings of an archived subject", archived("settings"), "home"],
    ["training without a subject", withoutSubject("training"), "home"],
    ["the result without a record", withSubject("result"), "home"],
    ["the result with a record", withSubject("result", { lastRecord: record }), "result"],
    ["records without a subject", withoutSubject("records"), "home"],
    ["the assessment without a subject", withoutSubject("assessment"), "home"],
    ["the leaderboard without a subject", withoutSubject("leaderboard"), "leaderboard"],
    ["the subjects without a subject", withoutSubject("members"), "members"],
    ["the accounts for staff", withSubject("accounts"), "accounts"],
    ["the accounts for a student", asStudent("accounts"), "home"],
  ])("%s", (_name, state, shown) => {
    expect(shownView(state)).toBe(shown);
  });
});

describe("the early home", () => {
  const early = () =>
    apply(fresh(), { type: "summaryShown", account: staff, accounts: [staff], summary, subjectId: ours.id });

  it("shows the home from the summary; screens and choices wait for the data, the last choice is held", () => {
    let state = early();
    expect(state).toMatchObject({ ready: true, subjectId: ours.id, data: { participants: [ours], sessions: [] } });
    state = apply(
      state,
      { type: "navigated", view: "records" },
      { type: "gameOpened", task: "rhythm" },
      { type: "gameOpened", task: "rhythmDrum" },
    );
    expect(shownView(state)).toBe("home");
    expect(state.setup.task).toBe("rhythm");
    expect(state.held).toEqual({ kind: "game", task: "rhythmDrum" });

    // The whole data set replaces the summary; the held choice then opens from its records.
    const history = [run(ours.id, "rhythmDrum", { bpm: 72, startLevel: 3 })];
    state = apply(state, { type: "dataLoaded", account: staff, accounts: [staff], data: dataOf([ours], history), subjectId: ours.id });
    expect(state.summary).toBeNull();
    expect(shownView(state)).toBe("records");
    state = apply(state, { type: "gameOpened", task: "rhythmDrum" });
    expect(state.held).toBeNull();
    expect(state.setup).toMatchObject({ task: "rhythmDrum", bpm: 72, level: 3 });
    expect(shownView(state)).toBe("settings");
  });

  it("a prescribed item is held the same way, and opens in free practice with its settings", () => {
    const item = { task: "rhythmCannon", bpm: 60, level: 2 as const, seconds: 45, why: "稳拍" };
    let state = apply(early(), { type: "itemOpened", item, hint: "训练处方：稳拍" });
    expect(state).toMatchObject({ held: { kind: "item", item }, playMode: "levels", view: "home" });
    state = apply(
      state,
      { type: "dataLoaded", account: staff, accounts: [staff], data: dataOf([ours]), subjectId: ours.id },
      { type: "itemOpened", item, hint: "训练处方：稳拍" },
    );
    expect(state).toMatchObject({ held: null, playMode: "free", view: "settings" });
    expect(state.setup).toMatchObject({ task: "rhythmCannon", bpm: 60, level: 2, durationSeconds: 45, hint: "训练处方：稳拍" });
  });

  it("signing out or a failed start drops the summary; signing out drops the held choice too", () => {
    const held = apply(early(), { type: "gameOpened", task: "rhythm" });
    expect(apply(held, { type: "signOutStarted" })).toMatchObject({ summary: null, held: null });
    expect(apply(held, { type: "startFailed" }).summary).toBeNull();
  });
});
